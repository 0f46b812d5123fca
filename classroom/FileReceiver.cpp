#include "classroom/FileReceiver.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

// Seconds without a block after which the missing ones are asked for: the count passes 3, so the
// fourth silent second asks, whether or not the upload's end was noticed.
constexpr int kSilenceSeconds = 3;
constexpr size_t kMapSpare = 100;

} // namespace

std::string SystemError(int error)
{
    return error != 0 ? std::generic_category().message(error) : std::string("nothing could be written");
}

CFileReceiver::CFileReceiver(std::string receiveDir, SendToServer send, Finished finished)
    : m_folder(std::move(receiveDir)), m_send(std::move(send)), m_finished_cb(std::move(finished))
{
}

CFileReceiver::~CFileReceiver()
{
    RemoveTemporaryFile();
}

void CFileReceiver::RemoveTemporaryFile()
{
    m_file.Close();
    if (!m_tempName.empty())
        m_folder.RemoveFile(m_tempName);
    m_tempName.clear();
}

bool CFileReceiver::OnNetCommand(uint8_t subCode, std::span<const uint8_t> data)
{
    ByteReader r(data);
    const uint32_t id = r.U32();
    if (!r.Ok())
        return false;
    if (subCode != DistributionAnnounce && (!m_announced || id != m_fileId))
        return false;
    switch (subCode) {
    case DistributionAnnounce:
        return TakeAnnounce(data);
    case DistributionBlock: {
        const std::optional<FileBlock> block = FileBlock::Read(data);
        if (!block)
            return true;
        m_silentSeconds = 0;
        WriteBlock(block->data, block->offset);
        return true;
    }
    case DistributionEnd:
    case DistributionComplete:
        // Blocks still missing are asked for at the next silence, as at any other time.
        if (AllReceived())
            Finish();
        return true;
    default:
        // Sub-codes above 5 count as taken.
        return true;
    }
}

bool CFileReceiver::TakeAnnounce(std::span<const uint8_t> data)
{
    if (m_announced)
        return false;
    m_refusal.clear();
    const std::optional<FileNotice> notice = FileNotice::Read(data, kMaxReceivedNameBytes);
    if (!notice || notice->size == 0 || notice->size > kMaxFileBytes)
        return false;
    if (!SplitConfinedName(notice->name, kMaxReceivedNameBytes)) {
        m_refusal = "its name is not allowed";
        return false;
    }
    errno = 0;
    std::string tempName;
    CConfinedFile file = m_folder.CreateRoot() ? m_folder.CreateTempFile(notice->name, &tempName) : CConfinedFile{};
    if (!file.IsOpen()) {
        m_refusal = SystemError(errno);
        return false;
    }
    m_file = std::move(file);
    m_tempName = std::move(tempName);
    m_fileId = notice->fileId;
    m_remoteName = notice->name;
    m_size = notice->size;
    m_kind = notice->kind;
    m_blockCount = BlockCount(m_size);
    m_map.assign(m_blockCount + kMapSpare, 0);
    m_written = 0;
    m_announced = true;
    return true;
}

uint32_t CFileReceiver::WriteBlock(std::span<const uint8_t> data, uint32_t offset)
{
    if (!m_file.IsOpen() || data.empty())
        return 0;
    if (offset % kFileBlockBytes != 0)
        return 0;
    const uint32_t index = offset / kFileBlockBytes;
    if (index >= m_blockCount || data.size() != BlockLength(m_size, index))
        return 0;
    if (m_map[index] != 0)
        return 0;
    errno = 0;
    if (!m_file.WriteAt(offset, data.data(), data.size())) {
        // A full disk does not empty itself: asking for the block again would never end.
        Fail(SystemError(errno));
        return 0;
    }
    m_map[index] = 1;
    ++m_written;
    m_lastOffset = offset;
    // Whichever block completes the file finishes it: a lost one that was asked for again, as much
    // as the last, or the file would wait for the next silence to find nothing missing.
    if (AllReceived())
        Finish();
    return static_cast<uint32_t>(data.size());
}

bool CFileReceiver::AllReceived() const
{
    return m_announced && m_written == m_blockCount;
}

void CFileReceiver::OnSecondTick()
{
    if (!m_announced || m_finished || m_abandoned)
        return;
    if (++m_silentSeconds > kSilenceSeconds) {
        m_silentSeconds = 0;
        SendMissingBlocks();
    }
}

void CFileReceiver::SendMissingBlocks()
{
    if (!m_announced || m_finished)
        return;
    MissingBlocks request;
    request.fileId = m_fileId;
    request.blocks = FirstMissingBlocks(m_map, m_blockCount);
    if (request.blocks.empty()) {
        Finish();
        return;
    }
    if (m_send)
        m_send(request.Packet());
}

void CFileReceiver::Finish()
{
    if (m_finished)
        return;
    errno = 0;
    const bool closed = m_file.Close();
    if (!closed || !m_folder.RenameFile(m_tempName, m_remoteName)) {
        Fail(SystemError(errno));
        return;
    }
    m_tempName.clear();
    m_finished = true;
    if (m_finished_cb)
        m_finished_cb();
}

void CFileReceiver::Fail(std::string reason)
{
    if (m_finished)
        return;
    m_finished = true;
    m_failed = true;
    m_failure = std::move(reason);
    RemoveTemporaryFile();
    if (m_finished_cb)
        m_finished_cb();
}

std::string CFileReceiver::LocalPath() const
{
    return m_announced ? m_folder.PathOf(m_remoteName) : std::string();
}

int CFileReceiver::Percent() const
{
    if (m_size == 0)
        return 0;
    return static_cast<int>(uint64_t{m_lastOffset} * 100 / m_size);
}
