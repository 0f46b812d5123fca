#pragma once

#include "platform/framework/SecretDigest.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

struct ServerAccount;

// The accounts' passwords as logins are checked against: the configured one until the member
// changes it, then the changed one, kept only as a keyed digest for the server's life.
class CPasswordStore
{
public:
    using Field = std::array<uint8_t, 32>; // a password field as the login request carries it

    // Compares in constant time; a configured password longer than the field never matches, and
    // no account (an unknown login name) costs the same comparison and never matches.
    bool Matches(const ServerAccount* account, const Field& field) const;
    void Change(uint32_t accountId, const Field& newPassword);
    bool IsChanged(uint32_t accountId) const { return m_changed.count(accountId) != 0; }

    // The field of a configured password (0xFF-filled when it cannot fit), and of received bytes.
    static Field FieldOf(const std::string& text);
    static Field FieldOf(const uint8_t* data);

private:
    CSecretDigester m_digester;
    std::map<uint32_t, CSecretDigester::Digest> m_changed;
};
