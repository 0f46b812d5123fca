#include "board/BoardCanvas.h"

#include "board/ArrowGeometry.h"
#include "board/FloodFill.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The eraser restores a square of this many pen widths around the pointer, each way.
constexpr int kEraserReach = 5;
// Room every drawing rectangle keeps beyond its shape (pen width, arrow heads, rounding).
constexpr int kShapeMargin = 10;

QPen MakePen(const CBoardCanvas::State& s)
{
    QPen pen(ColourOf(s.penColour), std::max(1, s.width), s.penStyle == 1 ? Qt::DashLine : Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    return pen;
}

void CopyArea(QImage& to, const QImage& from, const QRect& area)
{
    if (to.isNull() || from.isNull())
        return;
    const QRect r = area.intersected(to.rect()).intersected(from.rect());
    if (r.isEmpty())
        return;
    QPainter p(&to);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(r.topLeft(), from, r);
}

// Cuts text to at most n bytes without splitting a UTF-8 character.
std::string CutText(const std::string& text, size_t n)
{
    if (text.size() <= n)
        return text;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

} // namespace

bool BoardStrokeBuffer::Add(const QPoint& a, const QPoint& b)
{
    if (count + 2 > kCapacity)
        return false;
    points[size_t(count++)] = a;
    points[size_t(count++)] = b;
    return true;
}

std::vector<QPoint> BoardStrokeBuffer::Take()
{
    std::vector<QPoint> out(points.begin(), points.begin() + count);
    count = 0;
    return out;
}

BoardStrokeBuffer& g_boardPoints()
{
    static BoardStrokeBuffer buffer;
    return buffer;
}

std::recursive_mutex& g_boardLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// ---- set-up ----

void CBoardCanvas::Reset()
{
    m_state = State{};
    m_host = nullptr;
    m_text.clear();
    m_replayMark = 0;
}

void CBoardCanvas::MakeImages(int width, int height, const QImage* source)
{
    m_size = QSize(std::max(1, width), std::max(1, height));
    QImage base(m_size, QImage::Format_RGB32);
    base.fill(Qt::white);
    if (source && !source->isNull()) {
        QPainter p(&base);
        p.drawImage(QPoint(0, 0), *source, QRect(QPoint(0, 0), m_size));
    }
    m_background = base;
    m_canvas = base.copy();
    m_undo = base.copy();
    m_window = m_host ? base.copy() : QImage();
}

void CBoardCanvas::Init(IBoardCanvasHost* host, int width, int height, int screenBackground, const QImage& screenImage)
{
    Reset();
    m_host = host;
    m_screenBackground = screenBackground;
    m_state.typing = 0;
    MakeImages(width, height, screenBackground ? &screenImage : nullptr);
}

void CBoardCanvas::SetBackground(const QImage& source, int width, int height)
{
    MakeImages(width, height, &source);
}

void CBoardCanvas::FreeResources()
{
    m_background = QImage();
    m_canvas = QImage();
    m_undo = QImage();
    m_window = QImage();
}

void CBoardCanvas::Paint()
{
    if (m_host && !m_canvas.isNull()) {
        m_window = m_canvas.copy();
        m_host->RepaintArea(m_window.rect());
    }
}

void CBoardCanvas::ToWindow(const QImage& source, const QRect& area)
{
    if (!m_host)
        return;
    CopyArea(m_window, source, area);
    m_host->RepaintArea(area);
}

int CBoardCanvas::SetToolCursor() const
{
    if (m_host)
        m_host->SetToolCursor(m_state.tool);
    return m_state.tool;
}

// ---- drawing ----

void CBoardCanvas::DrawShape(QImage& target, const QPoint* pts, int count, const std::string& text, bool fromReplay)
{
    std::lock_guard lock(g_boardLock());
    if (target.isNull() || count < 2)
        return;
    const State& s = m_state;
    const QPoint p0 = pts[0];
    const QPoint p1 = pts[1];
    const int tool = s.tool;
    if (tool == BoardToolFiller) {
        if (!s.drawing)
            FloodFillSurface(target, p0, ColourOf(s.penColour).rgb());
        return;
    }
    QPainter p(&target);
    p.setPen(MakePen(s));
    p.setBrush(ColourOf(s.penColour));
    p.setBackgroundMode(Qt::TransparentMode);
    const QRect box = QRect(p0, p1).normalized();
    switch (tool) {
    case BoardToolPencil:
        p.drawLine(p0, p1);
        if (!fromReplay)
            g_boardPoints().Add(p0, p1);
        break;
    case BoardToolLine:
        p.drawLine(p0, p1);
        break;
    case BoardToolRectangle:
    case BoardToolFilledRect:
        if (tool == BoardToolRectangle)
            p.setBrush(Qt::NoBrush);
        p.drawRect(box);
        break;
    case BoardToolRoundRect:
    case BoardToolFilledRoundRect: {
        if (tool == BoardToolRoundRect)
            p.setBrush(Qt::NoBrush);
        // The corner ellipse is half the box each way; its radii are half of that.
        const int ew = std::abs((p0.x() - p1.x()) / 2);
        const int eh = std::abs((p0.y() - p1.y()) / 2);
        p.drawRoundedRect(box, ew / 2.0, eh / 2.0, Qt::AbsoluteSize);
        break;
    }
    case BoardToolEllipse:
    case BoardToolFilledEllipse:
        if (tool == BoardToolEllipse)
            p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
        break;
    case BoardToolEraser: {
        const int reach = kEraserReach * s.width;
        const QRect square(QPoint(p1.x() - reach, p1.y() - reach), QPoint(p1.x() + reach, p1.y() + reach));
        p.end();
        CopyArea(target, m_background, square);
        if (!fromReplay)
            g_boardPoints().Add(p1, p1);
        break;
    }
    case BoardToolArrow:
        DrawArrow(p, p1.x(), p1.y(), p0.x(), p0.y(), 1, 0, s.width, s.penColour, s.penColour);
        p.drawLine(p0, p1);
        break;
    case BoardToolText:
        if (s.drawing)
            break;
        p.setFont(s.font.ToFont());
        if (!s.transparentText) {
            p.setBackgroundMode(Qt::OpaqueMode);
            p.setBackground(ColourOf(s.brushColour));
            p.fillRect(box, ColourOf(s.brushColour));
        }
        p.setPen(ColourOf(s.penColour));
        p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, QString::fromStdString(text));
        break;
    case BoardToolCallout: {
        if (count < 3)
            break;
        const QPoint p2 = pts[2];
        const QRect rect = QRect(p1, p2).normalized();
        CalloutWedge wedge;
        wedge.tip = p0;
        wedge.side = p1.y() < p0.y() ? 3 : 1;
        const int span = std::abs(p2.x() - p1.x());
        wedge.width = span / 10 + 10;
        wedge.offset = (span - wedge.width) / 2;
        DrawCallout(p, rect, {wedge}, s.penColour, s.brushColour);
        break;
    }
    default:
        break;
    }
}

QRect CBoardCanvas::ShapeRect(int tool, int width, const QPoint* pts, int count) const
{
    if (count < 2)
        return {};
    QRect r = QRect(pts[0], pts[1]).normalized();
    if (tool == BoardToolCallout && count >= 3)
        r |= QRect(pts[0], pts[2]).normalized();
    else if (tool == BoardToolEraser)
        r = QRect(pts[1], QSize(1, 1))
                .adjusted(-kEraserReach * width, -kEraserReach * width, kEraserReach * width, kEraserReach * width);
    else if (tool == BoardToolFiller)
        r = QRect(QPoint(0, 0), m_size);
    const int m = width + kShapeMargin;
    return r.adjusted(-m, -m, m, m);
}

// ---- the drag ----

void CBoardCanvas::BeginDraw(int x, int y)
{
    State& s = m_state;
    if (s.typing)
        return;
    const QPoint at(x, y);
    s.drawing = 1;
    s.start = s.current = at;
    if (s.tool == BoardToolCallout) {
        s.p1 = at;
        s.p2 = at + QPoint(100, 40);
        const QPoint pts[3] = {s.start, s.p1, s.p2};
        s.lastRect = ShapeRect(s.tool, s.width, pts, 3);
    } else {
        const QPoint pts[2] = {s.start, at};
        s.lastRect = ShapeRect(s.tool, s.width, pts, 2);
    }
}

void CBoardCanvas::TrackDraw(int x, int y)
{
    State& s = m_state;
    if (s.typing || m_canvas.isNull())
        return;
    const QPoint at(x, y);
    QPoint pts[3] = {s.start, at, {}};
    int count = 2;
    if (s.tool == BoardToolCallout) {
        s.p2 = at + (s.p2 - s.p1);
        s.p1 = at;
        pts[1] = s.p1;
        pts[2] = s.p2;
        count = 3;
    }
    const QRect r = ShapeRect(s.tool, s.width, pts, count) | s.lastRect;
    CopyArea(m_undo, m_canvas, r);
    DrawShape(m_undo, pts, count, {}, false);
    ToWindow(m_undo, r);
    if (s.tool == BoardToolPencil || s.tool == BoardToolEraser) {
        // Each segment is final at once, so a long stroke never redraws the screen.
        CopyArea(m_canvas, m_undo, r);
        s.start = at;
        s.lastRect = QRect(at, QSize(0, 0));
    } else {
        s.lastRect = ShapeRect(s.tool, s.width, pts, count);
    }
    s.current = at;
}

void CBoardCanvas::EndDraw(int x, int y)
{
    State& s = m_state;
    if (s.typing) {
        if (m_host)
            m_host->CloseEdit();
        return;
    }
    if (m_canvas.isNull())
        return;
    s.drawing = 0;
    const QPoint at(x, y);
    if (s.tool == BoardToolText) {
        m_undo = m_canvas.copy();
        ToWindow(m_canvas, s.lastRect);
        const int h = std::abs(s.font.height);
        m_textBox = QRect(s.start, QSize(h, int(h * 1.2)));
        m_editFit = true;
        s.typing = 1;
        if (m_host)
            m_host->OpenEdit(m_textBox, s.font.ToFont(), true);
        return;
    }
    if (s.tool == BoardToolCallout) {
        s.p2 = at + (s.p2 - s.p1);
        s.p1 = at;
        const QPoint pts[3] = {s.start, s.p1, s.p2};
        DrawShape(m_canvas, pts, 3, {}, false);
        m_undo = m_canvas.copy();
        ToWindow(m_canvas, ShapeRect(s.tool, s.width, pts, 3) | s.lastRect);
        m_textBox = QRect(s.p1, s.p2).normalized().adjusted(1, 1, -1, -1);
        m_editFit = false;
        s.typing = 1;
        if (m_host)
            m_host->OpenEdit(m_textBox, s.font.ToFont(), false);
        return;
    }
    m_undo = m_canvas.copy();
    const QPoint pts[2] = {s.start, at};
    DrawShape(m_canvas, pts, 2, {}, false);
    ToWindow(m_canvas, ShapeRect(s.tool, s.width, pts, 2) | s.lastRect);
}

void CBoardCanvas::OnArrowKey(int key)
{
    State& s = m_state;
    if (s.tool != BoardToolCallout || !s.drawing)
        return;
    switch (key) {
    case Qt::Key_Left:
        s.p2.rx() -= 4;
        break;
    case Qt::Key_Up:
        s.p2.ry() -= 4;
        break;
    case Qt::Key_Right:
        s.p2.rx() += 4;
        break;
    case Qt::Key_Down:
        s.p2.ry() += 4;
        break;
    default:
        return;
    }
    s.p2.setX(std::max(s.p1.x(), s.p2.x()));
    s.p2.setY(std::max(s.p1.y(), s.p2.y()));
    TrackDraw(s.p1.x(), s.p1.y());
}

// ---- text and board commands ----

void CBoardCanvas::SetText(const std::string& text)
{
    m_state.previousTool = m_state.tool;
    m_state.tool = BoardToolText;
    // What does not fit the record's buffer is cut, so the viewers see what the caster sees.
    m_text = CutText(text, kMaxRecordText);
}

void CBoardCanvas::CommitText(const std::string&)
{
    State& s = m_state;
    if (m_editFit && m_host) {
        const QSize size = m_host->EditSize();
        if (!size.isEmpty())
            m_textBox.setSize(size);
    }
    if (!m_canvas.isNull()) {
        const QPoint pts[2] = {m_textBox.topLeft(), m_textBox.bottomRight()};
        DrawShape(m_canvas, pts, 2, m_text, false);
        ToWindow(m_canvas, m_textBox);
    }
    s.typing = 0;
    s.tool = s.previousTool;
}

void CBoardCanvas::Undo()
{
    if (m_undo.isNull())
        return;
    m_canvas = m_undo.copy();
    ToWindow(m_undo, m_undo.rect());
}

void CBoardCanvas::Refresh()
{
    if (m_background.isNull())
        return;
    m_canvas = m_background.copy();
    ToWindow(m_background, m_background.rect());
}

void CBoardCanvas::Fill(uint32_t colour)
{
    const QColor c = ColourOf(colour);
    for (QImage* image : {&m_canvas, &m_undo, &m_background, &m_window})
        if (!image->isNull())
            image->fill(c);
    if (m_host)
        m_host->RepaintArea(QRect(QPoint(0, 0), m_size));
    m_state.tool = BoardToolPencil;
    m_state.brushColour = colour;
    m_state.penColour = colour != 0 ? 0x000000 : 0xFFFFFF;
}

void CBoardCanvas::SetFont(const BoardLogFont& font)
{
    m_state.font = font;
    if (m_state.typing && m_host)
        m_host->SetEditFont(font.ToFont());
}

// ---- records ----

BoardRecordHead CBoardCanvas::Head() const
{
    BoardRecordHead h;
    h.tool = uint8_t(m_state.tool);
    h.penStyle = uint8_t(m_state.penStyle);
    h.width = uint8_t(m_state.width);
    h.penColour = m_state.penColour;
    h.brushColour = m_state.brushColour;
    h.font = m_state.font;
    h.transparentText = uint8_t(m_state.transparentText);
    h.reserved = uint8_t(m_state.reserved);
    return h;
}

size_t CBoardCanvas::BuildRecord(std::vector<uint8_t>& out, bool headOnly)
{
    const BoardRecordHead head = Head();
    if (headOnly) {
        ByteWriter w(BoardRecordHead::kSize);
        head.Write(w);
        out = w.Take();
        return out.size();
    }
    const State& s = m_state;
    if (s.tool == BoardToolText) {
        if (s.drawing) {
            out.clear();
            return 0;
        }
        QRect box = m_textBox;
        if (m_editFit && m_host) {
            const QSize size = m_host->EditSize();
            if (!size.isEmpty())
                box.setSize(size);
        }
        out = BuildShapeRecord(head, {box.topLeft(), box.bottomRight()}, m_text);
    } else if (s.tool == BoardToolCallout) {
        out = BuildShapeRecord(head, {s.start, s.p1, s.p2});
    } else {
        out = BuildShapeRecord(head, {s.start, s.current});
    }
    return out.size();
}

void CBoardCanvas::PlayRecord(QImage* dc, const uint8_t* record, size_t length)
{
    if (!record || length == 0)
        return;
    std::lock_guard lock(g_boardLock());
    // A replay never disturbs the local tools.
    const State saved = m_state;
    switch (record[0]) {
    case BoardRecordNothing:
    case BoardRecordAllowStudents:
        break;
    case BoardRecordUndo:
        if (!m_undo.isNull()) {
            m_canvas = m_undo.copy();
            if (dc)
                CopyArea(*dc, m_undo, m_undo.rect());
        }
        m_replayMark = 0;
        break;
    case BoardRecordRefresh:
        if (!m_background.isNull()) {
            m_canvas = m_background.copy();
            if (dc)
                CopyArea(*dc, m_background, m_background.rect());
        }
        m_replayMark = 0;
        break;
    case BoardRecordBlackboard:
        Fill(0x000000);
        break;
    case BoardRecordWhiteboard:
        Fill(0xFFFFFF);
        break;
    case BoardRecordOpened:
        m_replayMark = 0;
        break;
    case BoardRecordClosed:
        m_replayMark = 0;
        if (dc && !m_background.isNull())
            CopyArea(*dc, m_background, QRect(QPoint(0, 0), m_size));
        FreeResources();
        if (m_host)
            m_host->CloseBoard();
        break;
    default: {
        // Drawing records; after the board closed there is nothing to draw into.
        if (m_canvas.isNull())
            break;
        const std::optional<BoardDrawRecord> rec = BoardDrawRecord::Parse(record, length);
        if (!rec)
            break;
        if (m_replayMark)
            m_undo = m_canvas.copy();
        m_state.tool = rec->head.tool;
        m_state.penStyle = rec->head.penStyle;
        m_state.width = rec->head.width;
        m_state.penColour = rec->head.penColour;
        m_state.brushColour = rec->head.brushColour;
        m_state.font = rec->head.font;
        m_state.transparentText = rec->head.transparentText;
        m_state.reserved = rec->head.reserved;
        m_state.drawing = 0;
        for (QImage* target : {dc, &m_canvas}) {
            if (!target)
                continue;
            if (rec->stroke) {
                for (size_t i = 0; i + 1 < rec->points.size(); i += 2)
                    DrawShape(*target, &rec->points[i], 2, {}, true);
            } else {
                DrawShape(*target, rec->points.data(), int(rec->points.size()), rec->text, true);
            }
        }
        m_replayMark = 1;
        break;
    }
    }
    m_state = saved;
}
