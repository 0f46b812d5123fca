// Course packages under hostile bytes: the input is written as a received package and unpacked;
// nothing may be written outside the receive folder.

#include "platform/archive/CoursePackage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fs::path base = fs::temp_directory_path() / ("fuzz-vmz-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::create_directories(base / "recv" / "teacher");
    const fs::path package = base / "recv" / "teacher" / "unit1.vmz";
    std::ofstream(package, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::string folder;
    UnpackCoursePackage(package.string(), &folder);
    for (const auto& entry : fs::recursive_directory_iterator(base, fs::directory_options::none, ec)) {
        const std::string path = entry.path().string();
        if (path.rfind((base / "recv").string(), 0) != 0) {
            std::fprintf(stderr, "written outside the receive folder: %s\n", path.c_str());
            std::abort();
        }
    }
    fs::remove_all(base, ec);
    return 0;
}
