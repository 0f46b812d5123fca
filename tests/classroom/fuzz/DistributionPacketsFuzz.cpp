// The file distribution's packets under hostile bytes, as a receiver and as the test server take
// them: the input is a sequence of {u8 sub-code, u16 length, bytes} records after a fixed announce.

#include "classroom/FileReceiver.h"
#include "core/wire/DistributionPackets.h"
#include "testserver/FileRelay.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The run's own scratch folder, removed when the run ends.
struct ScratchFolderOfTheRun
{
    std::string path;
    ScratchFolderOfTheRun()
        : path((std::filesystem::temp_directory_path() / ("fuzz-distribution-" + std::to_string(::getpid()))).string())
    {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolderOfTheRun()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::string ScratchFolder()
{
    static const ScratchFolderOfTheRun folder;
    return folder.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    FileOffer::Read(input);
    OfferReply::Read(input);
    FileNotice::Read(input, kMaxReceivedNameBytes);
    FileBlock::Read(input);
    MissingBlocks::Read(input);
    ReadRemovedCourses(input);

    const std::string folder = ScratchFolder();
    std::error_code ec;
    std::filesystem::remove_all(folder + "/recv", ec);
    int sent = 0;
    CFileReceiver receiver(folder + "/recv", [&](std::vector<uint8_t>) { ++sent; }, [] {});
    ByteWriter announce;
    FileNotice{7, "T\\f.bin", 8000, 0}.Write(announce);
    receiver.OnNetCommand(DistributionAnnounce, announce.Buffer());

    CFileRelay relay(folder + "/server", {});
    ByteReader r(input);
    while (r.Remaining() >= 3) {
        const uint8_t subCode = r.U8();
        const uint16_t length = r.U16();
        const auto bytes = r.Span(std::min<size_t>(length, r.Remaining()));
        receiver.OnNetCommand(subCode, bytes);
        receiver.OnSecondTick();
        relay.OnRequest(101, 1, true, "teacher", subCode, bytes);
        relay.OnRequest(202, 1, false, "student", subCode, bytes);
    }
    receiver.SendMissingBlocks();
    std::filesystem::remove_all(folder + "/recv", ec);
    std::filesystem::remove_all(folder + "/server", ec);
    return 0;
}
