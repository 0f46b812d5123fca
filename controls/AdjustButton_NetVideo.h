#pragma once

#include "controls/Dib.h"
#include "platform/framework/MessageTarget.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

// Posted by the skinned slider to its parent: wParam low word the code, high word the position
// (0 to 65535); lParam the slider (the CAdjustButton_NetVideo pointer).
constexpr UINT WM_SLIDERNOTIFY = WM_USER + 101;
// Codes of WM_SLIDERNOTIFY.
constexpr UINT SliderNotifyDragging = 5;
constexpr UINT SliderNotifyDragEnded = 8;

// A slider drawn from pictures: the track is a copy of the piece of the parent's skin picture
// under the slider, the thumb a picture file drawn with its bottom-left colour transparent. The
// position is 16 bits; drags are reported to the parent (a CMessageTarget) with WM_SLIDERNOTIFY.
// User-interface thread only.
class CAdjustButton_NetVideo : public QWidget
{
    Q_OBJECT

public:
    static constexpr uint32_t kMaxPos = 65535;

    // Constructed empty: no window shown, no pictures, until Create.
    explicit CAdjustButton_NetVideo(QWidget* parent = nullptr);
    ~CAdjustButton_NetVideo() override;

    // skin: the picture the track is cut from (the parent's skin), with (x, y) the slider's top-left
    // in the parent's client coordinates and (skinOffsetX, skinOffsetY) added to reach the picture's
    // coordinates. length is the track's extent along the slider; only the low 16 bits of
    // initialPos count. False, and no window, when the thumb picture cannot be loaded. May be
    // called again: it reloads the thumb, cuts the track again and replaces the tooltip.
    bool Create(QWidget* parent, const QImage* skin, int x, int y, int length, uint32_t initialPos, UINT id,
                const std::string& thumbPath, bool horizontal, const QString& tooltip, int skinOffsetX,
                int skinOffsetY);

    // Moves the thumb to the low 16 bits of pos and redraws; sends no notification.
    void SetPos(uint32_t pos);
    uint16_t GetPos() const;

    UINT GetControlId() const { return m_id; }
    bool IsHorizontal() const { return m_horizontal; }
    bool IsDragging() const { return m_dragging; }
    // The thumb's top-left corner in the slider's client coordinates.
    QPoint ThumbPos() const { return QPoint(m_thumbX, m_thumbY); }
    QSize ThumbSize() const;
    // The track rectangle in the parent's client coordinates (also the slider's geometry).
    QRect TrackRect() const { return m_trackRect; }
    // What the slider shows: the track with the thumb on it.
    const QImage& Buffer() const { return m_buffer; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int TrackWidth() const { return m_trackRect.width(); }
    int TrackHeight() const { return m_trackRect.height(); }
    void PlaceThumb(uint32_t pos);
    void Redraw();
    void Notify(UINT code);

    CMessageTargetRef m_parentTarget;
    CDIB m_thumb;
    CPalette m_palette;
    QImage m_track;
    QImage m_buffer;
    QRect m_trackRect;
    int m_thumbX = 0;
    int m_thumbY = 0;
    UINT m_id = 0;
    bool m_horizontal = true;
    int m_grabOffset = 0;
    bool m_dragging = false;
};
