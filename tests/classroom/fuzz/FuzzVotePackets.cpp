// Hostile vote packets as a receiver's handler gets them (after the sender's id): a question, a vote
// answer or quiz answers. A question that reads is sent again and reads the same.
#include "classroom/VoteCommands.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> payload(data, size);
    VoteQuestion question;
    if (ParseVoteQuestion(payload, question)) {
        if (question.content.size() > kVoteContentTaken)
            std::abort();
        const std::vector<uint8_t> packet = BuildVoteQuestion(1, question);
        VoteQuestion again;
        if (!ParseVoteQuestion(std::span(packet).subspan(20), again) || again.content != question.content)
            std::abort();
    }
    (void)ParseVoteAnswer(payload);
    std::vector<uint16_t> words;
    if (ParseQuizAnswers(payload, words) && words.size() > kMaxQuizAnswers)
        std::abort();
    return 0;
}
