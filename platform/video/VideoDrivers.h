#pragma once

#include "platform/video/VideoDevice.h"

#include <memory>
#include <string>
#include <vector>

// The capture drivers the VideoDriver setting counts: every V4L2 capture device under the device
// folder in the order of its number, then the test-pattern device. An index that names no driver,
// or a camera that cannot be opened, gives the test pattern, so capture always has a device.

constexpr int kMaxVideoDrivers = 10;

struct VideoDriverInfo
{
    std::string path; // empty for the test pattern
    std::string name;
    std::string version;
};

// The drivers as found now (at most kMaxVideoDrivers, the test pattern last).
std::vector<VideoDriverInfo> EnumerateVideoDrivers();
// capGetDriverDescription: name and version of driver index; false when there is none.
bool GetVideoDriverDescription(int index, std::string* name, std::string* version);
// Opens driver index; the test pattern when it cannot be opened. usedTestPattern reports which.
std::unique_ptr<IVideoDevice> OpenVideoDriver(int index, bool* usedTestPattern = nullptr);
int TestPatternDriverIndex();

// Where cameras are looked for ("/dev" by default); tests point it elsewhere.
void SetVideoDeviceFolder(const std::string& folder);
