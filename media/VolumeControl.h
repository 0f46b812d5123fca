#pragma once

#include <memory>

class QWidget;

// Opens the system's volume controls: the playback controls, or with recording the recording
// controls. The desktop's mixer program is started when it is installed (pavucontrol, on its output
// or input devices page); otherwise the user is told that none is there.
class IVolumeControlLauncher
{
public:
    virtual ~IVolumeControlLauncher() = default;
    // False when no volume control program could be started.
    virtual bool Open(bool recording) = 0;
};

class CPavucontrolLauncher : public IVolumeControlLauncher
{
public:
    bool Open(bool recording) override;
};

// The launcher in use; tests replace it (null restores the default).
IVolumeControlLauncher& VolumeControlLauncher();
void SetVolumeControlLauncher(std::unique_ptr<IVolumeControlLauncher> launcher);

// Opens the controls, or tells the user (owner of the box) that there are none.
void OpenVolumeControl(bool recording, QWidget* owner);
