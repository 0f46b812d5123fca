#pragma once

#include "core/services/MediaServices.h"

#include <QPointer>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>

class QObject;
class QWidget;
class CMciVideoWindow;
namespace mci {
class CMciPlayer;
}

// The media player window: plays one file at a time (wave audio, MIDI through a software
// synthesiser, AVI, MPEG, video-CD files and MP3), once or again each time it ends. Its window is a
// child of the main frame; video files are drawn into it. The client plays its event sounds here.
//
// The window belongs to its Qt parent, which may delete it first (the frame goes before the
// environment that holds this object); this object only borrows it, and destroys it on Close or
// when it had no parent.
//
// UI thread only; the player's end and picture notices reach it through queued calls to the
// notifier, which outlives the player's threads.
class CMCIWnd : public IMCIWnd
{
public:
    // State bit while the file plays (kStateOpen while a device is open).
    static constexpr uint32_t kStatePlaying = 0x4;
    static constexpr uint32_t kPlayRepeat = 0x2;
    // Length and positions of Play() are in the device's time format; this "to" means the end.
    static constexpr uint32_t kToEnd = 0xFFFFFFFFu;

    enum Device : int {
        DeviceNone = -1,
        DeviceWave = 0,
        DeviceMidi = 1,
        DeviceAvi = 2,
        DeviceMpeg = 3,
        DeviceMp3 = 4,
    };

    CMCIWnd();
    ~CMCIWnd() override;
    CMCIWnd(const CMCIWnd&) = delete;
    CMCIWnd& operator=(const CMCIWnd&) = delete;

    // ---- IMCIWnd ----
    bool Create(QWidget* parent, const QRect& rect, int id) override;
    bool HasWindow() const override;
    // Closes the open file, opens path and, with flag 1 or 2, plays it. 0 on success (also for a
    // path of no known type, which only closes); else the device's error code with its text.
    uint32_t Open(const std::string& path, uint32_t playFlags) override;
    uint32_t OpenState() const override { return m_state; }
    uint32_t PlayFlags() const override { return m_flags; }
    std::string ErrorText() const override { return m_errorText; }

    // Plays from..to in the device's time format (milliseconds; frames for AVI and MPEG); to =
    // kToEnd plays to the end. False unless a device is open.
    bool Play(uint32_t from, uint32_t to);
    // Destroys the window and closes the device.
    void Close();
    bool IsOpen() const { return (m_state & kStateOpen) != 0; }
    bool IsPlaying() const { return (m_state & kStatePlaying) != 0; }

    // The device for a path: the lower-cased path is searched for each type's text in turn.
    static int DeviceIndexOf(const std::string& path);
    // "waveaudio", "sequencer", "avivideo", "mpegvideo"; empty for none.
    static const char* DeviceType(int device);
    static bool HasVideoWindow(int device) { return device == DeviceAvi || device == DeviceMpeg; }

    int DeviceIndex() const { return m_device; }
    const std::string& FileName() const { return m_fileName; }
    int ControlId() const { return m_controlId; }
    QRect Rect() const { return m_rect; }
    uint32_t Length() const { return m_length; }
    QWidget* Window() const;
    // Plays that reached their end since the last Open.
    uint32_t CompletedPlays() const { return m_completedPlays; }
    // Where the sound of the open file goes ("pulsesink" or "fakesink").
    std::string AudioSinkName() const;

    // A play ended (successful: at its end).
    void OnMciNotify(bool successful);
    // The window's size changed: video is drawn over the whole of it.
    void OnSize();

private:
    void CloseDevice();
    uint64_t ToNs(uint32_t position) const;

    void DestroyWindow();

    std::unique_ptr<QObject> m_notifier; // queued notices die with it
    QPointer<CMciVideoWindow> m_window;
    std::unique_ptr<mci::CMciPlayer> m_player;
    QWidget* m_notifyWindow = nullptr;
    std::string m_fileName;
    int m_controlId = -1;
    QRect m_rect;
    uint32_t m_flags = 0;
    int m_device = DeviceNone;
    uint32_t m_state = 0;
    uint32_t m_length = 0;
    std::string m_errorText;
    uint32_t m_completedPlays = 0;
    uint32_t m_generation = 0; // notices of an earlier file are dropped
};
