#include "controls/ZControlBarG.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace {

// A level sample handed over from a thread other than the bar's; lParam is the sample.
constexpr UINT kMsgShowLevel = WM_USER + 0x7A01;
// Column of the skin that is stretched to widen the top and bottom strips.
constexpr int kStretchColumn = 5;
// Level counts restart here so the count never overflows; a multiple of 5 keeps the rhythm.
constexpr int kLevelCallsWrap = 1'000'000'000;

QColor FromColorRef(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QString NoLookup(const char* text)
{
    return QString::fromUtf8(text);
}

bool IsDockedSide(UINT side)
{
    return side >= kDockBarTop && side <= kDockBarBottom;
}

// Copies source to target, stretched when the sizes differ; empty pieces draw nothing.
void Blit(QPainter& dc, const QRect& target, const QImage& skin, const QRect& source)
{
    if (target.width() <= 0 || target.height() <= 0 || source.width() <= 0 || source.height() <= 0)
        return;
    dc.drawImage(target, skin, source);
}

} // namespace

std::atomic<CZControlBarG::TextLookup> CZControlBarG::s_lookup{&NoLookup};

void CZControlBarG::SetTextLookup(TextLookup lookup)
{
    s_lookup.store(lookup ? lookup : &NoLookup);
}

CZControlBarG::CZControlBarG()
{
    m_lfCaption.setFamilies(
        {QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    m_lfCaption.setPixelSize(m_nCaptionFontSize);
    m_lfCaption.setWeight(QFont::Normal);
    m_strCaption = s_lookup.load()("Video");
}

CZControlBarG::~CZControlBarG() = default;

void CZControlBarG::SetChild(QWidget* child, UINT id, bool gripper, bool dragFromClient)
{
    m_nChildId = id;
    m_bGripper = gripper;
    m_bDragFromClient = dragFromClient;
    SetHostedChild(child);
}

void CZControlBarG::SetCaptionSkin(const QImage& skin, const QRect& inner, int topStretchX, int bottomStretchX)
{
    m_skin = skin;
    m_rcSkinInner = inner;
    m_nTopStretchX = topStretchX;
    m_nBottomStretchX = bottomStretchX;
    if (!skin.isNull()) {
        m_nSkinLeft = inner.x();
        m_nSkinTop = inner.y();
        m_nSkinRight = skin.width() - (inner.x() + inner.width());
        m_nSkinBottom = skin.height() - (inner.y() + inner.height());
    }
    UpdateClientArea();
}

void CZControlBarG::SetCaptionTextStyle(const QRect& level, int fontSize, uint32_t colour)
{
    m_rcLevel = level;
    m_nCaptionFontSize = fontSize;
    if (fontSize != 0)
        m_lfCaption.setPixelSize(std::abs(fontSize));
    m_crCaptionText = colour;
    RepaintNonClient();
}

void CZControlBarG::SetCaption(const QString& text)
{
    m_strCaption = text;
    RepaintNonClient();
}

bool CZControlBarG::HasGripper() const
{
    return m_bGripper && !IsFloating();
}

QRect CZControlBarG::MeterRect() const
{
    return m_rcLevel.translated(WindowRect().width() - m_skin.width(), 0);
}

void CZControlBarG::ShowLevel(int sample)
{
    // Samples come from the voice capture too; the meter is the UI thread's.
    if (!IsOwnerThread()) {
        PostMessage(kMsgShowLevel, 0, LPARAM(sample));
        return;
    }
    if (++m_nLevelCalls >= kLevelCallsWrap)
        m_nLevelCalls = 0;
    if (m_nLevelCalls % 5 != 0 || !HasSkin())
        return;
    const int width = m_rcLevel.width();
    const int level = std::clamp(sample, -32768, 32767);
    m_nMeterWidth = std::clamp(int(std::abs(level) * width / 32767.0), 0, std::max(0, width));
    m_bLevelShown = true;
    RepaintNonClient();
}

void CZControlBarG::DecayLevel()
{
    if (!m_bLevelShown) {
        m_nMeterWidth = HasSkin() ? 0 : -1;
        m_nLevelCalls = 0;
        RepaintNonClient();
    }
    m_bLevelShown = false;
}

LRESULT CZControlBarG::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    switch (msg) {
    case WM_RESETBARCAPTION:
        SetCaption(s_lookup.load()("Video"));
        return 0;
    case kMsgShowLevel:
        ShowLevel(int(lParam));
        return 0;
    default:
        return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
    }
}

void CZControlBarG::OnTimer(UINT id)
{
    if (id == kLevelTimerId)
        DecayLevel();
}

QRect CZControlBarG::CalcClientArea(const QRect& window, UINT dockSideId) const
{
    QRect rect = CZControlBar::CalcClientArea(window, dockSideId);
    if (HasSkin()) {
        rect.adjust(m_nSkinLeft - 5, m_nSkinTop - 5, -(m_nSkinRight - 5), -(m_nSkinBottom - 5));
        return rect;
    }
    if (HasGripper() && IsDockedSide(dockSideId)) {
        if (dockSideId == kDockBarTop || dockSideId == kDockBarBottom)
            rect.adjust(m_nGripperWidth, 0, 0, 0);
        else
            rect.adjust(0, m_nGripperWidth, 0, 0);
    }
    return rect;
}

void CZControlBarG::PaintCaption(QPainter& dc, const QRect& client)
{
    if (!m_bTimerStarted) {
        m_bTimerStarted = true;
        SetTimer(kLevelTimerId, kLevelTimerMs);
    }
    if (HasSkin()) {
        PaintSkin(dc);
        dc.save();
        dc.setFont(m_lfCaption);
        dc.setPen(FromColorRef(m_crCaptionText));
        const int y = (m_nSkinTop - std::abs(m_nCaptionFontSize)) / 2;
        const QRect window = WindowRect();
        dc.drawText(QRect(20, y, std::max(0, window.width() - 20), std::max(1, window.height())),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_strCaption);
        dc.restore();
        PaintMeter(dc);
        return;
    }
    if (!HasGripper())
        return;
    QRect grip = client.adjusted(1, 1, -1, -1);
    if (IsHorzDocked())
        grip = QRect(grip.x() - (m_nGripperWidth + 2), grip.y(), 3, grip.height());
    else
        grip = QRect(grip.x(), grip.y() - (m_nGripperWidth + 2), grip.width(), 3);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    dc.fillRect(grip.x(), grip.y(), grip.width(), 1, light);
    dc.fillRect(grip.x(), grip.y(), 1, grip.height(), light);
    dc.fillRect(grip.x(), grip.y() + grip.height() - 1, grip.width(), 1, dark);
    dc.fillRect(grip.x() + grip.width() - 1, grip.y(), 1, grip.height(), dark);
}

// The skin keeps its corners and right-hand parts as they are and stretches one column of the top
// and bottom strips and the side borders to the bar's size. When the bar is narrower than the skin
// the stretched column vanishes and the right-hand part, drawn last, covers the left one.
void CZControlBarG::PaintSkin(QPainter& dc)
{
    const QRect window = WindowRect();
    const int W = window.width();
    const int H = window.height();
    const int bw = m_skin.width();
    const int bh = m_skin.height();
    const QRect& I = m_rcSkinInner;
    const int iTop = I.y();
    const int iLeft = I.x();
    const int iRight = I.x() + I.width();
    const int iBottom = I.y() + I.height();
    const int xt = m_nTopStretchX;
    const int xb = m_nBottomStretchX;
    const int Bb = bh - iBottom;
    const int Rb = m_nSkinRight;
    const int widen = W - bw;

    Blit(dc, QRect(0, 0, xt, iTop), m_skin, QRect(0, 0, xt, iTop));
    Blit(dc, QRect(xt, 0, widen + kStretchColumn, iTop), m_skin, QRect(xt, 0, kStretchColumn, iTop));
    Blit(dc, QRect(xt + widen + kStretchColumn, 0, bw - xt - kStretchColumn, iTop), m_skin,
         QRect(xt + kStretchColumn, 0, bw - xt - kStretchColumn, iTop));

    Blit(dc, QRect(0, iTop, iLeft, H - bh + I.height()), m_skin, QRect(0, iTop, iLeft, I.height()));
    Blit(dc, QRect(W - Rb, iTop, Rb, H - bh + I.height()), m_skin, QRect(iRight, iTop, Rb, I.height()));

    const int yDst = H - Bb;
    const int ySrc = bh - Bb;
    Blit(dc, QRect(0, yDst, xb, Bb), m_skin, QRect(0, ySrc, xb, Bb));
    Blit(dc, QRect(xb, yDst, widen + kStretchColumn, Bb), m_skin, QRect(xb, ySrc, kStretchColumn, Bb));
    Blit(dc, QRect(xb + widen + kStretchColumn, yDst, bw - xb - kStretchColumn, Bb), m_skin,
         QRect(xb + kStretchColumn, ySrc, bw - xb - kStretchColumn, Bb));
}

void CZControlBarG::PaintMeter(QPainter& dc)
{
    if (m_nMeterWidth < 0)
        return;
    const QRect meter = MeterRect();
    Blit(dc, meter, m_skin, m_rcLevel);
    if (m_nMeterWidth > 0)
        dc.fillRect(QRect(meter.x(), meter.y(), m_nMeterWidth, meter.height()), QColor(0, 255, 0));
}
