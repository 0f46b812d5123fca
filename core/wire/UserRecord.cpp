#include "core/wire/UserRecord.h"

#include "platform/net/UDPSocket.h"

#include <limits>

namespace {

// A fixed text field holds at most width-1 bytes of text even when the sender left out the
// terminator; the cut never splits a character.
std::string ReadName(ByteReader& reader, size_t width)
{
    std::string text = reader.FixedText(width);
    text.resize(Utf8PrefixLength(text, width - 1));
    return text;
}

} // namespace

bool ParseUserRecord(ByteReader& reader, UserRecord& out)
{
    if (!reader.Has(kUserRecordWireSize))
        return false;
    UserRecord rec;
    rec.id = reader.U32();
    rec.loginName = ReadName(reader, kUserNameWidth);
    rec.displayName = ReadName(reader, kUserNameWidth);
    rec.role = reader.U8();
    rec.attribute = reader.U8();
    rec.flags = reader.U32();
    rec.speed = reader.U8();
    const uint8_t link = reader.U8();
    rec.protocol = link & 0x0F;
    rec.connectType = link >> 4;
    rec.address = reader.U32();
    rec.port = reader.U16();
    rec.address2 = reader.U32();
    rec.port2 = reader.U16();
    rec.spare = reader.U16();
    rec.score = reader.U32();
    if (!reader.Ok())
        return false;
    // Memory-only fields (password, watching marker, hand-up time) start at zero.
    out = std::move(rec);
    return true;
}

bool ParseUserRecord(const uint8_t* data, size_t len, size_t& offset, UserRecord& out)
{
    return ParseFixedRecordAt(
        data, len, offset, kUserRecordWireSize, [](ByteReader& r, UserRecord& rec) { return ParseUserRecord(r, rec); },
        out);
}

bool ParseUserRecords(ByteReader& reader, uint32_t count, std::vector<UserRecord>& out)
{
    return ParseFixedRecords(
        reader, count, kUserRecordWireSize, [](ByteReader& r, UserRecord& rec) { return ParseUserRecord(r, rec); },
        out);
}

void PackUserRecord(ByteWriter& writer, const UserRecord& rec)
{
    writer.U32(rec.id)
        .FixedText(rec.loginName, kUserNameWidth)
        .FixedText(rec.displayName, kUserNameWidth)
        .U8(static_cast<uint8_t>(rec.role))
        .U8(static_cast<uint8_t>(rec.attribute))
        .U32(rec.flags)
        .U8(static_cast<uint8_t>(rec.speed))
        .U8(static_cast<uint8_t>((rec.protocol & 0x0F) | ((rec.connectType & 0x0F) << 4)))
        .U32(rec.address)
        .U16(static_cast<uint16_t>(rec.port))
        .U32(rec.address2)
        .U16(static_cast<uint16_t>(rec.port2))
        .U16(static_cast<uint16_t>(rec.spare))
        .U32(rec.score);
}

uint32_t ScoreAfterDelta(uint32_t score, int32_t delta)
{
    const int64_t v = static_cast<int64_t>(score) + delta;
    if (v < 0)
        return 0;
    if (v > std::numeric_limits<uint32_t>::max())
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

USER_TABLE MakeUserTable(const UserRecord& rec)
{
    USER_TABLE entry;
    entry.id = rec.id;
    entry.connectType = rec.connectType;
    entry.address = rec.address;
    entry.port = rec.port;
    entry.address2 = rec.address2;
    entry.port2 = rec.port2;
    return entry;
}
