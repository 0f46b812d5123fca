#include "platform/video/VideoDrivers.h"

#include "platform/video/TestPatternDevice.h"
#include "platform/video/V4L2Device.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace {

std::mutex g_folderMutex;
std::string g_folder = "/dev";

std::string Folder()
{
    std::lock_guard lk(g_folderMutex);
    return g_folder;
}

} // namespace

std::string FourCCText(uint32_t fourcc)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    return s;
}

void SetVideoDeviceFolder(const std::string& folder)
{
    std::lock_guard lk(g_folderMutex);
    g_folder = folder;
}

std::vector<VideoDriverInfo> EnumerateVideoDrivers()
{
    std::vector<std::pair<int, std::string>> candidates;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) != 0 || name.size() == 5)
            continue;
        const std::string digits = name.substr(5);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            digits.size() > 4)
            continue;
        candidates.push_back({std::stoi(digits), entry.path().string()});
    }
    std::sort(candidates.begin(), candidates.end());
    std::vector<VideoDriverInfo> out;
    for (const auto& [number, path] : candidates) {
        if (out.size() + 1 >= size_t(kMaxVideoDrivers))
            break;
        VideoDriverInfo info;
        info.path = path;
        if (CV4L2Device::Query(path, &info.name, &info.version))
            out.push_back(std::move(info));
    }
    out.push_back({{}, "Orvanta test pattern", "1.0"});
    return out;
}

bool GetVideoDriverDescription(int index, std::string* name, std::string* version)
{
    const std::vector<VideoDriverInfo> drivers = EnumerateVideoDrivers();
    if (index < 0 || size_t(index) >= drivers.size())
        return false;
    if (name)
        *name = drivers[size_t(index)].name;
    if (version)
        *version = drivers[size_t(index)].version;
    return true;
}

int TestPatternDriverIndex()
{
    return static_cast<int>(EnumerateVideoDrivers().size()) - 1;
}

std::unique_ptr<IVideoDevice> OpenVideoDriver(int index, bool* usedTestPattern)
{
    const std::vector<VideoDriverInfo> drivers = EnumerateVideoDrivers();
    if (index >= 0 && size_t(index) < drivers.size() && !drivers[size_t(index)].path.empty()) {
        auto camera = std::make_unique<CV4L2Device>();
        if (camera->Open(drivers[size_t(index)].path)) {
            if (usedTestPattern)
                *usedTestPattern = false;
            return camera;
        }
    }
    if (usedTestPattern)
        *usedTestPattern = true;
    return std::make_unique<CTestPatternDevice>();
}
