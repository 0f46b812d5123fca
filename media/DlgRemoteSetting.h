#pragma once

#include "core/settings/ClassSettings.h"

#include <QDialog>

#include <cstdint>

class CClientEnv;
class QComboBox;
class QLabel;
class QSlider;

// The values the remote-setting dialog exchanges with its controls.
struct RemoteSettingValues
{
    int videoQuality = 0;
    int videoFps = 0;
    int videoCompressor = 0;
    int voiceCompressor = 0;
    int screenCompression = 0;
    int screenQuality = 0;
    int screenFps = 0;
    int videoWidth = 0;
    int videoHeight = 0;
    int videoBandwidth = 0;  // kbit/s, 0 = no limit
    int screenBandwidth = 0; // kbit/s

    SettingsBlock ToBlock() const;
};

// The video size item of a width (160, 176, 320, 352, 640; any other gives item 1), and back.
int VideoSizeIndex(int width);
void VideoSizeOfIndex(int index, int& width, int& height);

// "Remote setting": video, voice and screen compression values for chosen students, started from
// the teacher's own settings. It changes none of the teacher's own settings.
class CDlgRemoteSetting : public QDialog
{
    Q_OBJECT

public:
    CDlgRemoteSetting(const CClientEnv& env, QWidget* parent);

    const RemoteSettingValues& Values() const { return m_values; }
    QComboBox* Combo(int id) const;
    QSlider* Slider(int id) const;
    QLabel* Text(int id) const;

    void accept() override;

private:
    void Init(const CClientEnv& env);

    RemoteSettingValues m_values;
};
