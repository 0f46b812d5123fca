#include "testserver/FileRelay.h"

#include "classroom/DistributionPackets.h"
#include "classroom/FileDistribution.h"
#include "core/Protocol.h"
#include "platform/archive/ConfinedFolder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Notices of the family to members: 0x012116ss.
constexpr uint32_t kNoticeFileFamily = 0x01211600;

bool IsPackageName(const std::string& name)
{
    constexpr std::string_view kSuffix = ".vmz";
    if (name.size() <= kSuffix.size())
        return false;
    return std::equal(kSuffix.begin(), kSuffix.end(), name.end() - static_cast<ptrdiff_t>(kSuffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(b)) == a; });
}

} // namespace

CFileRelay::CFileRelay(std::string folder, Sinks sinks) : m_folder(std::move(folder)), m_sinks(std::move(sinks)) {}

void CFileRelay::OnRequest(uint32_t userId, uint32_t classroom, bool mayOffer, uint8_t subCode,
                           std::span<const uint8_t> payload)
{
    switch (subCode) {
    case DistributionAnnounce:
        return OnOffer(userId, classroom, mayOffer, payload);
    case DistributionBlock:
        return OnBlock(userId, payload);
    case DistributionEnd:
        return OnEnd(userId, payload);
    case DistributionStopped:
        return OnStop(userId, payload);
    case DistributionMissing:
        return OnMissing(userId, classroom, payload);
    default:
        ++m_dropped;
        return;
    }
}

void CFileRelay::OnUserGone(uint32_t userId)
{
    std::erase_if(m_files, [&](const auto& f) { return f.second.uploader == userId && !f.second.stored; });
}

void CFileRelay::Reply(uint32_t userId, uint8_t subCode, const std::vector<uint8_t>& payload)
{
    ByteWriter w(4 + payload.size());
    w.U32(kNoticeFileFamily | subCode).Bytes(payload);
    if (m_sinks.toUser)
        m_sinks.toUser(userId, w.Buffer());
}

void CFileRelay::OnOffer(uint32_t userId, uint32_t classroom, bool mayOffer, std::span<const uint8_t> payload)
{
    const std::optional<FileOffer> offer = FileOffer::Read(payload);
    if (!offer) {
        ++m_dropped;
        return;
    }
    const size_t running = static_cast<size_t>(std::count_if(m_files.begin(), m_files.end(), [&](const auto& f) {
        return f.second.uploader == userId && !f.second.stored;
    }));
    // Names are confined to the folder as the receivers' are; sizes to the client's limit.
    const bool acceptable = mayOffer && classroom != 0 && offer->size > 0 && offer->size <= kMaxFileBytes &&
                            SplitConfinedName(offer->name, kMaxSentNameBytes) && running < kMaxUploadsPerUser;
    if (!acceptable) {
        Reply(userId, DistributionAnnounce, {OfferRefused});
        return;
    }
    if (IsStored(offer->name, offer->size)) {
        Reply(userId, DistributionAnnounce, {OfferAlreadyStored});
        return;
    }
    const uint32_t id = m_nextId++;
    Upload& upload = m_files[id];
    upload.uploader = userId;
    upload.classroom = classroom;
    upload.name = offer->name;
    upload.size = offer->size;
    upload.byMulticast = offer->byMulticast != 0;
    upload.kind = offer->kind;
    upload.data.assign(offer->size, 0);
    upload.have.assign(BlockCount(offer->size), 0);
    ByteWriter w(5);
    w.U8(OfferAccepted).U32(id);
    Reply(userId, DistributionAnnounce, w.Buffer());
}

CFileRelay::Upload* CFileRelay::FindOwn(uint32_t userId, uint32_t fileId)
{
    auto it = m_files.find(fileId);
    if (it == m_files.end() || it->second.uploader != userId)
        return nullptr;
    return &it->second;
}

std::vector<uint8_t> CFileRelay::BlockNotice(uint32_t fileId, const Upload& upload, uint32_t index) const
{
    const uint32_t offset = index * kFileBlockBytes;
    FileBlock block;
    block.fileId = fileId;
    block.offset = offset;
    block.data = std::span<const uint8_t>(upload.data.data() + offset, BlockLength(upload.size, index));
    std::vector<uint8_t> packet = block.Packet();
    StoreU32(packet.data(), kNoticeFileFamily | DistributionBlock);
    return packet;
}

void CFileRelay::OnBlock(uint32_t userId, std::span<const uint8_t> payload)
{
    const std::optional<FileBlock> block = FileBlock::Read(payload);
    Upload* upload = block ? FindOwn(userId, block->fileId) : nullptr;
    if (!upload || upload->stored || block->offset % kFileBlockBytes != 0) {
        ++m_dropped;
        return;
    }
    const uint32_t index = block->offset / kFileBlockBytes;
    if (index >= upload->have.size() || block->data.size() != BlockLength(upload->size, index)) {
        ++m_dropped;
        return;
    }
    std::copy(block->data.begin(), block->data.end(), upload->data.begin() + block->offset);
    if (!upload->have[index]) {
        upload->have[index] = 1;
        ++upload->blocksIn;
    }
    if (upload->byMulticast && m_sinks.toGroup)
        m_sinks.toGroup(upload->classroom, BlockNotice(block->fileId, *upload, index));
}

void CFileRelay::OnEnd(uint32_t userId, std::span<const uint8_t> payload)
{
    ByteReader r(payload);
    const uint32_t id = r.U32();
    Upload* upload = r.Ok() ? FindOwn(userId, id) : nullptr;
    if (!upload || upload->stored) {
        ++m_dropped;
        return;
    }
    // An upload that lacks blocks is no file to serve.
    if (upload->blocksIn != upload->have.size() || !Store(*upload)) {
        m_files.erase(id);
        Reply(userId, DistributionAnnounce, {OfferRefused});
        return;
    }
    upload->stored = true;
    ByteWriter stored(4);
    stored.U32(id);
    Reply(userId, DistributionEnd, stored.Buffer());
    // The class learns the end with the uploader's id before the file id, as routed notices carry it.
    ByteWriter end(12);
    end.U32(kNoticeFileFamily | DistributionEnd).U32(userId).U32(id);
    if (m_sinks.toClass)
        m_sinks.toClass(upload->classroom, userId, end.Buffer());
}

void CFileRelay::OnStop(uint32_t userId, std::span<const uint8_t> payload)
{
    ByteReader r(payload);
    const uint32_t id = r.U32();
    Upload* upload = r.Ok() ? FindOwn(userId, id) : nullptr;
    if (!upload || upload->stored) {
        ++m_dropped;
        return;
    }
    m_files.erase(id);
}

void CFileRelay::OnMissing(uint32_t userId, uint32_t classroom, std::span<const uint8_t> payload)
{
    const std::optional<MissingBlocks> request = MissingBlocks::Read(payload);
    if (!request) {
        ++m_dropped;
        return;
    }
    auto it = m_files.find(request->fileId);
    if (it == m_files.end() || it->second.classroom != classroom) {
        ++m_dropped;
        return;
    }
    const Upload& upload = it->second;
    for (uint16_t index : request->blocks) {
        if (index >= upload.have.size() || !upload.have[index])
            continue;
        ++m_answered;
        if (m_sinks.toUser)
            m_sinks.toUser(userId, BlockNotice(request->fileId, upload, index));
    }
}

bool CFileRelay::IsStored(const std::string& name, uint32_t size) const
{
    const std::string path = CConfinedFolder(m_folder).PathOf(name);
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec) &&
           std::filesystem::file_size(path, ec) == size && !ec;
}

bool CFileRelay::Store(const Upload& upload) const
{
    const CConfinedFolder folder(m_folder);
    if (!folder.CreateRoot())
        return false;
    CConfinedFile file = folder.CreateFile(upload.name);
    if (!file.IsOpen() || !file.WriteAt(0, upload.data.data(), upload.data.size()) || !file.Close())
        return false;
    // An uploaded course is served as its pages: the package's folder beside it holds them.
    if (upload.kind == DistributionCoursePackage && IsPackageName(upload.name) &&
        !CFileDistribution::UnpackCoursePackage(folder.PathOf(upload.name), nullptr, true)) {
        folder.RemoveFile(upload.name);
        return false;
    }
    return true;
}
