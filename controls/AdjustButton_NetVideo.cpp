#include "controls/AdjustButton_NetVideo.h"

#include "platform/framework/FilePath.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

CAdjustButton_NetVideo::CAdjustButton_NetVideo(QWidget* parent) : QWidget(parent)
{
    hide();
}

CAdjustButton_NetVideo::~CAdjustButton_NetVideo() = default;

bool CAdjustButton_NetVideo::Create(QWidget* parent, const QImage* skin, int x, int y, int length, uint32_t initialPos,
                                    UINT id, const std::string& thumbPath, bool horizontal, const QString& tooltip,
                                    int skinOffsetX, int skinOffsetY)
{
    m_thumb.Free();
    m_palette.DeleteObject();
    if (!m_thumb.Load(QString::fromStdString(ResolvePathCaseInsensitive(thumbPath)), &m_palette, 0) ||
        m_thumb.IsEmpty()) {
        hide();
        return false;
    }

    auto* target = dynamic_cast<CMessageTarget*>(parent);
    m_parentTarget = target ? target->MessageRef() : CMessageTargetRef();
    m_id = id;
    m_horizontal = horizontal;

    const int w = m_thumb.GetWidth(), h = m_thumb.GetHeight();
    length = std::max(length, 0);
    const uint32_t p = initialPos & 0xFFFF;
    if (horizontal) {
        m_trackRect = QRect(x, y, length, h);
        int tx = static_cast<int>(p / 65535.0 * length) - w / 2;
        tx = std::min(tx, TrackWidth() - w);
        m_thumbX = std::max(tx, 0);
        m_thumbY = 0;
    } else {
        m_trackRect = QRect(x, y, w, length);
        m_thumbX = 0;
        PlaceThumb(p);
    }
    m_dragging = false;

    // The track is the skin under the slider, so the slider blends into the painted pane.
    const QRect inSkin = m_trackRect.translated(skinOffsetX, skinOffsetY);
    if (skin && !skin->isNull())
        m_track = skin->copy(inSkin).convertToFormat(QImage::Format_RGB32);
    else {
        m_track = QImage(m_trackRect.size(), QImage::Format_RGB32);
        m_track.fill(Qt::black);
    }
    m_buffer = QImage(m_trackRect.size(), QImage::Format_RGB32);

    if (parentWidget() != parent)
        setParent(parent);
    setGeometry(m_trackRect);
    setToolTip(tooltip);
    Redraw();
    show();
    return true;
}

QSize CAdjustButton_NetVideo::ThumbSize() const
{
    return QSize(m_thumb.GetWidth(), m_thumb.GetHeight());
}

void CAdjustButton_NetVideo::PlaceThumb(uint32_t pos)
{
    const int64_t p = pos & 0xFFFF;
    const int w = m_thumb.GetWidth(), h = m_thumb.GetHeight();
    if (m_horizontal) {
        int64_t x = int64_t(TrackWidth()) * p / 65535 - w / 2;
        x = std::min<int64_t>(x, TrackWidth() - w);
        m_thumbX = static_cast<int>(std::max<int64_t>(x, 0));
        m_thumbY = 0;
    } else {
        int64_t y = int64_t(TrackHeight() - h) - int64_t(TrackHeight()) * p / 65535;
        y = std::max<int64_t>(y, 0);
        y = std::min<int64_t>(y, TrackHeight() - h);
        m_thumbY = static_cast<int>(std::max<int64_t>(y, 0));
        m_thumbX = 0;
    }
}

void CAdjustButton_NetVideo::SetPos(uint32_t pos)
{
    PlaceThumb(pos);
    Redraw();
}

uint16_t CAdjustButton_NetVideo::GetPos() const
{
    const int w = m_thumb.GetWidth(), h = m_thumb.GetHeight();
    double v = 0;
    if (m_horizontal) {
        if (TrackWidth() <= w)
            return 0;
        v = m_thumbX * 65535.0 / (TrackWidth() - w);
    } else {
        // Over the thumb's travel, so that the top end reports the highest position as the
        // right end of a horizontal slider does.
        if (TrackHeight() <= h)
            return 0;
        v = (TrackHeight() - h - m_thumbY) * 65535.0 / (TrackHeight() - h);
    }
    return static_cast<uint16_t>(static_cast<uint32_t>(std::clamp(v, 0.0, 65535.0)) & 0xFFFF);
}

void CAdjustButton_NetVideo::Redraw()
{
    if (m_buffer.isNull())
        return;
    {
        QPainter p(&m_buffer);
        p.drawImage(0, 0, m_track);
        m_thumb.DrawTransparent(&p, QRect(m_thumbX, m_thumbY, m_thumb.GetWidth(), m_thumb.GetHeight()), &m_palette,
                                QRect());
    }
    update();
}

void CAdjustButton_NetVideo::paintEvent(QPaintEvent*)
{
    if (m_buffer.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, m_buffer);
}

void CAdjustButton_NetVideo::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_thumb.IsEmpty())
        return;
    const QPoint pt = event->position().toPoint();
    const QRect thumb(m_thumbX, m_thumbY, m_thumb.GetWidth(), m_thumb.GetHeight());
    if (!thumb.contains(pt))
        return;
    m_dragging = true;
    m_grabOffset = m_horizontal ? m_thumbX - pt.x() : m_thumbY - pt.y();
}

void CAdjustButton_NetVideo::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    const QPoint pt = event->position().toPoint();
    if (m_horizontal) {
        m_thumbX = std::max(pt.x() + m_grabOffset, 0);
        m_thumbX = std::max(std::min(m_thumbX, TrackWidth() - m_thumb.GetWidth()), 0);
        m_thumbY = 0;
    } else {
        m_thumbY = std::max(pt.y() + m_grabOffset, 0);
        m_thumbY = std::max(std::min(m_thumbY, TrackHeight() - m_thumb.GetHeight()), 0);
        m_thumbX = 0;
    }
    Redraw();
    Notify(SliderNotifyDragging);
}

void CAdjustButton_NetVideo::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    Notify(SliderNotifyDragEnded);
}

void CAdjustButton_NetVideo::Notify(UINT code)
{
    const WPARAM wParam = (code & 0xFFFF) | (WPARAM(GetPos()) << 16);
    m_parentTarget.PostMessage(WM_SLIDERNOTIFY, wParam, reinterpret_cast<LPARAM>(this));
}

void CAdjustButton_NetVideo::closeEvent(QCloseEvent* event)
{
    m_thumb.Free();
    m_buffer = QImage();
    m_track = QImage();
    QWidget::closeEvent(event);
}
