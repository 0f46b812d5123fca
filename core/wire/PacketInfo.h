#pragma once

#include "core/wire/Protocol.h"

#include <cstdint>
#include <cstring>
#include <memory>

// The holder of one received packet, or of one command's payload lent to a handler.
// A received packet's holder owns its buffer; the dispatcher's holder borrows the bytes for one call.
struct PacketInfo
{
    // Spare zeroed bytes after every received packet, so handlers that look a little past a short
    // payload read zeros rather than the heap.
    static constexpr uint32_t kSpareBytes = 128;

    PacketInfo() = default;
    PacketInfo(const PacketInfo&) = delete;
    PacketInfo& operator=(const PacketInfo&) = delete;
    ~PacketInfo() = default;

    // A holder that owns a copy of length bytes, followed by the spare bytes.
    static std::unique_ptr<PacketInfo> Copy(const void* bytes, uint32_t length, const void* socket)
    {
        auto info = std::make_unique<PacketInfo>();
        info->m_buffer = std::make_unique_for_overwrite<uint8_t[]>(size_t{length} + kSpareBytes);
        if (length)
            std::memcpy(info->m_buffer.get(), bytes, length);
        std::memset(info->m_buffer.get() + length, 0, kSpareBytes);
        info->data = info->m_buffer.get();
        info->length = length;
        info->socket = socket;
        return info;
    }

    // A holder that borrows bytes owned by someone else.
    static PacketInfo Borrow(const uint8_t* bytes, uint32_t length, uint32_t source)
    {
        PacketInfo info;
        info.data = bytes;
        info.length = length;
        info.source = source;
        return info;
    }
    // A command of a lesson played back here: sender 0 on the replay path.
    static PacketInfo BorrowReplay(const uint8_t* bytes, uint32_t length)
    {
        PacketInfo info = Borrow(bytes, length, 0);
        info.path = CommandPath::Replay;
        return info;
    }
    PacketInfo(PacketInfo&&) = default;

    bool OwnsData() const { return m_buffer != nullptr; }

    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // In the feature dispatcher: the sender's user id.
    uint32_t source = 0;
    // The path the packet came by; the session link unless the receive path says otherwise.
    CommandPath path = CommandPath::Session;
    // While queued: the socket object that received the packet (borrowed, never dereferenced here).
    const void* socket = nullptr;

private:
    std::unique_ptr<uint8_t[]> m_buffer;
};
