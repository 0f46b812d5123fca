#include "classroom/FileSender.h"

#include "core/wire/Protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct FileCloser
{
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

std::optional<std::chrono::milliseconds> UploadTimeLeft(uint32_t sent, uint32_t size, int64_t rate,
                                                        std::chrono::milliseconds elapsed)
{
    if (sent >= size)
        return std::chrono::milliseconds(0);
    const uint32_t left = size - sent;
    int64_t paced = int64_t{left / kFileBlockBytes} *
                    BlockShareMs(static_cast<int64_t>(kFileBlockBytes + kFileBlockHeaderBytes), rate);
    if (const uint32_t rest = left % kFileBlockBytes; rest != 0)
        paced += BlockShareMs(static_cast<int64_t>(rest + kFileBlockHeaderBytes), rate);
    if (sent == 0)
        return rate > 0 ? std::optional(std::chrono::milliseconds(paced)) : std::nullopt;
    const int64_t gone = std::max<int64_t>(elapsed.count(), 0) * left / sent;
    return std::chrono::milliseconds(std::max(paced, gone));
}

CFileSender::CFileSender(IFileSendLink& link, Progress progress) : m_link(link), m_progress(std::move(progress)) {}

CFileSender::~CFileSender()
{
    m_running.store(false);
    m_paused.store(false);
    m_thread.Wait(3000);
}

CFileSender::OfferResult CFileSender::Offer(const std::string& path, uint32_t tick)
{
    m_running.store(false);
    m_done = false;
    if (path.empty())
        return OfferResult::EmptyPath;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return OfferResult::CannotOpen;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return OfferResult::CannotOpen;
    const long end = std::ftell(file.get());
    if (end < 0)
        return OfferResult::CannotOpen;
    if (static_cast<uint64_t>(end) > kMaxFileBytes)
        return OfferResult::TooBig;
    if (end == 0)
        return OfferResult::EmptyFile;

    m_path = path;
    m_size = static_cast<uint32_t>(end);
    m_remoteName = MakeRemoteName(m_settings.loginName, path, m_settings.byMulticast, m_kind, tick);
    m_haveId = false;
    m_done = false;
    m_completeSent = false;
    m_endSent.store(false);
    m_failed.store(false);
    m_blocksSent.store(0);
    FileOffer offer;
    offer.name = m_remoteName;
    offer.size = m_size;
    offer.byMulticast = m_settings.byMulticast ? 1 : 0;
    offer.kind = m_kind;
    m_link.Send(offer.Packet());
    return OfferResult::Offered;
}

CFileSender::ReplyAction CFileSender::OnServerReply(uint8_t subCode, std::span<const uint8_t> payload)
{
    if (subCode == DistributionEnd) {
        // The server holds the file, so its end was sent: the class hears of it now if the send
        // thread's word of the end has not reached the dialog yet (after this the dialog moves on
        // to another kind of file, and a late notice would name the wrong one).
        OnUploadEnd();
        m_done = true;
        return ReplyAction::Stored;
    }
    if (subCode != DistributionAnnounce)
        return ReplyAction::None;
    const std::optional<OfferReply> reply = OfferReply::Read(payload);
    if (!reply)
        return ReplyAction::None;
    switch (reply->result) {
    case OfferAccepted: {
        // A second acceptance while the upload runs would start a second thread on the same file.
        if (m_running.load() || m_haveId)
            return ReplyAction::None;
        m_running.store(true);
        m_fileId = reply->fileId;
        m_haveId = true;
        if (m_settings.byMulticast)
            SendToClass(kCmdFileAnnounce, [&] {
                ByteWriter w;
                Notice().Write(w);
                return w.Take();
            }());
        return ReplyAction::StartUpload;
    }
    case OfferRefused:
        return m_running.load() ? ReplyAction::None : ReplyAction::Refused;
    case OfferAlreadyStored:
        // The server gave no id for the stored copy: the class is told of the file under id 0, so
        // that no receiver takes it for one of its own, and everyone fetches it from the server.
        m_fileId = 0;
        m_haveId = false;
        OnUploadEnd();
        m_done = true;
        return ReplyAction::Stored;
    default:
        return ReplyAction::None;
    }
}

bool CFileSender::StartUpload()
{
    if (!m_running.load() || m_thread.IsRunning())
        return false;
    return m_thread.Start([this] { SendThread(); });
}

void CFileSender::OnUploadEnd()
{
    if (m_kind == DistributionCoursePackage || m_completeSent)
        return;
    m_completeSent = true;
    ByteWriter w;
    Notice().Write(w);
    SendToClass(kCmdFileComplete, w.Buffer());
}

bool CFileSender::Stop(uint32_t timeoutMs)
{
    m_running.store(false);
    m_paused.store(false);
    const bool ended = m_thread.Wait(timeoutMs);
    // Only a file the server knows, whose end was never sent, is stopped: a stop without an offer
    // would name the last file's id. A failed upload is stopped too, or the receivers would wait
    // for its missing blocks for ever.
    if (m_haveId && !m_endSent.load()) {
        m_link.Send(FileIdRequest(kCmdFileStop, m_fileId));
        ByteWriter w(4);
        w.U32(m_fileId);
        SendToClass(kCmdFileStopped, w.Buffer());
    }
    m_haveId = false;
    return ended;
}

void CFileSender::SendThread()
{
    // Each way out clears the running flag before it reports, so that the next Send may begin.
    FilePtr file(std::fopen(m_path.c_str(), "rb"));
    if (!file) {
        m_failed.store(true);
        m_running.store(false);
        m_progress(kProgressFailed, 0);
        return;
    }
    std::vector<uint8_t> data(kFileBlockBytes);
    uint32_t offset = 0;
    uint32_t blocks = 0;
    CBlockSchedule schedule;
    schedule.Restart(Clock::now());
    while (m_running.load()) {
        if (m_paused.load() || m_link.RemainSize() >= kSendQueueThreshold) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            schedule.Restart(Clock::now());
            continue;
        }
        const size_t n = std::fread(data.data(), 1, data.size(), file.get());
        if (n == 0) {
            // Only the whole file is announced as complete: a read error or a file that shrank
            // ends the upload as failed.
            if (std::ferror(file.get()) || offset != m_size) {
                m_failed.store(true);
                m_running.store(false);
                m_progress(kProgressFailed, 0);
                return;
            }
            m_link.Send(FileIdRequest(kCmdFileEnd, m_fileId));
            m_endSent.store(true);
            m_running.store(false);
            m_progress(kProgressEnd, 100);
            return;
        }
        // A file that grew is sent as offered, no further.
        const size_t length = std::min<size_t>(n, m_size - offset);
        if (length == 0)
            continue;
        FileBlock block;
        block.fileId = m_fileId;
        block.offset = offset;
        block.data = std::span<const uint8_t>(data.data(), length);
        m_link.Send(block.Packet());
        offset += static_cast<uint32_t>(length);
        m_blocksSent.store(++blocks);
        const int64_t share = BlockShareMs(static_cast<int64_t>(length + kFileBlockHeaderBytes), m_settings.rate);
        NapUntil(schedule.Sent(std::chrono::milliseconds(share), Clock::now()));
        if (blocks % 5 == 0)
            m_progress(kProgressPercent, static_cast<int>(uint64_t{offset} * 100 / m_size));
        if (offset >= m_size)
            std::fseek(file.get(), 0, SEEK_END);
    }
}

void CFileSender::NapUntil(Clock::time_point until) const
{
    while (m_running.load()) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero())
            return;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

void CFileSender::SendToClass(uint32_t word, std::span<const uint8_t> payload)
{
    ByteWriter w(CommandHeader::kSize + payload.size());
    CommandHeader::ToGroup(kGroupWholeClass, m_settings.ownId, CommandWord(word)).Write(w);
    w.Bytes(payload);
    m_link.Send(w.Buffer());
}

FileNotice CFileSender::Notice() const
{
    FileNotice notice;
    notice.fileId = m_fileId;
    notice.name = m_remoteName;
    notice.size = m_size;
    notice.kind = m_kind;
    return notice;
}
