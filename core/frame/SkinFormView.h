#pragma once

#include "controls/AdjustButton_NetVideo.h"
#include "controls/GifImage.h"
#include "core/frame/SkinButtonPane.h"
#include "core/services/MediaServices.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CClientEnv;

// The base of the skinned panes (top, bottom and classroom panes). A pane has no controls of its
// own: it paints itself from the skin's cold picture (resting look) and hot picture (highlighted
// and pressed-in buttons) and lays on them, as one section of the skin layout tells, image buttons
// that post their command to the main frame, the own display name, the classroom name and a clock
// of the time spent in the classroom, an address box, a microphone and a speaker slider tied to
// the sound mixer, and an animated GIF banner.
//
// Buttons are enabled and checked by whoever owns the state (SetButtonEnabled, SetButtonCheck).
// Commands go, as WM_COMMAND posted with the command id, to the command target: the one given to
// SetCommandTarget, else the main frame. User-interface thread only; the banner's animation thread
// hands its frames to the pane, which paints them.
class CSkinFormView : public CSkinButtonPane
{
    Q_OBJECT

public:
    static constexpr UINT kMicSliderId = 112;
    static constexpr UINT kSpeakerSliderId = 113;
    static constexpr UINT kClockTimerId = 1;
    static constexpr UINT kClockTimerMs = 1000;
    // Each step of the banner's animation, posted by its thread with a GifAnimationFrame.
    static constexpr UINT WM_BANNERFRAME = WM_USER + 121;
    // Component type of a microphone source line.
    static constexpr uint32_t kMicrophoneComponent = 0x1003;

    // templateId: 161 top pane, 162 bottom pane, 132 classroom pane.
    CSkinFormView(CClientEnv& env, QWidget* parent, UINT templateId);
    ~CSkinFormView() override;

    // The pictures stay the caller's (the environment's skin) and must outlive the pane or be
    // replaced; origin's left and top place the pane inside them.
    void SetSkin(const QImage* hot, const QImage* cold, const QRect& origin);
    // Reads (or reads again) the pane's section of a skin layout file.
    virtual void LoadSkin(const std::string& section, const std::string& file);
    // The microphone slider now controls that recording line.
    void SelectRecordingLine(uint32_t sourceLine);
    // Starts the banner animation (nothing without frames or while it runs).
    void StartBanner();

    UINT TemplateId() const { return m_templateId; }

    // "00:00:00" before the classroom entry, else the time since it, wrapping after 24 hours;
    // nothing while the session is down.
    QString ClockText() const;
    // The classroom slot: the classroom's name, or while the session is down a notice saying so.
    QString ClassroomText() const;
    // Paints the name, classroom and clock texts again (the session or the classroom changed).
    void RefreshTexts() { InvalidateAll(); }
    static QString ClockText(uint32_t enterTick, uint32_t nowTick);
    // Milliseconds of the clock the classroom entry time is taken from.
    static uint32_t TickNow();

    SkinRect NameRect() const { return m_nameRect; }
    SkinRect ClassRect() const { return m_classRect; }
    SkinRect ClockRect() const { return m_clockRect; }
    SkinRect BannerRect() const { return m_bannerRect; }
    uint32_t TextColor() const { return m_textColor; } // 0x00BBGGRR
    CAdjustButton_NetVideo* MicSlider() const { return m_micSlider.get(); }
    CAdjustButton_NetVideo* SpeakerSlider() const { return m_speakerSlider.get(); }
    IMixerVolume* RecordingLevel() const { return m_recordingLevel.get(); }
    IMixerVolume* OutputLevel() const { return m_outputLevel.get(); }
    CGifImage& Banner() { return m_banner; }
    bool IsClockStarted() const { return m_clockStarted; }

    // The callback the recording level object calls (on the UI thread) when the mixer's volume
    // changed; pane is the CSkinFormView.
    static void OnMicLevelChanged(uint32_t level, uintptr_t pane);

protected:
    enum class Look { Cold, Hot };

    // Copies the rectangle's area of the hot or cold picture onto the pane at once.
    void DrawButton(const SkinRect& rect, Look look) { DrawPicture(rect, look == Look::Hot); }
    // The work-mode radio group (whiteboard, courseware page, screen view); other ids do nothing.
    void SelectModeButton(uint32_t command) { SelectWorkModeGroup(command); }
    void EnableFullScreenButtons(int enable) override;
    void EnableBrowserButtons(int enable) override;
    void InvalidateAll();

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    void OnTimer(UINT id) override;

    void PaintContent(QPainter& p) override;
    void OnButtonClicked(uint32_t command) override { SelectModeButton(command); }
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void DrawTexts(QPainter& p);
    void DrawClock();
    void UpdateCursor(QPoint point);
    void CreateSlider(std::unique_ptr<CAdjustButton_NetVideo>& slider, const std::string& file,
                      const std::string& section, const char* key, UINT id, bool speaker);
    void CreateMixerObjects();
    void MoveMicSlider(uint32_t level);
    std::string SkinFilePath(const std::string& name) const;

    UINT m_templateId;
    QFont m_textFont;
    SkinRect m_nameRect;
    SkinRect m_classRect;
    SkinRect m_clockRect;
    uint32_t m_textColor = 0;
    SkinRect m_micRect;
    SkinRect m_speakerRect;
    std::unique_ptr<CAdjustButton_NetVideo> m_micSlider;
    std::unique_ptr<CAdjustButton_NetVideo> m_speakerSlider;
    CGifImage m_banner;
    SkinRect m_bannerRect;
    bool m_bannerStarted = false;
    std::unique_ptr<IMixerVolume> m_recordingLevel;
    std::unique_ptr<IMixerVolume> m_outputLevel;
    bool m_clockStarted = false;
    std::string m_layoutDir;
};
