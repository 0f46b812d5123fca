#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

// The test server's part of a file distribution: it takes a member's offer, gives the file an id,
// keeps the uploaded blocks, passes them to the class's multicast group when the upload is
// distributed that way, answers missing-block requests from the blocks it holds, and stores the
// finished file in its folder, from where the HTTP file server serves it.
//
// Only a member of a classroom who is its teacher, assistant or speaker may offer a file; blocks and
// the end and stop of an upload are taken from the member who offered it only. Not thread-safe: the
// classroom server calls it under its own lock.
class CFileRelay
{
public:
    // Where the relay's packets go: to one member's session link, to the classroom's multicast group.
    struct Sinks
    {
        std::function<void(uint32_t userId, const std::vector<uint8_t>& packet)> toUser;
        std::function<void(uint32_t classroom, const std::vector<uint8_t>& packet)> toGroup;
        // To every member of the classroom but one.
        std::function<void(uint32_t classroom, uint32_t exceptUser, const std::vector<uint8_t>& packet)> toClass;
    };

    // Sizes the relay takes: the client's limit.
    static constexpr uint32_t kMaxFileBytes = 23068672;
    // Uploads one member may run at once.
    static constexpr size_t kMaxUploadsPerUser = 4;

    CFileRelay(std::string folder, Sinks sinks);

    const std::string& Folder() const { return m_folder; }

    // A request of the family from a member (payload after the word). mayOffer: the member is the
    // classroom's teacher, assistant or speaker.
    void OnRequest(uint32_t userId, uint32_t classroom, bool mayOffer, uint8_t subCode,
                   std::span<const uint8_t> payload);
    // The member left: its uploads that did not end are dropped.
    void OnUserGone(uint32_t userId);

    // Queries for tests.
    size_t Uploads() const { return m_files.size(); }
    uint64_t MissingBlocksAnswered() const { return m_answered; }
    uint64_t Dropped() const { return m_dropped; }

private:
    struct Upload
    {
        uint32_t uploader = 0;
        uint32_t classroom = 0;
        std::string name;
        uint32_t size = 0;
        bool byMulticast = false;
        uint8_t kind = 0;
        std::vector<uint8_t> data;
        std::vector<uint8_t> have; // per block
        uint32_t blocksIn = 0;
        bool stored = false;
    };

    void OnOffer(uint32_t userId, uint32_t classroom, bool mayOffer, std::span<const uint8_t> payload);
    void OnBlock(uint32_t userId, std::span<const uint8_t> payload);
    void OnEnd(uint32_t userId, std::span<const uint8_t> payload);
    void OnStop(uint32_t userId, std::span<const uint8_t> payload);
    void OnMissing(uint32_t userId, uint32_t classroom, std::span<const uint8_t> payload);
    Upload* FindOwn(uint32_t userId, uint32_t fileId);
    bool Store(const Upload& upload) const;
    // A stored file of that name and size is there already.
    bool IsStored(const std::string& name, uint32_t size) const;
    void Reply(uint32_t userId, uint8_t subCode, const std::vector<uint8_t>& payload);
    std::vector<uint8_t> BlockNotice(uint32_t fileId, const Upload& upload, uint32_t index) const;

    std::string m_folder;
    Sinks m_sinks;
    std::map<uint32_t, Upload> m_files; // file id -> upload
    uint32_t m_nextId = 1;
    uint64_t m_answered = 0;
    uint64_t m_dropped = 0;
};
