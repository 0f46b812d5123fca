#pragma once

#include "core/wire/DistributionPackets.h"
#include "platform/framework/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// When the send thread's blocks go: each at its place in the pass, the sum of the shares of the
// blocks before it from the pass's start, so that a block's own work and a sleep that ends late are
// made up by the next wait instead of adding to every block. A pass that falls further behind than
// maxLag (a stalled machine), or that was held back (a pause, a full send queue), goes on from then:
// the blocks it missed are not sent in a burst.
class CBlockSchedule
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kMaxLag = std::chrono::milliseconds(50);

    explicit CBlockSchedule(Clock::duration maxLag = kMaxLag) : m_maxLag(maxLag) {}
    // The pass goes on from now (its start, or the end of a hold).
    void Restart(Clock::time_point now) { m_due = now; }
    // A block whose share of the rate is share went (at now); returns when the next may go.
    Clock::time_point Sent(std::chrono::milliseconds share, Clock::time_point now)
    {
        m_due += share;
        if (now - m_due > m_maxLag)
            m_due = now;
        return m_due;
    }

private:
    Clock::duration m_maxLag;
    Clock::time_point m_due{};
};

// What is left of an upload that has sent sent of its size bytes in elapsed: the shares of the rate
// of the blocks still to go (the time the pacing spreads them over), or longer when the pass so far
// has gone slower than that (a full send queue, a pause). Nothing when nothing tells: no rate and
// nothing sent yet.
std::optional<std::chrono::milliseconds> UploadTimeLeft(uint32_t sent, uint32_t size, int64_t rate,
                                                        std::chrono::milliseconds elapsed);

// The session link as the file sender uses it: queues a packet, and tells how many still wait.
class IFileSendLink
{
public:
    virtual ~IFileSendLink() = default;
    virtual bool Send(std::span<const uint8_t> packet) = 0;
    virtual int RemainSize() const = 0;
};

// The sending engine of a file distribution, apart from its window: the offer, the announce, the
// paced upload in 800-byte blocks on its own thread, the end and the stop. The dialog (CDlgSendFile)
// drives it on the UI thread and gets the thread's progress through the callback, which the thread
// calls (the dialog posts it on as WM_SENDFILEPROGRESS).
//
// Threads: everything but the send thread's loop runs on the UI thread. The thread reads the file,
// sends on the link and calls the progress callback; it shares only the running and paused flags
// with the UI thread.
class CFileSender
{
public:
    // Progress codes of the thread: the percentage sent, the end of the upload, and an upload that
    // failed (the file could not be read to its end).
    static constexpr int kProgressPercent = 4;
    static constexpr int kProgressEnd = 2;
    static constexpr int kProgressFailed = 3;
    using Progress = std::function<void(int code, int percent)>;

    // What an offer came to.
    enum class OfferResult { Offered, EmptyPath, CannotOpen, TooBig, EmptyFile };
    // What the dialog does after a reply of the server.
    enum class ReplyAction { None, StartUpload, Refused, Stored };

    struct Settings
    {
        uint32_t ownId = 0;
        std::string loginName;
        bool byMulticast = false;
        int64_t rate = 512000; // bits per second (PacingRate)
    };

    CFileSender(IFileSendLink& link, Progress progress);
    ~CFileSender();
    CFileSender(const CFileSender&) = delete;
    CFileSender& operator=(const CFileSender&) = delete;

    void SetSettings(Settings settings) { m_settings = std::move(settings); }
    const Settings& GetSettings() const { return m_settings; }
    void SetKind(uint8_t kind) { m_kind = kind; }
    uint8_t Kind() const { return m_kind; }

    // Checks the file and sends the offer; tick is the millisecond count of the remote name.
    OfferResult Offer(const std::string& path, uint32_t tick);
    // The server's packet of sub-code 0 (the reply) or 2 (stored).
    ReplyAction OnServerReply(uint8_t subCode, std::span<const uint8_t> payload);
    // Starts the send thread (the dialog waits 500 ms after the announce first).
    bool StartUpload();
    // The end of the upload reached the dialog, or the server holds the file: the file-complete
    // notice to the class, once a file, unless the file is a course package.
    void OnUploadEnd();

    // Pauses the thread before its next block, and lets it go on.
    void Pause() { m_paused.store(true); }
    void Resume() { m_paused.store(false); }
    // Ends a running upload: the thread is stopped (waited for up to timeoutMs) and, when the server
    // gave the file an id and its end was never sent (stopped early or failed), the stop goes to the
    // server and to the class. False when the thread still ran after the wait.
    bool Stop(uint32_t timeoutMs = 3000);

    // From the server's acceptance until the send thread has sent the last block (or failed).
    bool IsRunning() const { return m_running.load(); }
    bool IsDone() const { return m_done; }
    // A new send begins: no earlier upload counts as its result.
    void ClearDone() { m_done = false; }
    bool Failed() const { return m_failed.load(); }
    uint32_t FileId() const { return m_fileId; }
    uint32_t FileSize() const { return m_size; }
    const std::string& RemoteName() const { return m_remoteName; }
    const std::string& Path() const { return m_path; }
    // Blocks the thread has sent so far.
    uint32_t BlocksSent() const { return m_blocksSent.load(); }

private:
    void SendThread();
    void SendToClass(uint32_t word, std::span<const uint8_t> payload);
    FileNotice Notice() const;
    // Sleeps until then, in slices, while the upload runs.
    void NapUntil(std::chrono::steady_clock::time_point until) const;

    IFileSendLink& m_link;
    Progress m_progress;
    Settings m_settings;
    uint8_t m_kind = DistributionPlainFile;
    std::string m_path;
    std::string m_remoteName;
    uint32_t m_size = 0;
    uint32_t m_fileId = 0;
    bool m_haveId = false;              // the server accepted the offer and gave m_fileId
    bool m_done = false;                // the upload is stored on the server
    bool m_completeSent = false;        // the class was told the file is complete
    std::atomic<bool> m_endSent{false}; // the end of the upload went to the server
    // Set by the acceptance, cleared by Stop and by the thread when it has nothing more to send.
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_failed{false};
    std::atomic<uint32_t> m_blocksSent{0};
    CWorkerThread m_thread;
};
