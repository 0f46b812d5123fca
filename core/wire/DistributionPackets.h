#pragma once

#include "platform/framework/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The packets of a file distribution (session family 0x16) and the numbers both ends agree on. The
// sender, the receivers and the test server read and write them only through these records; every
// reader checks a packet against its own counts and refuses it whole when it is short or a count is
// out of range.

// The kind byte of a distribution.
enum DistributionKind : uint8_t {
    DistributionPlainFile = 0,
    DistributionCoursePage = 1,
    DistributionTestPaper = 2,
    DistributionCoursePackage = 3,
};

// Words of the family. Bare ones are requests to the server; the 0x0131 ones go to the class behind a
// group header, except the missing-block request, which goes bare to the server.
constexpr uint32_t kCmdFileOffer = 0x01211600;
constexpr uint32_t kCmdFileBlock = 0x01211601;
constexpr uint32_t kCmdFileEnd = 0x01211602;
constexpr uint32_t kCmdFileStop = 0x01211603;
constexpr uint32_t kCmdFileAnnounce = 0x01311600;
constexpr uint32_t kCmdFileStopped = 0x01311603;
constexpr uint32_t kCmdFileComplete = 0x01311605;
constexpr uint32_t kCmdMissingBlocks = 0x01311606;

// Sub-codes of session command 0x16 as a member receives them.
enum DistributionSubCode : uint8_t {
    DistributionAnnounce = 0, // the announce, or for the speaker the server's reply to the offer
    DistributionBlock = 1,
    DistributionEnd = 2, // end of the upload, or for the speaker: stored on the server
    DistributionStopped = 3,
    DistributionComplete = 5,
    DistributionMissing = 6, // the receivers' request, to the server only
    DistributionRemovedCourses = 7,
};
constexpr uint8_t kDistributionLastSubCode = 7;

// Results of the server's reply to an offer.
enum OfferResult : uint8_t { OfferAccepted = 0, OfferRefused = 1, OfferAlreadyStored = 2 };

constexpr uint32_t kFileBlockBytes = 800;
constexpr size_t kFileBlockHeaderBytes = 16;
// The environment's limit of 20 megabytes, and the sizes it lets through (1.1 times as much).
constexpr uint32_t kFileLimitMegabytes = 20;
constexpr uint32_t kMaxFileBytes = 23068672;
// Names: the sender forms at most 255 bytes; a receiver takes at most 1000.
constexpr size_t kMaxSentNameBytes = 255;
constexpr size_t kMaxReceivedNameBytes = 1000;
constexpr size_t kMaxCompleteNameBytes = 255;
// A missing-block request carries at most 501 numbers (1014 bytes).
constexpr size_t kMaxMissingNumbers = 501;
constexpr size_t kMissingBlocksMaxBytes = 1014;
// The sender takes the next block only while fewer messages than this wait on the session link.
constexpr int kSendQueueThreshold = 21;
// Removed course files: at most 1000 entries of at most 1023 bytes.
constexpr size_t kMaxRemovedCourses = 1000;
constexpr size_t kMaxRemovedCourseBytes = 1023;

// Blocks of a file: size / 800, one more for a remainder.
uint32_t BlockCount(uint32_t size);
// Bytes of block number index of a file (800, the remainder for the last one, 0 past the end).
uint32_t BlockLength(uint32_t size, uint32_t index);

// 0x01211600 {u32 n, n bytes name (no NUL), u32 size, u8 by multicast, u8 kind}.
struct FileOffer
{
    std::string name;
    uint32_t size = 0;
    uint8_t byMulticast = 0;
    uint8_t kind = DistributionPlainFile;

    std::vector<uint8_t> Packet() const;
    // Reads the payload after the word.
    static std::optional<FileOffer> Read(std::span<const uint8_t> payload);
};

// The server's reply to an offer (sub-code 0 to the speaker): {u8 result, u32 file id when accepted}.
struct OfferReply
{
    uint8_t result = OfferRefused;
    uint32_t fileId = 0;

    static std::optional<OfferReply> Read(std::span<const uint8_t> payload);
};

// The announce and the file-complete notice: {u32 id, u32 n, n bytes name, u32 size, u8 kind}.
struct FileNotice
{
    uint32_t fileId = 0;
    std::string name;
    uint32_t size = 0;
    uint8_t kind = DistributionPlainFile;

    void Write(ByteWriter& w) const;
    // maxName: the longest name taken.
    static std::optional<FileNotice> Read(std::span<const uint8_t> payload, size_t maxName);
};

// A block {u32 id, u32 offset, u32 length (1 to 800), bytes}, as sent and as relayed.
struct FileBlock
{
    uint32_t fileId = 0;
    uint32_t offset = 0;
    std::span<const uint8_t> data;

    // The whole request 0x01211601.
    std::vector<uint8_t> Packet() const;
    // Refused when the length is 0, above 800 or more than the payload holds.
    static std::optional<FileBlock> Read(std::span<const uint8_t> payload);
};

// The receivers' request 0x01311606 {u32 id, u32 count (1 to 501), count x u16 block number}.
struct MissingBlocks
{
    uint32_t fileId = 0;
    std::vector<uint16_t> blocks;

    std::vector<uint8_t> Packet() const;
    // Refused for a count of 0 or above 501, or one the payload does not hold.
    static std::optional<MissingBlocks> Read(std::span<const uint8_t> payload);
};

// The numbers of blocks not yet in (map[i] == 0), ascending, at most 501 of them.
std::vector<uint16_t> FirstMissingBlocks(std::span<const uint8_t> map, uint32_t blockCount);

// A bare request of the family with only a file id (end, stop).
std::vector<uint8_t> FileIdRequest(uint32_t word, uint32_t fileId);

// Entries of sub-code 7: {u32 skipped, u16 n (at most 1000), n x {u16 length (at most 1023),
// bytes}}. The walk stops at the end of the payload or at the first bad count or length; the
// entries read up to there are returned.
std::vector<std::string> ReadRemovedCourses(std::span<const uint8_t> payload);

// The remote name of a file: "login\file", or with multicast distribution of any kind but a course
// package "login\<tick>file"; login and file are cut to their short, sanitised form.
std::string MakeRemoteName(std::string_view loginName, std::string_view path, bool byMulticast, uint8_t kind,
                           uint32_t tick);

// The rate the upload is paced to: FileSendSpeed bits per second, or the class bandwidth (kbit/s,
// 0 = none) x 1024 when that is smaller.
int64_t PacingRate(int32_t fileSendSpeed, int32_t classBandwidthKbps);
// A block packet's time share in milliseconds: length x 8000 / rate (signed, truncated); 0 for a
// rate of 0 or less.
int64_t BlockShareMs(int64_t packetLength, int64_t rate);
