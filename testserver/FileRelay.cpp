#include "testserver/FileRelay.h"

#include "platform/archive/CoursePackage.h"
#include "core/wire/DistributionPackets.h"
#include "core/wire/Protocol.h"
#include "core/wire/PathHelpers.h"
#include "platform/archive/ConfinedFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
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

// An unnamed file on the folder's file system: it holds an upload's blocks and is gone with its
// last descriptor, so an upload that never ends leaves nothing on disk.
class CFileRelay::Spool
{
public:
    static std::shared_ptr<Spool> Create(const std::string& folder)
    {
        if (!CConfinedFolder(folder).CreateRoot())
            return nullptr;
        int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A file system without unnamed files: a named one, unlinked at once.
            std::string pattern = folder + "/.upload-XXXXXX";
            fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd >= 0)
                ::unlink(pattern.c_str());
        }
        return fd < 0 ? nullptr : std::shared_ptr<Spool>(new Spool(fd));
    }
    ~Spool() { ::close(m_fd); }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    bool Write(uint64_t offset, std::span<const uint8_t> data) const
    {
        return WriteAll(m_fd, offset, data.data(), data.size());
    }
    bool Read(uint64_t offset, uint8_t* out, size_t length) const { return ReadAll(m_fd, offset, out, length); }

    static bool ReadAll(int fd, uint64_t offset, uint8_t* out, size_t length)
    {
        return Whole(length, [&](size_t done) {
            return ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        });
    }
    static bool WriteAll(int fd, uint64_t offset, const uint8_t* data, size_t length)
    {
        return Whole(length, [&](size_t done) {
            return ::pwrite(fd, data + done, length - done, static_cast<off_t>(offset + done));
        });
    }

private:
    explicit Spool(int fd) : m_fd(fd) {}
    // Calls io (with the bytes done so far) until length bytes are done; false on an error or at
    // the end of the file.
    template <class Io> static bool Whole(size_t length, Io io)
    {
        for (size_t done = 0; done < length;) {
            const ssize_t n = io(done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    int m_fd;
};

CFileRelay::CFileRelay(std::string folder, Sinks sinks) : m_folder(std::move(folder)), m_sinks(std::move(sinks)) {}

CFileRelay::~CFileRelay() = default;

void CFileRelay::OnRequest(uint32_t userId, uint32_t classroom, bool mayOffer, std::string_view ownFolder,
                           uint8_t subCode, std::span<const uint8_t> payload)
{
    switch (subCode) {
    case DistributionAnnounce:
        return OnOffer(userId, classroom, mayOffer, ownFolder, payload);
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

std::string CFileRelay::OwnFolder(std::string_view login)
{
    return MakeShortFileName(login);
}

bool CFileRelay::IsInFolder(std::string_view name, std::string_view folder)
{
    const std::optional<std::vector<std::string>> parts = SplitConfinedName(name, kMaxSentNameBytes);
    return parts && parts->size() >= 2 && !folder.empty() && parts->front() == folder;
}

void CFileRelay::OnUserGone(uint32_t userId)
{
    // An upload being stored has ended; it is stored whether its uploader stays or not.
    std::erase_if(m_files,
                  [&](const auto& f) { return f.second.uploader == userId && f.second.state == State::Receiving; });
    m_allowances.erase(userId);
}

bool CFileRelay::HoldWhileStoring(uint32_t fileId, std::function<void(bool stored)> release)
{
    auto it = m_files.find(fileId);
    if (it == m_files.end() || it->second.state != State::Storing)
        return false;
    it->second.held.push_back(std::move(release));
    return true;
}

void CFileRelay::Reply(uint32_t userId, uint8_t subCode, const std::vector<uint8_t>& payload)
{
    ByteWriter w(4 + payload.size());
    w.U32(kNoticeFileFamily | subCode).Bytes(payload);
    if (m_sinks.toUser)
        m_sinks.toUser(userId, w.Buffer());
}

void CFileRelay::OnOffer(uint32_t userId, uint32_t classroom, bool mayOffer, std::string_view ownFolder,
                         std::span<const uint8_t> payload)
{
    const std::optional<FileOffer> offer = FileOffer::Read(payload);
    if (!offer) {
        ++m_dropped;
        return;
    }
    const size_t running = static_cast<size_t>(std::count_if(m_files.begin(), m_files.end(), [&](const auto& f) {
        return f.second.uploader == userId && f.second.state == State::Receiving;
    }));
    // Names are confined to the uploader's own folder, so that nobody replaces another's file or
    // leaves one at the root that receivers would file as nobody's; sizes to the client's limit.
    const bool acceptable = mayOffer && classroom != 0 && offer->size > 0 && offer->size <= kMaxFileBytes &&
                            IsInFolder(offer->name, ownFolder) && running < kMaxUploadsPerUser;
    if (!acceptable) {
        Reply(userId, DistributionAnnounce, {OfferRefused});
        return;
    }
    if (IsStored(offer->name, offer->size)) {
        Reply(userId, DistributionAnnounce, {OfferAlreadyStored});
        return;
    }
    std::shared_ptr<Spool> spool = Spool::Create(m_folder);
    if (!spool) {
        Reply(userId, DistributionAnnounce, {OfferRefused});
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
    upload.spool = std::move(spool);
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

std::vector<uint8_t> CFileRelay::BlockNotice(uint32_t fileId, uint32_t offset, std::span<const uint8_t> data)
{
    FileBlock block;
    block.fileId = fileId;
    block.offset = offset;
    block.data = data;
    std::vector<uint8_t> packet = block.Packet();
    StoreU32(packet.data(), kNoticeFileFamily | DistributionBlock);
    return packet;
}

void CFileRelay::OnBlock(uint32_t userId, std::span<const uint8_t> payload)
{
    const std::optional<FileBlock> block = FileBlock::Read(payload);
    Upload* upload = block ? FindOwn(userId, block->fileId) : nullptr;
    if (!upload || upload->state != State::Receiving || block->offset % kFileBlockBytes != 0) {
        ++m_dropped;
        return;
    }
    const uint32_t index = block->offset / kFileBlockBytes;
    if (index >= upload->have.size() || block->data.size() != BlockLength(upload->size, index)) {
        ++m_dropped;
        return;
    }
    if (!upload->spool->Write(block->offset, block->data)) {
        ++m_dropped;
        return;
    }
    if (!upload->have[index]) {
        upload->have[index] = 1;
        ++upload->blocksIn;
    }
    if (upload->byMulticast && m_sinks.toGroup)
        m_sinks.toGroup(upload->classroom, BlockNotice(block->fileId, block->offset, block->data));
}

void CFileRelay::OnEnd(uint32_t userId, std::span<const uint8_t> payload)
{
    ByteReader r(payload);
    const uint32_t id = r.U32();
    Upload* upload = r.Ok() ? FindOwn(userId, id) : nullptr;
    if (!upload || upload->state != State::Receiving) {
        ++m_dropped;
        return;
    }
    // An upload that lacks blocks is no file to serve.
    if (upload->blocksIn != upload->have.size()) {
        m_files.erase(id);
        Reply(userId, DistributionAnnounce, {OfferRefused});
        return;
    }
    upload->state = State::Storing;
    auto work = [folder = m_folder, name = upload->name, kind = upload->kind, size = upload->size,
                 spool = upload->spool] { return Store(folder, name, kind, size, *spool); };
    auto done = [this, alive = std::weak_ptr<bool>(m_alive), id](bool ok) {
        if (alive.lock())
            OnStored(id, ok);
    };
    if (m_sinks.runOutside)
        m_sinks.runOutside(std::move(work), std::move(done));
    else
        done(work());
}

void CFileRelay::OnStored(uint32_t fileId, bool ok)
{
    auto it = m_files.find(fileId);
    if (it == m_files.end() || it->second.state != State::Storing)
        return;
    Upload& upload = it->second;
    const uint32_t uploader = upload.uploader;
    std::vector<std::function<void(bool)>> held = std::move(upload.held);
    if (!ok) {
        m_files.erase(it);
        Reply(uploader, DistributionAnnounce, {OfferRefused});
        for (const auto& release : held)
            release(false);
        return;
    }
    upload.state = State::Stored;
    upload.spool.reset();
    upload.have = {};
    // An earlier upload of the same name has been written over: its id answers nothing any more.
    std::erase_if(m_files, [&](const auto& f) {
        return f.first != fileId && f.second.state == State::Stored && f.second.name == upload.name;
    });
    ByteWriter stored(4);
    stored.U32(fileId);
    Reply(uploader, DistributionEnd, stored.Buffer());
    // The class learns the end with the uploader's id before the file id, as routed notices carry it.
    ByteWriter end(12);
    end.U32(kNoticeFileFamily | DistributionEnd).U32(uploader).U32(fileId);
    if (m_sinks.toClass)
        m_sinks.toClass(upload.classroom, uploader, end.Buffer());
    for (const auto& release : held)
        release(true);
}

void CFileRelay::OnStop(uint32_t userId, std::span<const uint8_t> payload)
{
    ByteReader r(payload);
    const uint32_t id = r.U32();
    Upload* upload = r.Ok() ? FindOwn(userId, id) : nullptr;
    if (!upload || upload->state != State::Receiving) {
        ++m_dropped;
        return;
    }
    m_files.erase(id);
}

uint32_t CFileRelay::TakeAllowance(uint32_t userId, uint32_t wanted)
{
    const Clock::time_point now = m_now();
    auto [it, fresh] = m_allowances.try_emplace(userId);
    Allowance& a = it->second;
    if (fresh)
        a.updated = now;
    const double seconds = std::chrono::duration<double>(now - a.updated).count();
    a.blocks = std::min<double>(kMissingBlocksBurst, a.blocks + seconds * kMissingBlocksPerSecond);
    a.updated = now;
    const uint32_t granted = std::min<uint32_t>(wanted, static_cast<uint32_t>(a.blocks));
    a.blocks -= granted;
    return granted;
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
    const uint32_t blocks = BlockCount(upload.size);
    std::vector<uint16_t> wanted;
    wanted.reserve(request->blocks.size());
    for (uint16_t index : request->blocks)
        if (index < blocks && (upload.state == State::Stored || upload.have[index]))
            wanted.push_back(index);
    const uint32_t granted = TakeAllowance(userId, static_cast<uint32_t>(wanted.size()));
    m_refused += wanted.size() - granted;
    if (granted == 0)
        return;

    // A finished file is read where it is stored; one still uploading from its spool.
    int storedFd = -1;
    if (upload.state == State::Stored) {
        const std::string path = CConfinedFolder(m_folder).PathOf(upload.name);
        storedFd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (storedFd < 0) {
            ++m_dropped;
            return;
        }
    }
    uint8_t data[kFileBlockBytes];
    for (uint32_t i = 0; i < granted; ++i) {
        const uint32_t index = wanted[i];
        const uint32_t offset = index * kFileBlockBytes;
        const uint32_t length = BlockLength(upload.size, index);
        const bool read =
            storedFd >= 0 ? Spool::ReadAll(storedFd, offset, data, length) : upload.spool->Read(offset, data, length);
        if (!read)
            break;
        ++m_answered;
        if (m_sinks.toUser)
            m_sinks.toUser(userId, BlockNotice(request->fileId, offset, {data, length}));
    }
    if (storedFd >= 0)
        ::close(storedFd);
}

bool CFileRelay::IsStored(const std::string& name, uint32_t size) const
{
    const std::string path = CConfinedFolder(m_folder).PathOf(name);
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec) &&
           std::filesystem::file_size(path, ec) == size && !ec;
}

bool CFileRelay::Store(const std::string& folderPath, const std::string& name, uint8_t kind, uint32_t size,
                       const Spool& spool)
{
    const CConfinedFolder folder(folderPath);
    if (!folder.CreateRoot())
        return false;
    CConfinedFile file = folder.CreateFile(name);
    if (!file.IsOpen())
        return false;
    std::vector<uint8_t> buffer(1u << 20);
    bool ok = true;
    for (uint32_t offset = 0; offset < size && ok;) {
        const size_t n = std::min<size_t>(buffer.size(), size - offset);
        ok = spool.Read(offset, buffer.data(), n) && file.WriteAt(offset, buffer.data(), n);
        offset += static_cast<uint32_t>(n);
    }
    ok = file.Close() && ok;
    // An uploaded course is served as its pages: the package's folder beside it holds them.
    if (ok && kind == DistributionCoursePackage && IsPackageName(name))
        ok = UnpackCoursePackage(folder.PathOf(name), nullptr, true);
    if (!ok)
        folder.RemoveFile(name);
    return ok;
}
