#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The test server's part of a file distribution: it takes a member's offer, gives the file an id,
// keeps the uploaded blocks, passes them to the class's multicast group when the upload is
// distributed that way, answers missing-block requests from the blocks it holds, and stores the
// finished file in its folder, from where the HTTP file server serves it.
//
// Only a member of a classroom who is its teacher, assistant or speaker may offer a file, and only
// into its own folder (its short login, which its client puts in front of every name it sends);
// blocks and the end and stop of an upload are taken from the member who offered it only. Blocks are held on
// disk, never in memory: in an unnamed file of the folder's file system while the upload runs, in
// the stored file once it is finished. Storing (and unpacking a course package) runs through
// Sinks::runOutside, which the transport runs away from its lock. Each member's missing-block
// requests are answered at a paced rate, so that one member cannot keep the server busy for the
// others. Not thread-safe: the classroom server calls it under its own lock.
class CFileRelay
{
public:
    using Clock = std::chrono::steady_clock;

    // Where the relay's packets go: to one member's session link, to the classroom's multicast group.
    struct Sinks
    {
        std::function<void(uint32_t userId, const std::vector<uint8_t>& packet)> toUser;
        std::function<void(uint32_t classroom, const std::vector<uint8_t>& packet)> toGroup;
        // To every member of the classroom but one.
        std::function<void(uint32_t classroom, uint32_t exceptUser, const std::vector<uint8_t>& packet)> toClass;
        // Runs work (which touches nothing of the relay) and then, back under the caller's lock,
        // done with its result. Empty: both at once, in the call.
        std::function<void(std::function<bool()> work, std::function<void(bool)> done)> runOutside;
    };

    // Sizes the relay takes: the client's limit.
    static constexpr uint32_t kMaxFileBytes = 23068672;
    // Uploads one member may run at once.
    static constexpr size_t kMaxUploadsPerUser = 4;
    // Blocks answered to one member's missing-block requests: a burst of two full requests, then a
    // steady rate well above what a receiver asks for (one request of at most 501 blocks after every
    // 4 s without a block). What a member asks beyond that is not answered; it asks again later.
    static constexpr uint32_t kMissingBlocksBurst = 1002;
    static constexpr uint32_t kMissingBlocksPerSecond = 250;

    CFileRelay(std::string folder, Sinks sinks);
    ~CFileRelay();
    CFileRelay(const CFileRelay&) = delete;
    CFileRelay& operator=(const CFileRelay&) = delete;

    const std::string& Folder() const { return m_folder; }
    // The clock the pacing reads; tests set one of their own so that counts do not depend on speed.
    void SetClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }

    // A request of the family from a member (payload after the word). mayOffer: the member is the
    // classroom's teacher, assistant or speaker; ownFolder: the folder its files go in (OwnFolder).
    void OnRequest(uint32_t userId, uint32_t classroom, bool mayOffer, std::string_view ownFolder, uint8_t subCode,
                   std::span<const uint8_t> payload);
    // The folder of a member's files: its login as its client shortens it for a file name.
    static std::string OwnFolder(std::string_view login);
    // The name lies in folder: a file below it, never the folder itself or a name beside it.
    static bool IsInFolder(std::string_view name, std::string_view folder);
    // The member left: its uploads that did not end are dropped.
    void OnUserGone(uint32_t userId);
    // While the file is being stored, keeps release and runs it once the store has ended (with
    // whether the file is there); true then. False when the file is not being stored: the caller goes
    // on at once. The uploader's notice that its file is complete follows its end of the upload at
    // once, and its receivers fetch the file then: it must wait for the file.
    bool HoldWhileStoring(uint32_t fileId, std::function<void(bool stored)> release);

    // Queries for tests.
    size_t Uploads() const { return m_files.size(); }
    uint64_t MissingBlocksAnswered() const { return m_answered; }
    uint64_t MissingBlocksRefused() const { return m_refused; }
    uint64_t Dropped() const { return m_dropped; }

private:
    class Spool;
    enum class State { Receiving, Storing, Stored };
    struct Upload
    {
        uint32_t uploader = 0;
        uint32_t classroom = 0;
        std::string name;
        uint32_t size = 0;
        bool byMulticast = false;
        uint8_t kind = 0;
        std::shared_ptr<Spool> spool; // the blocks while the upload runs
        std::vector<uint8_t> have;    // per block, while the upload runs
        uint32_t blocksIn = 0;
        State state = State::Receiving;
        std::vector<std::function<void(bool)>> held; // what waits for the store
    };
    // A member's allowance of missing blocks (a token bucket).
    struct Allowance
    {
        double blocks = kMissingBlocksBurst;
        Clock::time_point updated;
    };

    void OnOffer(uint32_t userId, uint32_t classroom, bool mayOffer, std::string_view ownFolder,
                 std::span<const uint8_t> payload);
    void OnBlock(uint32_t userId, std::span<const uint8_t> payload);
    void OnEnd(uint32_t userId, std::span<const uint8_t> payload);
    void OnStop(uint32_t userId, std::span<const uint8_t> payload);
    void OnMissing(uint32_t userId, uint32_t classroom, std::span<const uint8_t> payload);
    void OnStored(uint32_t fileId, bool ok);
    Upload* FindOwn(uint32_t userId, uint32_t fileId);
    // Writes the spooled upload to its name in folder and unpacks a course package beside it;
    // off the lock. Whatever it wrote is gone again when it fails.
    static bool Store(const std::string& folder, const std::string& name, uint8_t kind, uint32_t size,
                      const Spool& spool);
    // A stored file of that name and size is there already.
    bool IsStored(const std::string& name, uint32_t size) const;
    void Reply(uint32_t userId, uint8_t subCode, const std::vector<uint8_t>& payload);
    static std::vector<uint8_t> BlockNotice(uint32_t fileId, uint32_t offset, std::span<const uint8_t> data);
    // Takes up to wanted blocks of the member's allowance; how many it may have now.
    uint32_t TakeAllowance(uint32_t userId, uint32_t wanted);

    std::string m_folder;
    Sinks m_sinks;
    std::map<uint32_t, Upload> m_files; // file id -> upload
    std::map<uint32_t, Allowance> m_allowances;
    std::function<Clock::time_point()> m_now = [] { return Clock::now(); };
    uint32_t m_nextId = 1;
    uint64_t m_answered = 0;
    uint64_t m_refused = 0;
    uint64_t m_dropped = 0;
    // Set while the relay exists; a store that ends after it has gone finds it cleared.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
