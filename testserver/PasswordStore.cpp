#include "testserver/PasswordStore.h"

#include "testserver/ServerConfig.h"

#include <algorithm>

namespace {

// Compares every byte whatever the first difference, so the time taken tells nothing.
bool EqualConstantTime(const CPasswordStore::Field& a, const CPasswordStore::Field& b)
{
    volatile uint8_t diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff = diff | (a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

CPasswordStore::Field CPasswordStore::FieldOf(const uint8_t* data)
{
    Field field{};
    for (size_t i = 0; i < field.size() && data[i] != 0; ++i)
        field[i] = data[i];
    return field;
}

CPasswordStore::Field CPasswordStore::FieldOf(const std::string& text)
{
    Field field{};
    // A stored password longer than the field holds can never match: the client cuts at 31 bytes.
    if (text.size() >= field.size()) {
        field.fill(0xFF);
        return field;
    }
    std::copy(text.begin(), text.end(), field.begin());
    return field;
}

bool CPasswordStore::Matches(const ServerAccount* account, const Field& field) const
{
    if (!account) {
        Field none{};
        none.fill(0xFF);
        EqualConstantTime(field, none);
        return false;
    }
    const auto changed = m_changed.find(account->id);
    if (changed != m_changed.end())
        return CSecretDigester::Equal(m_digester.Of(field), changed->second);
    return EqualConstantTime(field, FieldOf(account->password));
}

void CPasswordStore::Change(uint32_t accountId, const Field& newPassword)
{
    m_changed[accountId] = m_digester.Of(newPassword);
}
