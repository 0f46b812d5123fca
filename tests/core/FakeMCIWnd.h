#pragma once

#include "core/services/MediaServices.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// A media player window for the core's suites: keeps what Open was given and the open state and
// plays nothing. A file that does not exist fails as a device that cannot open it does.
class CFakeMCIWnd : public IMCIWnd
{
public:
    static constexpr uint32_t kErrorFileNotFound = 275;

    bool Create(QWidget*, const QRect&, int) override
    {
        m_hasWindow = true;
        return true;
    }
    bool HasWindow() const override { return m_hasWindow; }
    uint32_t Open(const std::string& path, uint32_t playFlags) override
    {
        m_state &= ~kStateOpen;
        m_path = path;
        m_flags = playFlags;
        m_errorText.clear();
        opened.push_back(path);
        std::error_code ec;
        if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
            m_errorText = "The specified file was not found.";
            return kErrorFileNotFound;
        }
        m_state |= kStateOpen;
        return 0;
    }
    uint32_t OpenState() const override { return m_state; }
    uint32_t PlayFlags() const override { return m_flags; }
    std::string ErrorText() const override { return m_errorText; }
    const std::string& Path() const { return m_path; }

    std::vector<std::string> opened;

private:
    bool m_hasWindow = false;
    uint32_t m_state = 0;
    uint32_t m_flags = 0;
    std::string m_path;
    std::string m_errorText;
};
