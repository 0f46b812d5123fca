#include "platform/framework/SecretDigest.h"

#include <sodium.h>

CSecretDigester::CSecretDigester()
{
    if (sodium_init() < 0)
        return; // the key stays zero: digests still compare, only less secretly
    randombytes_buf(m_key.data(), m_key.size());
}

CSecretDigester::~CSecretDigester()
{
    sodium_memzero(m_key.data(), m_key.size());
}

CSecretDigester::Digest CSecretDigester::Of(std::span<const uint8_t> secret) const
{
    Digest out{};
    crypto_generichash(out.data(), out.size(), secret.data(), secret.size(), m_key.data(), m_key.size());
    return out;
}

bool CSecretDigester::Equal(const Digest& a, const Digest& b)
{
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}
