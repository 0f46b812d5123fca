#pragma once

#include "controls/AdjustButton_NetVideo.h"
#include "controls/GifImage.h"
#include "core/MediaServices.h"
#include "core/SkinButton.h"
#include "core/SkinSurface.h"
#include "platform/framework/MessageTarget.h"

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
class QComboBox;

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
class CSkinFormView : public QWidget, public CMessageTarget
{
    Q_OBJECT

public:
    static constexpr UINT kMicSliderId = 112;
    static constexpr UINT kSpeakerSliderId = 113;
    static constexpr UINT kClockTimerId = 1;
    static constexpr UINT kClockTimerMs = 1000;
    // Height the address box's rectangle is given for its drop-down list.
    static constexpr int kAddressDropHeight = 160;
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
    // The first button with the command; nothing when there is none.
    void SetButtonEnabled(uint32_t command, int state);
    void SetButtonCheck(uint32_t command, int checked);
    // The microphone slider now controls that recording line.
    void SelectRecordingLine(uint32_t sourceLine);
    // Starts the banner animation (nothing without frames or while it runs).
    void StartBanner();

    // Where commands go; none: the main frame.
    void SetCommandTarget(CMessageTarget* target) { m_commandTarget = target; }
    CMessageTarget* CommandTarget() const;

    UINT TemplateId() const { return m_templateId; }
    const SkinButtonArray& Buttons() const { return m_buttons; }
    SkinButton* FindButton(uint32_t command) const { return FindSkinButton(m_buttons, command); }
    // Index of the first enabled button holding the point, else -1.
    int HitTest(QPoint point) const { return HitTestSkinButtons(m_buttons, point.x(), point.y()); }
    int HotIndex() const { return m_hot; }
    // The tooltip text shown at a point of the pane, empty for none.
    QString ToolTipAt(QPoint point) const;

    // "00:00:00" before the classroom entry, else the time since it, wrapping after 24 hours.
    QString ClockText() const;
    static QString ClockText(uint32_t enterTick, uint32_t nowTick);
    // Milliseconds of the clock the classroom entry time is taken from.
    static uint32_t TickNow();

    SkinRect NameRect() const { return m_nameRect; }
    SkinRect ClassRect() const { return m_classRect; }
    SkinRect ClockRect() const { return m_clockRect; }
    SkinRect BannerRect() const { return m_bannerRect; }
    SkinRect AddressRect() const { return m_addressRect; }
    uint32_t TextColor() const { return m_textColor; } // 0x00BBGGRR
    QComboBox* AddressBox() const { return m_addressBox.get(); }
    CAdjustButton_NetVideo* MicSlider() const { return m_micSlider.get(); }
    CAdjustButton_NetVideo* SpeakerSlider() const { return m_speakerSlider.get(); }
    IMixerVolume* RecordingLevel() const { return m_recordingLevel.get(); }
    IMixerVolume* OutputLevel() const { return m_outputLevel.get(); }
    CGifImage& Banner() { return m_banner; }
    bool IsClockStarted() const { return m_clockStarted; }
    // What the pane shows.
    const QImage& Surface() const { return m_surface.Image(); }

    // The callback the recording level object calls (on the UI thread) when the mixer's volume
    // changed; pane is the CSkinFormView.
    static void OnMicLevelChanged(uint32_t level, uintptr_t pane);

protected:
    enum class Look { Cold, Hot };

    // Copies the rectangle's area of the hot or cold picture onto the pane at once.
    void DrawButton(const SkinRect& rect, Look look);
    // The work-mode radio group (whiteboard, courseware page, screen view); other ids do nothing.
    void SelectModeButton(uint32_t command);
    void EnableFullScreenButtons(int enable);
    void EnableBrowserButtons(int enable);
    void InvalidateRect(const SkinRect& rect);
    void InvalidateAll();
    void PostToTarget(uint32_t command);

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    void OnTimer(UINT id) override;

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    CClientEnv& m_env;

private:
    struct Tool
    {
        SkinRect rect;
        QString text;
    };

    void PaintPane(QPainter& p);
    void DrawTexts(QPainter& p);
    void DrawClock();
    void TrackHot(int index);
    void UpdateCursor(QPoint point);
    bool HandleEnterKey(QEvent* event);
    void DestroyAddressBox();
    void CreateSlider(std::unique_ptr<CAdjustButton_NetVideo>& slider, const std::string& file,
                      const std::string& section, const char* key, UINT id, bool speaker);
    void CreateMixerObjects();
    void MoveMicSlider(uint32_t level);
    std::string SkinFilePath(const std::string& name) const;

    UINT m_templateId;
    const QImage* m_hotPicture = nullptr;
    const QImage* m_coldPicture = nullptr;
    QRect m_origin;
    QFont m_textFont;
    SkinRect m_addressRect;
    std::unique_ptr<QComboBox> m_addressBox;
    QObject* m_addressEdit = nullptr; // the box's line edit, watched for Enter
    SkinButtonArray m_buttons;
    std::vector<Tool> m_tools;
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
    int m_hot = -1;
    std::string m_layoutDir;
    CMessageTarget* m_commandTarget = nullptr;
    CSkinSurface m_surface;
};
