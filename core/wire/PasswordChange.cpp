#include "core/wire/PasswordChange.h"

#include "core/wire/UserRecord.h"

namespace {

constexpr uint32_t kOneUser = 1;

} // namespace

PasswordChangeRequest PasswordChangeRequest::ForOwnRecord(const UserRecord& self, std::string_view newPassword)
{
    PasswordChangeRequest r;
    r.userId = self.id;
    r.loginName = self.loginName;
    r.displayName = self.displayName;
    r.newPassword = std::string(newPassword);
    r.role = static_cast<uint8_t>(self.role);
    r.attribute = self.attribute != 0 ? 1 : 0;
    return r;
}

void PasswordChangeRequest::Write(ByteWriter& w) const
{
    w.U32(kCmdUserUpdate)
        .U8(kUserUpdatePassword)
        .U32(kOneUser)
        .U32(userId)
        .FixedText(loginName, kUserNameWidth)
        .FixedText(displayName, kUserNameWidth)
        .FixedText(newPassword, kUserNameWidth)
        .Zeros(kUnusedWidth)
        .U8(role)
        .U8(attribute);
}

std::optional<PasswordChangeRequest> PasswordChangeRequest::ReadPayload(const uint8_t* data, size_t length)
{
    ByteReader r(data, length);
    if (r.U8() != kUserUpdatePassword || r.U32() != kOneUser || !r.Ok())
        return std::nullopt;
    PasswordChangeRequest out;
    out.userId = r.U32();
    out.loginName = r.FixedText(kUserNameWidth);
    out.displayName = r.FixedText(kUserNameWidth);
    out.newPassword = r.FixedText(kUserNameWidth);
    r.Skip(kUnusedWidth);
    out.role = r.U8();
    out.attribute = r.U8();
    if (!r.Ok())
        return std::nullopt;
    return out;
}
