#pragma once

#include "platform/framework/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The net movie commands as they travel behind a group header: the control record (play, pause,
// stop, seek), the head piece and the data piece. Header-only, so the test server casts with the
// same layout the client reads.

constexpr uint32_t kNetMovieOnWord = 0x01341201;
constexpr uint32_t kNetMovieOffWord = 0x01341200;
constexpr uint32_t kNetMovieControlWord = 0x01341300;
constexpr uint32_t kNetMovieDataWord = 0x01141300;

enum NetMovieOp : uint8_t {
    NetMovieOpPlay = 1,
    NetMovieOpPause = 2,
    NetMovieOpStop = 3,
    NetMovieOpSeek = 4,
    NetMovieOpHeadPiece = 5,
    NetMovieOpDataPiece = 6,
};

enum NetMovieKind : uint8_t { NetMovieKindProgramStream = 0, NetMovieKindVideoCd = 1, NetMovieKindMp3 = 2 };

constexpr uint32_t kNetMovieHeadSize = 0x18000;
constexpr size_t kNetMovieControlSize = 5;
constexpr size_t kNetMovieHeadPieceHeader = 23;
constexpr size_t kNetMovieDataPieceHeader = 9;
constexpr size_t kNetMovieExtensionSize = 5;

struct NetMoviePacket
{
    uint8_t op = 0;
    uint32_t value = 0;             // control: the seek position
    uint32_t offset = 0;            // head piece: offset inside the head
    uint8_t kind = 0;               // head piece
    uint32_t total = 0;             // head piece: total data length
    uint32_t position = 0;          // head piece: the sender's position; data piece: the piece's position
    std::span<const uint8_t> bytes; // the piece, inside the packet

    // One command; none when its op is unknown or the packet is shorter than its own counts say.
    static std::optional<NetMoviePacket> Read(const uint8_t* data, size_t length)
    {
        ByteReader r(data, length);
        NetMoviePacket p;
        p.op = r.U8();
        if (!r.Ok())
            return std::nullopt;
        switch (p.op) {
        case NetMovieOpPlay:
        case NetMovieOpPause:
        case NetMovieOpStop:
        case NetMovieOpSeek:
            p.value = r.U32();
            break;
        case NetMovieOpHeadPiece: {
            p.offset = r.U32();
            p.kind = r.U8();
            const uint32_t n = r.U32();
            p.total = r.U32();
            p.position = r.U32();
            r.Skip(kNetMovieExtensionSize);
            p.bytes = r.Span(n);
            break;
        }
        case NetMovieOpDataPiece: {
            p.position = r.U32();
            const uint32_t n = r.U32();
            p.bytes = r.Span(n);
            break;
        }
        default:
            return std::nullopt;
        }
        if (!r.Ok())
            return std::nullopt;
        return p;
    }

    static std::vector<uint8_t> Control(uint8_t op, uint32_t value)
    {
        ByteWriter w(kNetMovieControlSize);
        w.U8(op).U32(value);
        return w.Buffer();
    }

    static std::vector<uint8_t> HeadPiece(uint32_t offset, uint8_t kind, uint32_t total, uint32_t position,
                                          const char (&extension)[kNetMovieExtensionSize],
                                          std::span<const uint8_t> piece)
    {
        ByteWriter w(kNetMovieHeadPieceHeader + piece.size());
        w.U8(NetMovieOpHeadPiece)
            .U32(offset)
            .U8(kind)
            .U32(static_cast<uint32_t>(piece.size()))
            .U32(total)
            .U32(position);
        w.Bytes(extension, kNetMovieExtensionSize);
        w.Bytes(piece.data(), piece.size());
        return w.Buffer();
    }

    static std::vector<uint8_t> DataPiece(uint32_t position, std::span<const uint8_t> piece)
    {
        ByteWriter w(kNetMovieDataPieceHeader + piece.size());
        w.U8(NetMovieOpDataPiece).U32(position).U32(static_cast<uint32_t>(piece.size()));
        w.Bytes(piece.data(), piece.size());
        return w.Buffer();
    }
};
