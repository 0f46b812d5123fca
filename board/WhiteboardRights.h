#pragma once

#include <cstdint>

class CClientEnv;
struct UserRecord;

// Who may draw on the whiteboard. A member may when it is the speaker, or unless the teacher took
// its whiteboard right (UserFlag 0x800) or master-control mode holds the students back.
bool WhiteboardRuleAllows(uint32_t role, uint32_t flags, uint32_t masterMode);

// This user, by its own record: nobody draws before entering a classroom.
bool CanDrawOnWhiteboard(const CClientEnv& env);

// A sender of a received whiteboard message, by the roster: a teacher or assistant, or a member the
// rule allows. Unknown senders may not; sender 0 (a replayed lesson) always may.
bool SenderMayDrawOnWhiteboard(const CClientEnv& env, uint32_t senderId);
