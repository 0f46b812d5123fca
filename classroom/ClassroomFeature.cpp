#include "classroom/ClassroomFeature.h"

#include "classroom/ClassroomMessages.h"
#include "classroom/DlgSendFile.h"
#include "classroom/FileDistribution.h"
#include "core/MainFrame.h"
#include "core/NullServices.h"
#include "core/ServiceRegistry.h"

#include <memory>

namespace {

// What this library implements so far; everything else still answers as the core's stand-in.
class CClassroomServices : public CNullClassroomServices
{
public:
    // ---- dialogs of the main frame ----
    std::unique_ptr<IClassroomDialog> CreateDialog(ClassroomDialog which) override
    {
        if (which == ClassroomDialog::SendFile) {
            auto dialog = std::make_unique<CDlgSendFile>();
            Distribution().SetSendDialog(dialog.get());
            return dialog;
        }
        return CNullClassroomServices::CreateDialog(which);
    }

    // ---- file distribution ----
    void OnFileDistribution(uint8_t subCode, const uint8_t* data, size_t len) override
    {
        Distribution().SetParentWindow(g_pMainFrame);
        Distribution().OnFileDistribution(subCode, std::span<const uint8_t>(data, data ? len : 0));
    }
    void ResetReceiveDialogs() override
    {
        if (m_distribution)
            m_distribution->ResetReceiveDialogs();
    }

    // ---- frame commands and messages ----
    bool OnFrameCommand(unsigned id) override
    {
        switch (id) {
        case ID_SEND_FILE:
            Distribution().SetParentWindow(g_pMainFrame);
            Distribution().OnSendFile();
            return true;
        default:
            return false;
        }
    }
    bool OnFrameMessage(unsigned, uintptr_t, intptr_t) override { return false; }

private:
    // Made on first use, on the UI thread.
    CFileDistribution& Distribution()
    {
        if (!m_distribution)
            m_distribution = std::make_unique<CFileDistribution>();
        return *m_distribution;
    }

    std::unique_ptr<CFileDistribution> m_distribution;
};

} // namespace

void RegisterClassroomFeature()
{
    RegisterClassroomServices(std::make_unique<CClassroomServices>());
}
