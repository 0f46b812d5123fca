#include "board/DrawText.h"

#include "board/DrawPainting.h"
#include "platform/framework/ByteStream.h"

#include <QPainter>

#include <cstdlib>

CDrawText::CDrawText() : CDrawObj(kShapeText) {}

CDrawText::~CDrawText() = default;

void CDrawText::Setup(const DrawStyleBlock& block)
{
    CDrawObj::Setup(block);
    m_logFont = block.style.font;
    m_fontMade = false;
}

void CDrawText::SetStyle(const DrawStyle& style)
{
    CDrawObj::SetStyle(style);
    m_logFont = style.font;
    m_fontMade = false;
}

const QFont& CDrawText::QtFont()
{
    if (!m_fontMade) {
        m_font = FontFromLogFont(m_logFont);
        m_fontMade = true;
    }
    return m_font;
}

int CDrawText::LineHeight() const
{
    return int(std::min<int64_t>(std::llabs(int64_t(m_logFont.lfHeight)), 0xFFFF));
}

int CDrawText::LButtonDown(CDrawDC*, uint32_t, QPoint point)
{
    if (m_flags & kDrawCreating) {
        // The box does not follow the mouse: the text sizes it.
        const int h = LineHeight();
        AddPoint(point.x(), point.y());
        AddPoint(point.x() + h + 50, point.y() + h);
    } else if ((m_flags & kDrawDragging) && !(m_flags & kDrawEditing)) {
        m_last = point;
        m_grabbed = -1;
    }
    return 1;
}

int CDrawText::MouseMove(CDrawDC*, uint32_t, QPoint point)
{
    if ((m_flags & kDrawDragging) && !(m_flags & kDrawCreating))
        MoveBy(point.x(), point.y());
    return 1;
}

int CDrawText::LButtonUp(CDrawDC* dc, uint32_t, QPoint)
{
    if (m_flags & kDrawCreating) {
        // A new text travels when its editing ends, not now.
        m_flags &= ~kDrawCreating;
        m_flags |= kDrawEditing;
        if (m_owner)
            m_owner->ReleaseCapture();
        OpenEdit(dc);
        return 1;
    }
    if (m_flags & kDrawDragging) {
        m_flags &= ~kDrawDragging;
        return 0;
    }
    return 1;
}

void CDrawText::OpenEdit(CDrawDC* dc)
{
    if (PointCount() < 2)
        return;
    QPoint a = Point(0);
    QPoint b = Point(1);
    if (dc) {
        a = dc->LogicalToDevice(a);
        b = dc->LogicalToDevice(b);
    }
    const QRect box(a, QSize(b.x() - a.x(), b.y() - a.y()));
    IDrawOwner* owner = m_owner;
    m_edit.Create(owner ? owner->Window() : nullptr, box, QtFont(), LineHeight(), true, [owner] {
        if (owner)
            owner->InvalidateBoard();
    });
    m_edit.Focus();
}

int CDrawText::LButtonDblClk(CDrawDC* dc, uint32_t, QPoint)
{
    if (m_flags & kDrawEditing)
        return 1;
    OpenEdit(dc);
    m_flags |= kDrawEditing;
    return 1;
}

int CDrawText::EndEdit()
{
    if (m_flags & kDrawEditing) {
        m_edit.Destroy();
        if (PointCount() >= 2) {
            const QPoint a = Point(0);
            const QRect r = m_edit.FinalRect();
            SetPoint(1, a.x() + r.width(), a.y() + r.height());
        }
        m_flags &= ~(kDrawDragging | kDrawSelected);
        return 0;
    }
    m_edit.Destroy();
    return 1;
}

void CDrawText::ApplyFont()
{
    if (m_flags & kDrawEditing) {
        m_edit.SetTextFont(QtFont(), LineHeight());
        m_edit.Focus();
        return;
    }
    LButtonDblClk(nullptr, 0, QPoint());
    EndEdit();
    m_flags = 0;
}

int CDrawText::SetText(CDrawDC* dc, const std::string& text, int x, int y)
{
    // The first 1000 characters, never cut inside one.
    size_t cut = 0;
    size_t chars = 0;
    while (cut < text.size() && chars < kMaxPastedLength) {
        ++cut;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            ++cut;
        ++chars;
    }
    std::string s;
    s.reserve(cut);
    for (size_t i = 0; i < cut; ++i) {
        if (text[i] == '\t')
            s += "    ";
        else
            s += text[i];
    }
    m_edit.SetText(s);
    ClearPoints();
    AddPoint(x, y);
    AddPoint(x + 100, y + 30);
    LButtonDblClk(dc, 0, QPoint(x, y));
    return EndEdit();
}

uint32_t CDrawText::Pack(ByteWriter& out)
{
    const size_t start = out.Size();
    WriteClosedHead(out);
    m_logFont.Write(out);
    WritePoints(out);
    const std::string& text = m_edit.Text();
    // The text ends at its first zero byte, as the receiver reads it.
    out.Bytes(text.data(), std::min(text.size(), text.find('\0')));
    out.U8(0);
    return uint32_t(out.Size() - start);
}

void CDrawText::Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                       size_t length)
{
    ByteReader r(body, length);
    DrawStyleBlock block;
    block.owner = owner;
    block.key1 = key1;
    block.key2 = key2;
    block.style = Style();
    ReadClosedHead(r, block.style);
    LogFont font;
    font.Read(r);
    block.style.font = font;
    block.boardId = boardId;
    Setup(block);
    ReadPoints(r);
    const size_t rest = r.Remaining();
    const auto* p = reinterpret_cast<const char*>(r.Current());
    size_t n = 0;
    while (n < rest && p[n] != '\0')
        ++n;
    m_edit.Destroy();
    m_edit.SetText(std::string(p, n));
}

void CDrawText::Draw(QPainter& dc)
{
    if (PointCount() < 2)
        return;
    const BoardRect box = BoardRect{Point(0).x(), Point(0).y(), Point(1).x(), Point(1).y()};
    QString text = QString::fromStdString(m_edit.Text());
    text.remove(QLatin1Char('\r'));
    dc.setFont(QtFont());
    dc.setBackgroundMode(Qt::TransparentMode);
    dc.setPen(ColourOf(m_penColour));
    dc.drawText(box.Normalized().ToQRect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    DrawSelection(dc);
}

void CDrawText::DrawSelection(QPainter& dc) const
{
    if (PointCount() < 2 || !(m_flags & kDrawSelected) || (m_flags & (kDrawCreating | kDrawEditing)))
        return;
    QPen frame(Qt::black);
    frame.setWidth(1);
    frame.setDashPattern({3, 3});
    dc.setPen(frame);
    dc.setBrush(Qt::NoBrush);
    const BoardRect f = BoardRect{Point(0).x(), Point(0).y(), Point(1).x(), Point(1).y()}.Normalized().Inflated(4, 4);
    dc.drawRect(QRect(f.left, f.top, f.Width() - 1, f.Height() - 1));
}

size_t CDrawText::HeldBytes() const
{
    // The font it is drawn in holds a description of its own; a short text lies inside the string.
    constexpr size_t kFontBytes = 160;
    constexpr size_t kInlineText = 15;
    const size_t text = m_edit.Text().capacity();
    return HeapBytes(sizeof(CDrawText)) + PointBytes() + (text > kInlineText ? HeapBytes(text + 1) : 0) +
           HeapBytes(kFontBytes);
}
