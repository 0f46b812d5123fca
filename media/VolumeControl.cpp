#include "media/VolumeControl.h"

#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

std::unique_ptr<IVolumeControlLauncher> s_launcher;

} // namespace

bool CPavucontrolLauncher::Open(bool recording)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
    if (program.isEmpty())
        return false;
    // Page 3 lists the output devices, page 4 the input devices.
    return QProcess::startDetached(program, {recording ? QStringLiteral("--tab=4") : QStringLiteral("--tab=3")});
}

IVolumeControlLauncher& VolumeControlLauncher()
{
    if (!s_launcher)
        s_launcher = std::make_unique<CPavucontrolLauncher>();
    return *s_launcher;
}

void SetVolumeControlLauncher(std::unique_ptr<IVolumeControlLauncher> launcher)
{
    s_launcher = std::move(launcher);
}

void OpenVolumeControl(bool recording, QWidget* owner)
{
    if (VolumeControlLauncher().Open(recording))
        return;
    LangMessageBox(owner, "No volume control program is installed (pavucontrol)!", "Information",
                   MB_OK | MB_ICONINFORMATION);
}
