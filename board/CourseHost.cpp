#include "board/CourseHost.h"

#include "core/services/BoardServices.h"
#include "core/services/ClassroomServices.h"
#include "core/services/FrameCommands.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "platform/desktop/MessageBox.h"

#include <QFileDialog>

namespace {

constexpr UINT kCmdFind = 32861;
constexpr UINT kCmdStopPlayback = 32812;

QString Filters(const std::string& filter)
{
    QStringList list;
    for (const std::string& f : NameFiltersOf(filter))
        list << QString::fromStdString(f);
    return list.join(QStringLiteral(";;"));
}

std::string RunFileDialog(QWidget* parent, const std::string& folder, const std::string& filter,
                          const std::string& defaultExt, bool save)
{
    QFileDialog dialog(parent, QString(), QString::fromStdString(folder), Filters(filter));
    dialog.setObjectName(save ? QStringLiteral("SaveCourseFile") : QStringLiteral("OpenCourseFile"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    std::string ext = defaultExt;
    if (ext.rfind("*.", 0) == 0)
        ext = ext.substr(2);
    if (!ext.empty() && ext.find_first_of("*;") == std::string::npos)
        dialog.setDefaultSuffix(QString::fromStdString(ext));
    if (RunModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first().toStdString();
}

class CClientCourseHost : public ICourseHost
{
public:
    bool IsPageViewVisible() override { return FrameServices().IsDisplayVisible(WorkDisplay::Courseware); }
    void ShowCourseware() override { FrameServices().SendCommand(ID_COURSEWARE_MODE); }
    void NavigateCourse(const std::string& address) override
    {
        if (ILumivarentaView* view = FrameServices().MainView())
            if (IVExplorer* explorer = view->Explorer())
                explorer->NavigateFile(address, std::string());
    }
    void PostFind() override { FrameServices().PostCommand(kCmdFind); }
    void PlayLesson(const std::string& path) override
    {
        FrameServices().SendCommand(kCmdStopPlayback);
        BoardServices().StartCoursePlay(path);
    }
    bool IsSendingFile() override { return ClassroomServices().IsSendingFile(); }
    bool SendCourseFile(uint8_t kind, const std::string& path, std::string& remoteName) override
    {
        return ClassroomServices().SendCourseFile(kind, path, remoteName);
    }
    void SendSession(const std::vector<uint8_t>& bytes) override
    {
        g_netLink.m_sessionLink.Send(bytes.data(), int(bytes.size()), 1);
    }
    std::string ChooseOpenFile(QWidget* parent, const std::string& folder, const std::string& filter,
                               const std::string& defaultExt) override
    {
        return RunFileDialog(parent, folder, filter, defaultExt, false);
    }
    std::string ChooseSaveFile(QWidget* parent, const std::string& folder, const std::string& filter,
                               const std::string& defaultExt) override
    {
        return RunFileDialog(parent, folder, filter, defaultExt, true);
    }
};

} // namespace

std::unique_ptr<ICourseHost> MakeClientCourseHost()
{
    return std::make_unique<CClientCourseHost>();
}

std::vector<std::string> NameFiltersOf(const std::string& filter)
{
    // Pairs of a text and its patterns; the text shows, Qt takes the patterns from the brackets.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < filter.size()) {
        const size_t bar = filter.find('|', start);
        const std::string part = filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        parts.push_back(part);
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::vector<std::string> out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty())
            break;
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';')
                c = ' ';
        // "Doc files (*.doc,*.ppt)" shows its own patterns; Qt reads those in the last brackets.
        std::string text = parts[i];
        const size_t open = text.rfind('(');
        if (open != std::string::npos)
            text = text.substr(0, open);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out.push_back(text + " (" + patterns + ")");
    }
    return out;
}
