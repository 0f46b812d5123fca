#pragma once

#include <array>
#include <cstdint>
#include <span>

// A secret kept only as a keyed digest, so that it can be checked again without being stored.
class CSecretDigester
{
public:
    using Digest = std::array<uint8_t, 32>;

    // A fresh random key for this object's life.
    CSecretDigester();
    ~CSecretDigester();
    CSecretDigester(const CSecretDigester&) = delete;
    CSecretDigester& operator=(const CSecretDigester&) = delete;

    Digest Of(std::span<const uint8_t> secret) const;
    // Compares every byte, so the time taken tells nothing.
    static bool Equal(const Digest& a, const Digest& b);

private:
    std::array<uint8_t, 32> m_key{};
};
