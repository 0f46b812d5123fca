#include "core/wire/DistributionPackets.h"

#include "core/wire/PathHelpers.h"

#include <algorithm>

uint32_t BlockCount(uint32_t size)
{
    return size / kFileBlockBytes + (size % kFileBlockBytes ? 1 : 0);
}

uint32_t BlockLength(uint32_t size, uint32_t index)
{
    const uint64_t start = uint64_t{index} * kFileBlockBytes;
    if (start >= size)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(kFileBlockBytes, size - start));
}

// ---- offer and reply ----

std::vector<uint8_t> FileOffer::Packet() const
{
    ByteWriter w(14 + name.size() + 4);
    w.U32(kCmdFileOffer).U32(static_cast<uint32_t>(name.size())).Bytes(name.data(), name.size());
    w.U32(size).U8(byMulticast).U8(kind);
    return w.Take();
}

std::optional<FileOffer> FileOffer::Read(std::span<const uint8_t> payload)
{
    ByteReader r(payload);
    FileOffer offer;
    const uint32_t n = r.U32();
    if (!r.Ok() || n > kMaxReceivedNameBytes || n > r.Remaining())
        return std::nullopt;
    const auto name = r.Span(n);
    offer.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    offer.size = r.U32();
    offer.byMulticast = r.U8();
    offer.kind = r.U8();
    if (!r.Ok())
        return std::nullopt;
    return offer;
}

std::optional<OfferReply> OfferReply::Read(std::span<const uint8_t> payload)
{
    ByteReader r(payload);
    OfferReply reply;
    reply.result = r.U8();
    if (!r.Ok())
        return std::nullopt;
    if (reply.result == OfferAccepted) {
        reply.fileId = r.U32();
        if (!r.Ok())
            return std::nullopt;
    }
    return reply;
}

// ---- notices ----

void FileNotice::Write(ByteWriter& w) const
{
    w.U32(fileId).U32(static_cast<uint32_t>(name.size())).Bytes(name.data(), name.size()).U32(size).U8(kind);
}

std::optional<FileNotice> FileNotice::Read(std::span<const uint8_t> payload, size_t maxName)
{
    ByteReader r(payload);
    FileNotice notice;
    notice.fileId = r.U32();
    const uint32_t n = r.U32();
    if (!r.Ok() || n > maxName || n > r.Remaining())
        return std::nullopt;
    const auto name = r.Span(n);
    notice.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    // A name ends at its first NUL, as the fixed buffer it was copied into would have it.
    notice.name.resize(std::min(notice.name.size(), notice.name.find('\0')));
    notice.size = r.U32();
    notice.kind = r.U8();
    if (!r.Ok())
        return std::nullopt;
    return notice;
}

// ---- blocks ----

std::vector<uint8_t> FileBlock::Packet() const
{
    ByteWriter w(kFileBlockHeaderBytes + data.size());
    w.U32(kCmdFileBlock).U32(fileId).U32(offset).U32(static_cast<uint32_t>(data.size())).Bytes(data);
    return w.Take();
}

std::optional<FileBlock> FileBlock::Read(std::span<const uint8_t> payload)
{
    ByteReader r(payload);
    FileBlock block;
    block.fileId = r.U32();
    block.offset = r.U32();
    const uint32_t length = r.U32();
    if (!r.Ok() || length == 0 || length > kFileBlockBytes || length > r.Remaining())
        return std::nullopt;
    block.data = r.Span(length);
    return block;
}

// ---- missing blocks ----

std::vector<uint8_t> MissingBlocks::Packet() const
{
    const size_t n = std::min(blocks.size(), kMaxMissingNumbers);
    ByteWriter w(12 + 2 * n);
    w.U32(kCmdMissingBlocks).U32(fileId).U32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i)
        w.U16(blocks[i]);
    return w.Take();
}

std::optional<MissingBlocks> MissingBlocks::Read(std::span<const uint8_t> payload)
{
    ByteReader r(payload);
    MissingBlocks request;
    request.fileId = r.U32();
    const uint32_t count = r.U32();
    if (!r.Ok() || count == 0 || count > kMaxMissingNumbers || count > r.Remaining() / 2)
        return std::nullopt;
    request.blocks.resize(count);
    for (uint16_t& block : request.blocks)
        block = r.U16();
    if (!r.Ok())
        return std::nullopt;
    return request;
}

std::vector<uint16_t> FirstMissingBlocks(std::span<const uint8_t> map, uint32_t blockCount)
{
    std::vector<uint16_t> missing;
    const uint32_t n = std::min<uint32_t>(blockCount, static_cast<uint32_t>(map.size()));
    for (uint32_t i = 0; i < n && missing.size() < kMaxMissingNumbers; ++i) {
        if (map[i] == 0)
            missing.push_back(static_cast<uint16_t>(i));
    }
    return missing;
}

std::vector<uint8_t> FileIdRequest(uint32_t word, uint32_t fileId)
{
    ByteWriter w(8);
    w.U32(word).U32(fileId);
    return w.Take();
}

std::vector<std::string> ReadRemovedCourses(std::span<const uint8_t> payload)
{
    std::vector<std::string> entries;
    ByteReader r(payload);
    r.U32();
    const uint16_t n = r.U16();
    if (!r.Ok() || n > kMaxRemovedCourses)
        return entries;
    for (uint16_t i = 0; i < n; ++i) {
        const uint16_t length = r.U16();
        if (!r.Ok() || length > kMaxRemovedCourseBytes || length > r.Remaining())
            break;
        const auto bytes = r.Span(length);
        std::string entry(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        entry.resize(std::min(entry.size(), entry.find('\0')));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// ---- sender's numbers ----

std::string MakeRemoteName(std::string_view loginName, std::string_view path, bool byMulticast, uint8_t kind,
                           uint32_t tick)
{
    const std::string file = MakeShortFileName(GetFileNameOfPath(path));
    const std::string login = MakeShortFileName(loginName);
    std::string name = login + "\\";
    if (byMulticast && kind != DistributionCoursePackage)
        name += std::to_string(tick);
    name += file;
    if (name.size() > kMaxSentNameBytes)
        name.resize(kMaxSentNameBytes);
    return name;
}

int64_t PacingRate(int32_t fileSendSpeed, int32_t classBandwidthKbps)
{
    int64_t rate = fileSendSpeed;
    if (classBandwidthKbps > 0)
        rate = std::min<int64_t>(rate, int64_t{classBandwidthKbps} * 1024);
    return rate;
}

int64_t BlockShareMs(int64_t packetLength, int64_t rate)
{
    if (rate <= 0)
        return 0;
    return packetLength * 8000 / rate;
}
