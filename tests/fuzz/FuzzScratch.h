#pragma once

// What the fuzz targets that work on files share: a scratch folder, and the current directory kept.
#include <filesystem>
#include <system_error>

// Where a target keeps its scratch folder. The settings writers sync each file: a memory file
// system keeps that cheap.
inline std::filesystem::path FuzzScratchRoot()
{
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                         : std::filesystem::temp_directory_path();
}

// The settings and skin loaders move into the program and skin folders; the fuzzer's own paths
// (corpus, artifacts) are relative to where it started.
class CFuzzKeepCurrentDir
{
public:
    CFuzzKeepCurrentDir() : m_dir(std::filesystem::current_path(m_error)) {}
    ~CFuzzKeepCurrentDir()
    {
        if (!m_error)
            std::filesystem::current_path(m_dir, m_error);
    }
    CFuzzKeepCurrentDir(const CFuzzKeepCurrentDir&) = delete;
    CFuzzKeepCurrentDir& operator=(const CFuzzKeepCurrentDir&) = delete;

private:
    std::error_code m_error;
    std::filesystem::path m_dir;
};
