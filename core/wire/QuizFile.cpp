#include "core/wire/QuizFile.h"

#include "core/wire/VoteFile.h"
#include "platform/framework/ByteStream.h"

#include <algorithm>

bool DecodeQuizFile(std::span<const uint8_t> bytes, QuizFile& out)
{
    if (bytes.size() < kQuizHeaderSize || !HasFileSignature(bytes))
        return false;
    QuizFile quiz;
    quiz.title = TextField(bytes.subspan(kFileSignatureSize, kQuizTitleWidth));

    ByteReader r(bytes.subspan(kQuizHeaderSize));
    const uint32_t n = r.U32();
    if (!r.Ok() || n > kMaxQuizQuestions || r.Remaining() / 2 < n)
        return false;
    quiz.answers.resize(n);
    for (uint16_t& word : quiz.answers)
        word = r.U16();
    quiz.minutes = r.U32();
    if (!r.Ok())
        return false;

    if (r.Remaining() >= kQuizPaperNameWidth) {
        quiz.paperName = TextField(r.Span(kQuizPaperNameWidth));
        quiz.paperSize = r.U32();
        if (!r.Ok() || r.Remaining() < quiz.paperSize)
            return false;
        quiz.hasPaper = true;
        quiz.paperOffset = kQuizHeaderSize + r.Offset();
    }
    out = std::move(quiz);
    return true;
}

std::string PaperFileName(std::string_view stored)
{
    stored = stored.substr(0, stored.find('\0'));
    const size_t slash = stored.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? stored : stored.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return {};
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
    return control ? std::string() : std::string(name);
}
