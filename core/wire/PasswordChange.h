#pragma once

#include "platform/framework/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct UserRecord;

// The user update request of the session link and its password-change kind.
constexpr uint32_t kCmdUserUpdate = 0x01211500;
constexpr uint8_t kUserUpdatePassword = 2;

// A member's change of the own password (161 bytes on the session link): the word, kind 2, a count
// of 1, the own id, login name, display name and new password in 32-byte fields, 50 zero bytes,
// the own role and whether the own record's attribute is set. The request carries the new password
// only, as the wire requires; it is never logged or kept beyond the own record.
struct PasswordChangeRequest
{
    static constexpr size_t kSize = 161;
    static constexpr size_t kUnusedWidth = 50;

    uint32_t userId = 0;
    std::string loginName;
    std::string displayName;
    std::string newPassword;
    uint8_t role = 0;
    uint8_t attribute = 0; // 1 when the record's attribute is not 0

    static PasswordChangeRequest ForOwnRecord(const UserRecord& self, std::string_view newPassword);
    void Write(ByteWriter& w) const;
    // The request after its word (from the kind byte on); none when it is short or not a single
    // password change.
    static std::optional<PasswordChangeRequest> ReadPayload(const uint8_t* data, size_t length);
};
