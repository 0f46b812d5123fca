#include "platform/blockcodec/BlockCodec.h"

#include <QLibrary>
#include <QString>

#include <limits>

CBlockCodec::~CBlockCodec()
{
    Unload();
}

bool CBlockCodec::Load(const std::string& folder)
{
    Unload();
    auto* library = new QLibrary(QString::fromStdString(folder + kLibraryName));
    if (!library->load()) {
        delete library;
        return false;
    }
    m_library = library;
    m_encode = reinterpret_cast<Entry>(library->resolve("MemEncode"));
    m_decode = reinterpret_cast<Entry>(library->resolve("MemDecode"));
    return IsLoaded();
}

void CBlockCodec::Unload()
{
    m_encode = nullptr;
    m_decode = nullptr;
    if (auto* library = static_cast<QLibrary*>(m_library)) {
        library->unload();
        delete library;
    }
    m_library = nullptr;
}

size_t CBlockCodec::Encode(uint8_t* destination, size_t capacity, const uint8_t* source, size_t length) const
{
    constexpr size_t kMax = size_t(std::numeric_limits<int>::max());
    if (!m_encode || capacity > kMax || length > kMax)
        return 0;
    const int n = m_encode(destination, int(capacity), source, int(length));
    return n > 0 ? size_t(n) : 0;
}

int64_t CBlockCodec::Decode(uint8_t* destination, size_t capacity, const uint8_t* source, size_t length) const
{
    constexpr size_t kMax = size_t(std::numeric_limits<int>::max());
    if (!m_decode || capacity > kMax || length > kMax)
        return -1;
    return m_decode(destination, int(capacity), source, int(length));
}
