#pragma once

#include "core/wire/DistributionPackets.h"
#include "platform/archive/ConfinedFolder.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The receiving engine of one distributed file in multicast mode, apart from its window
// (CDlgRecvFile): takes the announce, writes the blocks into the receive folder, asks the server
// again for the blocks it lacks, and finishes at the block that completes the file, wherever it lies
// and whichever way it came. It asks after every four seconds without a block, also once the
// upload's end was noticed: the pace at which the server and the other receivers expect its requests.
//
// A received name never leads outside the receive folder (ConfinedFolder.h); the announce of a file
// that is empty or larger than the limit is not taken; a block is taken only at a block boundary
// inside the file with exactly the block's length, and a block already written is not written again.
// The blocks go into a file of a name of its own that replaces the named one only once it is whole,
// so that a file already there is never cut or lost by a receive that fails. A block that cannot be
// written ends the receive: what it wrote is removed and its owner told why.
//
// UI thread only; time passes by the one-second ticks of its owner.
class CFileReceiver
{
public:
    using SendToServer = std::function<void(std::vector<uint8_t> packet)>;
    using Finished = std::function<void()>;

    // receiveDir: the receive folder; send: the session link to the server; finished: called once
    // when the file is complete or the receive failed (Failed()).
    CFileReceiver(std::string receiveDir, SendToServer send, Finished finished);
    // A receive that never finished leaves nothing behind.
    ~CFileReceiver();
    CFileReceiver(const CFileReceiver&) = delete;
    CFileReceiver& operator=(const CFileReceiver&) = delete;

    // One distribution packet (data begins with the file id). True when it was taken.
    bool OnNetCommand(uint8_t subCode, std::span<const uint8_t> data);
    // One second passed: after four seconds without a block the missing blocks are asked for.
    void OnSecondTick();

    // Writes a block; the bytes written (0 when refused or not written).
    uint32_t WriteBlock(std::span<const uint8_t> data, uint32_t offset);
    bool AllReceived() const;
    // Requests the first missing blocks, or finishes when none is missing.
    void SendMissingBlocks();
    // Once only: closes the file, gives it its name and reports it (as failed when that fails).
    void Finish();
    // The receive failed and what it wrote is gone; why, as the user is told it.
    bool Failed() const { return m_failed; }
    const std::string& FailureReason() const { return m_failure; }
    // Why the last announce that names a file was not taken (empty when it was, or was no file's).
    const std::string& RefusalReason() const { return m_refusal; }

    uint32_t FileId() const { return m_fileId; }
    bool HasFile() const { return m_file.IsOpen() || (m_finished && !m_failed); }
    uint32_t FileSize() const { return m_size; }
    uint32_t Blocks() const { return m_blockCount; }
    uint32_t BlocksWritten() const { return m_written; }
    uint8_t Kind() const { return m_kind; }
    const std::string& RemoteName() const { return m_remoteName; }
    // The file's path below the receive folder; empty before an announce was taken.
    std::string LocalPath() const;
    bool IsFinished() const { return m_finished; }
    // The last block's offset and the file's progress, for the window.
    uint32_t LastOffset() const { return m_lastOffset; }
    int Percent() const;
    // Stops the missing-block requests (the owner is going).
    void Abandon() { m_abandoned = true; }

private:
    bool TakeAnnounce(std::span<const uint8_t> data);
    // Ends the receive as failed (once): the file written so far is removed.
    void Fail(std::string reason);
    void RemoveTemporaryFile();

    CConfinedFolder m_folder;
    SendToServer m_send;
    Finished m_finished_cb;
    uint32_t m_fileId = 0;
    bool m_announced = false;
    CConfinedFile m_file;
    std::string m_tempName; // the file the blocks go into until it is whole, below the folder
    uint32_t m_size = 0;
    std::string m_remoteName;
    uint32_t m_blockCount = 0;
    std::vector<uint8_t> m_map; // block count + 100 bytes, 1 = written
    uint32_t m_written = 0;
    int m_silentSeconds = 0;
    uint8_t m_kind = DistributionPlainFile;
    bool m_finished = false;
    bool m_failed = false;
    std::string m_failure;
    std::string m_refusal;
    bool m_abandoned = false;
    uint32_t m_lastOffset = 0;
};

// What the system said of a failed write into the receive folder (an errno value), or that nothing
// could be written when it said nothing.
std::string SystemError(int error);
