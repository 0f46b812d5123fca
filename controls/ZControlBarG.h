#pragma once

#include "controls/ZControlBar.h"
#include "platform/framework/MessageTarget.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>

// Posted to a caption bar by the window it hosts: the caption goes back to the word "Video".
constexpr UINT WM_RESETBARCAPTION = WM_USER + 106;

// A sizing control bar with a skinned caption: it hosts one child window that fills its client
// area, paints its caption strip and borders from a skin picture stretched to any bar size, writes
// the caption text into the strip and shows a voice level meter there.
//
// The skin values are the caller's (the skin layout's video-bar values); rectangles are QRects
// whose width and height are the skin's right - left and bottom - top. Colours are 0x00BBGGRR.
// Painting and the meter's state belong to the UI thread; ShowLevel may be called from any thread.
class CZControlBarG : public CZControlBar, public CMessageTarget
{
    Q_OBJECT

public:
    static constexpr UINT kLevelTimerId = 1;
    static constexpr UINT kLevelTimerMs = 3000;

    CZControlBarG();
    ~CZControlBarG() override;

    // The child window hosted in the client area and its id; called before Create. The child stays
    // the caller's object.
    void SetChild(QWidget* child, UINT id, bool gripper, bool dragFromClient);
    // A null picture keeps the previous border sizes and shows no caption text and no meter.
    void SetCaptionSkin(const QImage& skin, const QRect& inner, int topStretchX, int bottomStretchX);
    void SetCaptionTextStyle(const QRect& level, int fontSize, uint32_t colour);
    void SetCaption(const QString& text);
    QString GetCaption() const { return m_strCaption; }
    // One voice level sample (-32768 to 32767); every fifth call shows it in the meter.
    void ShowLevel(int sample);
    // The meter timer's tick: a meter that showed nothing during the last period is cleared.
    void DecayLevel();

    virtual bool HasGripper() const;

    // Translation of the bar's own words ("Video"), set once at start-up; none leaves them English.
    using TextLookup = QString (*)(const char* text);
    static void SetTextLookup(TextLookup lookup);

    UINT GetChildId() const { return m_nChildId; }
    int GetLevelCalls() const { return m_nLevelCalls; }
    bool IsLevelShown() const { return m_bLevelShown; }
    bool IsTimerStarted() const { return m_bTimerStarted; }
    // The meter rectangle in window coordinates, anchored to the right-hand part of the skin.
    QRect MeterRect() const;
    // Width of the level bar shown in the meter; -1 while the meter shows nothing.
    int GetMeterWidth() const { return m_nMeterWidth; }

protected:
    void PaintCaption(QPainter& dc, const QRect& client) override;
    QRect CalcClientArea(const QRect& window, UINT dockSideId) const override;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    void OnTimer(UINT id) override;

private:
    bool HasSkin() const { return !m_skin.isNull(); }
    void PaintSkin(QPainter& dc);
    void PaintMeter(QPainter& dc);

    UINT m_nChildId = 0;
    bool m_bGripper = true;
    QFont m_lfCaption;
    int m_nCaptionFontSize = 12;
    uint32_t m_crCaptionText = 0x00FF0000;
    QRect m_rcLevel;
    QRect m_rcSkinInner{0, 0, 0, 0};
    int m_nLevelCalls = 0;
    bool m_bLevelShown = false;
    bool m_bTimerStarted = false;
    QImage m_skin; // shares the caller's picture
    int m_nSkinTop = 5;
    int m_nSkinLeft = 5;
    int m_nSkinRight = 5;
    int m_nSkinBottom = 5;
    int m_nTopStretchX = 0;
    int m_nBottomStretchX = 0;
    QString m_strCaption;
    int m_nGripperWidth = 4;
    int m_nMeterWidth = -1;

    static std::atomic<TextLookup> s_lookup;
};
