#include "core/services/NullServices.h"

#include "core/services/ProgramRunner.h"

#include <filesystem>
#include <system_error>

// Without the media library there is no microphone, voice window or voice sender.
std::unique_ptr<IWaveRecord> CNullMediaServices::CreateWaveRecord()
{
    return nullptr;
}

std::unique_ptr<IVoiceWnd> CNullMediaServices::CreateVoiceWnd()
{
    return nullptr;
}

std::unique_ptr<IMCIWnd> CNullMediaServices::CreateMCIWnd()
{
    // Without the media subsystem there is no media player window: event sounds play nothing.
    return nullptr;
}

std::unique_ptr<IVoiceSender> CNullMediaServices::CreateVoiceSender()
{
    return nullptr;
}

// The screen engines, views and the broadcast window belong to the media subsystem alone.
std::unique_ptr<IScreenSender> CNullMediaServices::CreateScreenSender()
{
    return nullptr;
}

std::unique_ptr<IDlgCastScreen> CNullMediaServices::CreateDlgCastScreen()
{
    return nullptr;
}

std::unique_ptr<IDlgAudition> CNullMediaServices::CreateDlgAudition()
{
    return nullptr;
}

namespace {

// Without the media library there is no net movie window to make.
class CNoNetMovie : public IDlgNetMovie
{
public:
    bool HasWindow() const override { return false; }
    void OnNetMovieCommand(const uint8_t*, size_t) override {}
    void SetPacketSize(int) override {}
    void StopAndClose() override {}
    bool Create(QWidget*) override { return false; }
    void ShowWindow(bool) override {}
    void DestroyWindow() override {}
};

} // namespace

std::unique_ptr<IDlgNetMovie> CNullMediaServices::CreateDlgNetMovie()
{
    return std::make_unique<CNoNetMovie>();
}

std::unique_ptr<IScreenWnd> CNullMediaServices::CreateScreenWnd(QWidget*)
{
    return nullptr;
}

std::unique_ptr<IMixerVolume> CNullMediaServices::CreateInputVolume(uint32_t)
{
    return nullptr;
}

std::unique_ptr<IMixerVolume> CNullMediaServices::CreateWaveOutputVolume()
{
    return nullptr;
}

std::unique_ptr<ITalkWnd> CNullMediaServices::CreateTalkWnd(QWidget*, uint32_t, bool)
{
    return std::make_unique<CNullTalkWnd>();
}

bool CNullMediaServices::EnumerateSourceLines(const SourceLineCallback&, uintptr_t)
{
    return false;
}

std::unique_ptr<IZipArchive> CNullBoardServices::CreateZipArchive()
{
    return std::make_unique<CNullZipArchive>();
}

std::unique_ptr<ILumivarentaView> CNullBoardServices::CreateLumivarentaView(QWidget*)
{
    return nullptr;
}

// Without the classroom library the discussion pane stays an empty place.
std::unique_ptr<IForumView> CNullClassroomServices::CreateForumView(QWidget*)
{
    return nullptr;
}

std::unique_ptr<IDlgChat> CNullClassroomServices::CreateDlgChat()
{
    return std::make_unique<CNullDlgChat>();
}

std::unique_ptr<IDlgMessage> CNullClassroomServices::CreateDlgMessage()
{
    // The message system is the classroom library's: without it messages are dropped.
    return nullptr;
}

std::unique_ptr<IDlgChatRequest> CNullClassroomServices::CreateDlgChatRequest()
{
    return std::make_unique<CNullDlgChatRequest>();
}

std::unique_ptr<IDlgChatInvite> CNullClassroomServices::CreateDlgChatInvite()
{
    return std::make_unique<CNullDlgChatInvite>();
}

std::unique_ptr<IClassroomDialog> CNullClassroomServices::CreateDialog(ClassroomDialog)
{
    return std::make_unique<CNullClassroomDialog>();
}

std::unique_ptr<IProgramRunner> CNullClassroomServices::CreateProgramRunner()
{
    return nullptr;
}
