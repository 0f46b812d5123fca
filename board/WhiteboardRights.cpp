#include "board/WhiteboardRights.h"

#include "core/settings/ClientEnv.h"
#include "core/wire/UserRecord.h"

bool WhiteboardRuleAllows(uint32_t role, uint32_t flags, uint32_t masterMode)
{
    if (flags & UserFlagSpeaker)
        return true;
    if (flags & UserFlagNoDrawing)
        return false;
    if (masterMode && role == UserRoleStudent)
        return false;
    return true;
}

bool CanDrawOnWhiteboard(const CClientEnv& env)
{
    if (env.m_classroom.id == kNoClassroomId)
        return false;
    return WhiteboardRuleAllows(env.m_self.role, env.OwnFlags(), env.m_masterMode.load());
}

bool SenderMayDrawOnWhiteboard(const CClientEnv& env, uint32_t senderId)
{
    if (senderId == 0)
        return true;
    const UserPtr user = env.m_userList.FindUser(senderId);
    if (!user)
        return false;
    return user->IsTeacherRole() || WhiteboardRuleAllows(user->role, user->flags, env.m_masterMode.load());
}
