#pragma once

#include <cstdint>

// The teacher's side of the assistant's greeting. An assistant that is already in class when this
// teacher enters sends its powers word once, to greet the newcomer: that one word, from the assistant
// the entry's user list names, is the only word of the assistant's the teacher takes, and it sets the
// teacher's word only while the teacher has none of its own. Anything else the assistant says of its
// powers (a second word, a word from an assistant that joined after this teacher or came back after
// leaving, a word from another member) grants nothing. UI thread only.
class CAssistantGreeting
{
public:
    enum class Verdict {
        Ignore, // not the greeting: the teacher's word stays as it is
        Take,   // the greeting, and the teacher has no word of its own: the greeting's word is taken
        Keep,   // the greeting, but the teacher keeps its own word (and tells the assistant when they differ)
    };

    // The classroom was entered: the next user list is the entry's.
    void OnClassroomEntered();
    // A user list arrived; assistantId is the assistant it lists (0: none). Only the entry's list
    // makes an assistant's greeting awaited.
    void OnUserList(uint32_t assistantId);
    // A member joined or left. An assistant that joins after this teacher greets nobody, and one that
    // left owes no greeting any more, even when it comes back.
    void OnUserJoined(uint32_t id);
    void OnUserLeft(uint32_t id);
    // The link was lost: nothing is awaited until the classroom is entered again.
    void OnLinkLost();
    // The teacher set the word itself: a grant or withdrawal, an answer to a request, the greeting of
    // an assistant that joined later. From then on its own word stands.
    void OnOwnWord();

    // A powers word from sender reached the teacher.
    Verdict OnWord(uint32_t sender);

    uint32_t AwaitedAssistant() const { return m_awaited; }
    bool HasOwnWord() const { return m_ownWord; }

private:
    bool m_entering = false;
    uint32_t m_awaited = 0; // the assistant whose greeting is awaited, 0 none
    bool m_ownWord = false;
};
