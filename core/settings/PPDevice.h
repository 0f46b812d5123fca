#pragma once

#include "core/settings/SettingsPage.h"

#include <memory>

namespace Ui {
class PPDevice;
}

// "Multimedia device": the video capture driver, the playback and recording devices, and the
// video source and format dialogs of the media subsystem.
class CPPDevice : public CSettingsPage
{
    Q_OBJECT

public:
    CPPDevice(CClientEnv& env, QWidget* parent);
    ~CPPDevice() override;

    const char* Caption() const override { return "Multimedia device"; }
    Ui::PPDevice& Controls() { return *m_ui; }

    // Take the values, then run the media subsystem's video setting dialog for the driver's source
    // or format dialog.
    void OnVideoSource();
    void OnVideoFormat();

protected:
    void OnInitDialog() override;

private:
    void RunVideoSetting(bool source);

    std::unique_ptr<Ui::PPDevice> m_ui;
};
