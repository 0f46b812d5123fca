#include "board/DrawBoard.h"

#include "board/DrawGroup.h"
#include "board/DrawPainting.h"
#include "board/DrawPencil.h"
#include "board/DrawPicture.h"
#include "board/DrawText.h"
#include "board/DrawingFile.h"
#include "platform/framework/ByteStream.h"

#include <QPainter>
#include <QtGlobal>

#include <algorithm>

namespace {

constexpr COLORREF kDefaultBoardColour = 0xFFFFFF;
constexpr int kDefaultQuality = 75;

bool IsTool(UINT tool, UINT first, UINT last)
{
    return tool >= first && tool <= last;
}

uint32_t ShapeTypeOfTool(UINT tool)
{
    switch (tool) {
    case ID_DRAW_PENCIL:
        return kShapePencil;
    case ID_DRAW_LINE:
        return kShapeLine;
    case ID_DRAW_RECT:
        return kShapeRect;
    case ID_DRAW_ROUNDRECT:
        return kShapeRoundRect;
    case ID_DRAW_CIRCLE:
        return kShapeCircle;
    case ID_DRAW_ELLIPSE:
        return kShapeEllipse;
    case ID_DRAW_TEXT:
        return kShapeText;
    default:
        return kShapeSelect;
    }
}

void WriteHeader(ByteWriter& w, uint32_t page, uint32_t key1, uint32_t key2, uint32_t op)
{
    w.U32(page).U32(key1).U32(key2).U32(op);
}

// A shape as the page holds it: without the marks of a selection, which only the member who
// selected it sees, over the page on the window, so that every member's page is the same picture.
void DrawContent(QPainter& dc, CDrawObj& shape)
{
    const uint32_t flags = shape.m_flags;
    shape.m_flags &= ~kDrawSelected;
    shape.Draw(dc);
    shape.m_flags = flags;
}

} // namespace

CDrawBoard::CDrawBoard()
{
    m_style.font = LogFont::BoardDefault();
}

CDrawBoard::~CDrawBoard() = default;

void CDrawBoard::InitModel(uint32_t ownId, SendCallback send, const IBoardEnv* env)
{
    m_ownId = ownId;
    m_send = std::move(send);
    m_env = env;
}

void CDrawBoard::Init(IDrawOwner* canvas, uint32_t ownId, SendCallback send, const IBoardEnv* env)
{
    InitModel(ownId, std::move(send), env);
    m_canvas = canvas;
    m_back = QImage(kPageWidth, kPageHeight, QImage::Format_RGB32);
    m_work = QImage(kPageWidth, kPageHeight, QImage::Format_RGB32);
    ClearBack();
    m_work.fill(Qt::white);
}

bool CDrawBoard::IsSpeaker() const
{
    return m_env && m_env->IsSpeaker();
}

bool CDrawBoard::SenderAllowed(uint32_t senderId) const
{
    return senderId == 0 || !m_env || m_env->SenderMayDraw(senderId);
}

// ---- what members' shapes hold ----

CDrawBoard::Holding CDrawBoard::HeldBy(uint32_t senderId) const
{
    const auto account = m_accounts.find(senderId);
    return account == m_accounts.end() ? Holding{} : account->second.held;
}

CDrawBoard::Holding CDrawBoard::BoundOf(uint32_t senderId) const
{
    return m_env && m_env->IsTeacherRole(senderId) ? kTeacherBound : kMemberBound;
}

bool CDrawBoard::Fits(const Holding& held, const Holding& bound, size_t bytes)
{
    return held.shapes < bound.shapes && held.bytes <= bound.bytes && bytes <= bound.bytes - held.bytes;
}

bool CDrawBoard::HasRoom(uint32_t senderId, size_t bytes, const CDrawObj& replacing) const
{
    Holding held = HeldBy(senderId);
    if (replacing.m_heldBy == senderId) {
        held.shapes -= 1;
        held.bytes -= replacing.m_heldBytes;
    }
    return Fits(held, BoundOf(senderId), bytes);
}

void CDrawBoard::Charge(CDrawObj& shape, uint32_t senderId, size_t bytes)
{
    shape.m_heldBy = senderId;
    shape.m_heldBytes = senderId ? bytes : 0;
    if (!senderId)
        return;
    Holding& held = m_accounts[senderId].held;
    ++held.shapes;
    held.bytes += bytes;
}

void CDrawBoard::Release(CDrawObj& shape)
{
    if (!shape.m_heldBy)
        return;
    const auto account = m_accounts.find(shape.m_heldBy);
    if (account != m_accounts.end()) {
        Holding& held = account->second.held;
        held.shapes -= std::min<size_t>(held.shapes, 1);
        held.bytes -= std::min(held.bytes, shape.m_heldBytes);
        if (held.shapes == 0 && !account->second.told)
            m_accounts.erase(account);
    }
    shape.m_heldBy = 0;
    shape.m_heldBytes = 0;
}

void CDrawBoard::Refuse(uint32_t senderId)
{
    Account& account = m_accounts[senderId];
    if (account.told)
        return;
    account.told = true;
    qWarning("whiteboard: member %u's shapes hold %zu kB in %zu shapes, all that a %s's may; its further new shapes "
             "are not shown",
             senderId, account.held.bytes / 1024, account.held.shapes,
             m_env && m_env->IsTeacherRole(senderId) ? "teacher" : "member");
}

QColor CDrawBoard::BoardColour() const
{
    return ColourOf(m_env ? m_env->WhiteboardColour() : kDefaultBoardColour);
}

void CDrawBoard::FillBackground(QImage& image) const
{
    if (image.isNull())
        return;
    image.fill(BoardColour());
}

void CDrawBoard::ClearBack()
{
    FillBackground(m_back);
    ++m_backVersion;
}

void CDrawBoard::Send(const std::vector<uint8_t>& message)
{
    if (m_send)
        m_send(message.data(), message.size());
}

void CDrawBoard::CaptureMouse()
{
    if (m_canvas)
        m_canvas->SetCapture();
}

void CDrawBoard::ReleaseMouse()
{
    if (m_canvas)
        m_canvas->ReleaseCapture();
}

// ---- drawing ----

bool CDrawBoard::IsLeftOut(const CDrawObj& shape) const
{
    return &shape == m_current && (shape.m_flags & (kDrawCreating | kDrawDragging | kDrawEditing));
}

void CDrawBoard::RebuildBackSkipping(bool alwaysSkipCurrent)
{
    m_staleBack.Clear();
    m_pageSwitched = false;
    if (m_back.isNull())
        return;
    ++m_pageRebuilds;
    ClearBack();
    QPainter dc(&m_back);
    for (const auto& shape : m_shapes) {
        if (shape->m_boardId != m_page)
            continue;
        if (IsLeftOut(*shape) || (alwaysSkipCurrent && shape.get() == m_current))
            continue;
        DrawContent(dc, *shape);
    }
}

void CDrawBoard::MakeBackCurrent()
{
    if (m_pageSwitched)
        RebuildBack();
}

void CDrawBoard::MarkStale(const CDrawObj& shape)
{
    // After a page switch the whole page is drawn again anyway.
    if (m_back.isNull() || shape.m_boardId != m_page || m_pageSwitched)
        return;
    const QRect area = shape.PaintRect().Normalized().ToQRect();
    m_staleBack.Add(area);
    m_staleScreen.Add(area);
}

void CDrawBoard::RebuildStale()
{
    if (m_pageSwitched) {
        RebuildBack();
        return;
    }
    if (m_staleBack.IsEmpty())
        return;
    if (!m_back.isNull()) {
        ++m_backVersion;
        QPainter dc(&m_back);
        dc.setClipRegion(m_staleBack.Region());
        dc.fillRect(m_staleBack.Bound(), BoardColour());
        for (const auto& shape : m_shapes)
            if (shape->m_boardId == m_page && !IsLeftOut(*shape) &&
                m_staleBack.Intersects(shape->PaintRect().Normalized().ToQRect()))
                DrawContent(dc, *shape);
    }
    m_staleBack.Clear();
}

bool CDrawBoard::IsTopmostOnPage(const CDrawObj& shape) const
{
    for (size_t i = m_shapes.size(); i-- > 0;)
        if (m_shapes[i]->m_boardId == m_page)
            return m_shapes[i].get() == &shape;
    return false;
}

void CDrawBoard::PaintInPlace(CDrawObj& shape)
{
    if (m_back.isNull() || shape.m_boardId != m_page)
        return;
    // Over every other shape, drawing it over the page is what a rebuild would do; under others,
    // its part of the page is drawn again with them.
    if (IsTopmostOnPage(shape)) {
        DrawIntoBack(shape);
        return;
    }
    m_staleBack.Add(shape.PaintRect().Normalized().ToQRect());
    RebuildStale();
}

void CDrawBoard::ShowRect(CDrawDC* dc, const QRect& rect)
{
    if (m_current && m_current->m_boardId == m_page && (m_current->m_flags & (kDrawCreating | kDrawDragging)))
        DrawCurrentInRect(dc, BoardRect{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1});
    else
        CopyBackToScreen(dc, BoardRect{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1});
}

void CDrawBoard::RepaintNow(CDrawDC* dc)
{
    RebuildStale();
    // Without a picture to show it on, what changed waits for one.
    if (!dc || !dc->Surface())
        return;
    for (const QRect& rect : m_staleScreen.Rects())
        ShowRect(dc, rect);
    m_staleScreen.Clear();
}

void CDrawBoard::AskRepaint(CDrawDC* dc)
{
    if ((m_staleBack.IsEmpty() && m_staleScreen.IsEmpty()) || m_repaintAsked)
        return;
    if (m_canvas && m_canvas->PostRepaint()) {
        m_repaintAsked = true;
        return;
    }
    RepaintNow(dc);
}

void CDrawBoard::Repaint(CDrawDC* dc)
{
    std::lock_guard lock(m_lock);
    m_repaintAsked = false;
    RepaintNow(dc);
}

void CDrawBoard::RebuildBack()
{
    RebuildBackSkipping(false);
}

void CDrawBoard::RebuildBackExceptCurrent()
{
    RebuildBackSkipping(true);
}

void CDrawBoard::DrawPage(QPainter& dc)
{
    for (const auto& shape : m_shapes)
        if (shape->m_boardId == m_page)
            DrawContent(dc, *shape);
}

void CDrawBoard::DrawIntoBack(CDrawObj& shape)
{
    if (m_back.isNull())
        return;
    MakeBackCurrent();
    ++m_backVersion;
    QPainter dc(&m_back);
    DrawContent(dc, shape);
}

void CDrawBoard::CopyBackToScreen(CDrawDC* dc, const BoardRect& rect)
{
    QImage* surface = dc ? dc->Surface() : nullptr;
    if (!surface || m_back.isNull())
        return;
    const QRect r = rect.Normalized().ToQRect().intersected(m_back.rect());
    if (r.isEmpty())
        return;
    MakeBackCurrent();
    QPainter p(surface);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(r.topLeft(), m_back, r);
    // The shape in hand, as the page holds it, shows its selection over it.
    if (m_current && m_current != &m_band && m_current->m_boardId == m_page &&
        !(m_current->m_flags & (kDrawCreating | kDrawDragging | kDrawEditing))) {
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setClipRect(r);
        m_current->DrawSelection(p);
    }
    p.end();
    dc->Changed(r);
}

void CDrawBoard::BlitBack(CDrawDC* dc)
{
    RebuildStale();
    CopyBackToScreen(dc, BoardRect{0, 0, kPageWidth, kPageHeight});
    if (dc && dc->Surface())
        m_staleScreen.Clear();
}

void CDrawBoard::DrawCurrentInRect(CDrawDC* dc, const BoardRect& rect)
{
    if (!m_current || m_back.isNull())
        return;
    const QRect r = rect.Normalized().ToQRect().intersected(m_back.rect());
    if (r.isEmpty())
        return;
    MakeBackCurrent();
    {
        QPainter work(&m_work);
        work.setCompositionMode(QPainter::CompositionMode_Source);
        work.drawImage(r.topLeft(), m_back, r);
        work.setCompositionMode(QPainter::CompositionMode_SourceOver);
        work.setClipRect(r);
        m_current->Draw(work);
    }
    QImage* surface = dc ? dc->Surface() : nullptr;
    if (!surface)
        return;
    QPainter p(surface);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(r.topLeft(), m_work, r);
    p.end();
    dc->Changed(r);
}

bool CDrawBoard::DrawPencilStep(CDrawDC* dc, CDrawPencil& pencil)
{
    if (m_back.isNull())
        return false;
    MakeBackCurrent();
    const QRect r = pencil.LastStepRect().Normalized().ToQRect().intersected(m_back.rect());
    {
        QPainter work(&m_work);
        if (m_workStroke != &pencil || m_workVersion != m_backVersion) {
            // The first step of the stroke, or the page changed under it: the work copy is the page
            // with the stroke so far once more.
            work.setCompositionMode(QPainter::CompositionMode_Source);
            work.drawImage(0, 0, m_back);
            work.setCompositionMode(QPainter::CompositionMode_SourceOver);
            pencil.Draw(work);
            m_workStroke = &pencil;
            m_workVersion = m_backVersion;
        } else if (!r.isEmpty()) {
            // The work copy holds the stroke so far: its new segment is all that changes.
            work.setClipRect(r);
            pencil.DrawLastSegment(work);
        }
    }
    QImage* surface = dc ? dc->Surface() : nullptr;
    if (!surface || r.isEmpty())
        return true;
    QPainter p(surface);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(r.topLeft(), m_work, r);
    p.end();
    dc->Changed(r);
    return true;
}

void CDrawBoard::Deselect(CDrawDC* dc, CDrawObj* shape)
{
    if (!shape)
        return;
    shape->m_flags = 0;
    // Back in its place among the others, as every other member's page has it.
    RebuildBack();
    CopyBackToScreen(dc, shape->PaintRect());
}

void CDrawBoard::Recreate(CDrawDC* dc)
{
    m_back = QImage(kPageWidth, kPageHeight, QImage::Format_RGB32);
    m_work = QImage(kPageWidth, kPageHeight, QImage::Format_RGB32);
    ClearBack();
    RebuildBack();
    BlitBack(dc);
}

// ---- mouse ----

DrawStyleBlock CDrawBoard::NewShapeBlock(uint32_t flags)
{
    DrawStyleBlock block;
    block.owner = m_canvas;
    block.key1 = m_ownId;
    block.key2 = m_serial++;
    block.flags = flags;
    block.style = m_style;
    block.boardId = m_page;
    return block;
}

void CDrawBoard::StartBand(uint32_t flags)
{
    DrawStyleBlock block;
    block.flags = flags;
    block.style.penColour = 0;
    block.style.fillColour = 0;
    block.style.penStyle = kPenDot;
    block.style.width = 1;
    block.style.fillStyle = kFillHollow;
    block.style.font = m_style.font;
    block.boardId = m_page;
    m_band.Setup(block);
    m_current = &m_band;
}

int CDrawBoard::OnLButtonDown(CDrawDC* dc, uint32_t flags, QPoint point)
{
    // A press outside the text being typed ends its editing and sends it.
    if (m_current && m_current->Type() == kShapeText && (m_current->m_flags & kDrawEditing) &&
        !m_current->HitTest(point.x(), point.y())) {
        static_cast<CDrawText*>(m_current)->EndEdit();
        SendCurrentObject(dc);
    }

    if (m_tool == ID_DRAW_OBJECT) {
        if (m_current && m_current->HitTest(point.x(), point.y())) {
            m_current->m_flags |= kDrawSelected | kDrawDragging;
        } else {
            if (m_current) {
                Deselect(dc, m_current);
                m_current = nullptr;
            }
            // Topmost first.
            for (size_t i = m_shapes.size(); i-- > 0;) {
                CDrawObj& shape = *m_shapes[i];
                if (shape.m_boardId == m_page && shape.HitTest(point.x(), point.y())) {
                    m_current = &shape;
                    shape.m_flags = kDrawSelected | kDrawDragging;
                    break;
                }
            }
            if (!m_current)
                StartBand(kDrawCreating);
        }
        RebuildBackExceptCurrent();
    } else if (m_tool == ID_DRAW_DELETE) {
        // A shape that was current keeps its flags.
        StartBand(kDrawCreating);
    } else if (IsTool(m_tool, ID_DRAW_PENCIL, ID_DRAW_TEXT)) {
        if (m_current) {
            Deselect(dc, m_current);
            m_current = nullptr;
        }
        std::unique_ptr<CDrawObj> shape = CreateDrawObj(ShapeTypeOfTool(m_tool));
        // A new stroke starts its work copy afresh, whatever address it was given.
        m_workStroke = nullptr;
        if (shape) {
            shape->Setup(NewShapeBlock(m_tool == ID_DRAW_PENCIL ? kDrawCreating : kDrawCreating | kDrawSelected));
            m_current = shape.get();
            Append(std::move(shape));
        }
    }

    if (m_current) {
        CaptureMouse();
        const int result = m_current->LButtonDown(dc, flags, point);
        DrawCurrentInRect(dc, m_current->GetBoundRect());
        if (result == 0)
            SendCurrentObject(dc);
    }
    return 1;
}

int CDrawBoard::OnLButtonUp(CDrawDC* dc, uint32_t flags, QPoint point)
{
    if (!m_current)
        return 1;
    const int result = m_current->LButtonUp(dc, flags, point);
    DrawCurrentInRect(dc, m_current->GetBoundRect());
    if (result == 0)
        SendCurrentObject(dc);
    return 1;
}

int CDrawBoard::OnLButtonDblClk(CDrawDC* dc, uint32_t flags, QPoint point)
{
    if (!m_current)
        return 1;
    const int result = m_current->LButtonDblClk(dc, flags, point);
    DrawCurrentInRect(dc, m_current->GetBoundRect());
    if (result == 0)
        SendCurrentObject(dc);
    return 1;
}

int CDrawBoard::OnRButtonDown(CDrawDC* dc, uint32_t flags, QPoint point)
{
    if (!m_current)
        return 1;
    const int result = m_current->RButtonDown(dc, flags, point);
    DrawCurrentInRect(dc, m_current->GetBoundRect());
    if (result == 0)
        SendCurrentObject(dc);
    return 1;
}

int CDrawBoard::OnMouseMove(CDrawDC* dc, uint32_t flags, QPoint point)
{
    if (!m_current || !(m_current->m_flags & (kDrawCreating | kDrawDragging)))
        return 1;
    // A stroke being drawn changes only around its new segment; the rest is on the window already.
    if (m_current->Type() == kShapePencil && (m_current->m_flags & kDrawCreating)) {
        const int result = m_current->MouseMove(dc, flags, point);
        auto& pencil = static_cast<CDrawPencil&>(*m_current);
        if (!DrawPencilStep(dc, pencil))
            DrawCurrentInRect(dc, pencil.LastStepRect());
        if (result == 0)
            SendCurrentObject(dc);
        return 1;
    }
    const BoardRect before = m_current->GetBoundRect();
    const int result = m_current->MouseMove(dc, flags, point);
    const BoardRect after = m_current->GetBoundRect().Inflated(5, 5);
    DrawCurrentInRect(dc, before.United(after));
    if (result == 0)
        SendCurrentObject(dc);
    return 1;
}

void CDrawBoard::SendCurrentObject(CDrawDC* dc)
{
    if (m_current == &m_band) {
        m_current = nullptr;
        const BoardRect band = m_band.GetBoundRect();
        for (size_t i = 0; i < m_shapes.size(); ++i) {
            CDrawObj& shape = *m_shapes[i];
            if (shape.m_boardId != m_page)
                continue;
            const BoardRect bound = shape.GetBoundRect();
            if (m_tool == ID_DRAW_OBJECT) {
                if (bound.United(band) == band) {
                    m_current = &shape;
                    shape.m_flags |= kDrawSelected;
                    PaintInPlace(shape);
                    break;
                }
            } else if (m_tool == ID_DRAW_DELETE) {
                if (bound.Intersects(band)) {
                    // One drag deletes at most one shape; the class hears of it first.
                    Send(DeleteMessage(m_page, shape.m_key1, shape.m_key2));
                    MarkStale(shape);
                    RemoveAt(i);
                    RepaintNow(dc);
                    break;
                }
            } else {
                break;
            }
        }
        CopyBackToScreen(dc, band);
    } else if (m_current) {
        Send(ShapeMessage(m_page, *m_current));
        m_current->m_flags |= kDrawSelected;
        PaintInPlace(*m_current);
    }
    if (m_current)
        CopyBackToScreen(dc, m_current->PaintRect());
    ReleaseMouse();
}

void CDrawBoard::ApplyStyle(CDrawDC* dc)
{
    if (m_current && m_current != &m_band) {
        if (m_current->Type() == kShapeGroup) {
            static_cast<CDrawGroup*>(m_current)->SetChildrenStyle(m_style);
        } else {
            m_current->SetStyle(m_style);
            if (m_current->Type() == kShapeText)
                static_cast<CDrawText*>(m_current)->ApplyFont();
        }
    }
    RebuildBackExceptCurrent();
    SendCurrentObject(dc);
}

BoardCursor CDrawBoard::CursorFor(QPoint point) const
{
    switch (m_tool) {
    case ID_DRAW_OBJECT:
        if (m_current && m_current->HitTestHandle(point.x(), point.y()) >= 0)
            return BoardCursor::Resize;
        if (m_current && m_current->HitTest(point.x(), point.y()))
            return m_current->Type() == kShapeText && (m_current->m_flags & kDrawEditing) ? BoardCursor::Text
                                                                                          : BoardCursor::Move;
        return BoardCursor::Arrow;
    case ID_DRAW_DELETE:
        return BoardCursor::Delete;
    case ID_DRAW_PENCIL:
        return BoardCursor::Pencil;
    case ID_DRAW_TEXT:
        return BoardCursor::Text;
    default:
        return IsTool(m_tool, ID_DRAW_LINE, ID_DRAW_ELLIPSE) ? BoardCursor::Cross : BoardCursor::Arrow;
    }
}

void CDrawBoard::SetCursorFor(QPoint point)
{
    if (m_canvas)
        m_canvas->SetBoardCursor(CursorFor(point));
}

void CDrawBoard::CancelCreate()
{
    if (m_current && m_current != &m_band && (m_current->m_flags & kDrawCreating) && !m_shapes.empty() &&
        m_shapes.back().get() == m_current)
        RemoveAt(m_shapes.size() - 1);
    m_current = nullptr;
    ReleaseMouse();
}

bool CDrawBoard::AddPicture(const QImage& bitmap, int x, int y, int scaleMode, int maxWidth, int maxHeight, int limit)
{
    if (m_current) {
        m_current->m_flags = 0;
        m_current = nullptr;
    }
    auto picture = std::make_unique<CDrawPicture>();
    picture->Setup(NewShapeBlock(0));
    const int quality = m_env ? m_env->ImageQuality() : kDefaultQuality;
    if (!picture->CreateFromBitmap(bitmap, x, y, scaleMode, maxWidth, maxHeight, limit, quality))
        return false;
    m_current = picture.get();
    Append(std::move(picture));
    return true;
}

void CDrawBoard::AddText(CDrawDC* dc, const std::string& text, int x, int y)
{
    if (m_current) {
        m_current->m_flags = 0;
        m_current = nullptr;
    }
    auto shape = std::make_unique<CDrawText>();
    shape->Setup(NewShapeBlock(0));
    CDrawText* added = shape.get();
    Append(std::move(shape));
    m_current = added;
    added->SetText(dc, text, x, y);
    added->m_flags = kDrawSelected;
}

// ---- pages ----

void CDrawBoard::DropCurrent()
{
    // A shape that is no longer in hand is no longer selected, created or dragged either.
    if (m_current && m_current != &m_band)
        m_current->m_flags = 0;
    m_current = nullptr;
}

void CDrawBoard::SelectPage(uint32_t page, CDrawDC* dc)
{
    {
        std::lock_guard lock(m_lock);
        m_page = page;
        DropCurrent();
        if (!m_back.isNull()) {
            // A member who follows a drawer through a burst of page switches gets the page picture
            // made once, for the page the burst ends on.
            m_pageSwitched = true;
            m_staleBack.Clear();
            m_staleScreen.Clear();
            m_staleScreen.Add(m_back.rect());
        }
    }
    AskRepaint(dc);
}

uint64_t CDrawBoard::KeyOf(uint32_t key1, uint32_t key2)
{
    return uint64_t(key1) << 32 | key2;
}

void CDrawBoard::Append(std::unique_ptr<CDrawObj> shape)
{
    ++m_keyCounts[KeyOf(shape->m_key1, shape->m_key2)];
    m_shapes.push_back(std::move(shape));
}

void CDrawBoard::ForgetKeys(const CDrawObj& shape)
{
    const auto held = m_keyCounts.find(KeyOf(shape.m_key1, shape.m_key2));
    if (held != m_keyCounts.end() && --held->second == 0)
        m_keyCounts.erase(held);
}

void CDrawBoard::RemoveAt(size_t index)
{
    if (m_shapes[index].get() == m_current)
        m_current = nullptr;
    ForgetKeys(*m_shapes[index]);
    Release(*m_shapes[index]);
    m_shapes.erase(m_shapes.begin() + std::ptrdiff_t(index));
}

void CDrawBoard::ClearPage(uint32_t page)
{
    std::lock_guard lock(m_lock);
    DropCurrent();
    // One pass over the board, however many shapes the page has and wherever they lie in the list.
    std::erase_if(m_shapes, [this, page](const std::unique_ptr<CDrawObj>& shape) {
        if (shape->m_boardId != page)
            return false;
        ForgetKeys(*shape);
        Release(*shape);
        return true;
    });
    if (page == m_page) {
        ClearBack();
        m_staleBack.Clear();
        m_pageSwitched = false;
    }
}

void CDrawBoard::ClearAll()
{
    std::lock_guard lock(m_lock);
    m_current = nullptr;
    m_shapes.clear();
    m_keyCounts.clear();
    // A member whose bound was told once is not told again.
    std::erase_if(m_accounts, [](const auto& account) { return !account.second.told; });
    for (auto& account : m_accounts)
        account.second.held = {};
    ClearBack();
    m_staleBack.Clear();
    m_pageSwitched = false;
}

// ---- messages ----

std::vector<uint8_t> CDrawBoard::ShapeMessage(uint32_t page, CDrawObj& shape)
{
    ByteWriter w(kWhiteboardHeaderSize + 64 + shape.PointCount() * 4);
    WriteHeader(w, page, shape.m_key1, shape.m_key2, shape.Type());
    shape.Pack(w);
    return w.Take();
}

std::vector<uint8_t> CDrawBoard::DeleteMessage(uint32_t page, uint32_t key1, uint32_t key2)
{
    ByteWriter w(28);
    WriteHeader(w, page, 0, 0, kOpDelete);
    w.U32(1).U32(key1).U32(key2);
    return w.Take();
}

std::vector<uint8_t> CDrawBoard::ClearMessage(uint32_t page, uint8_t scope)
{
    ByteWriter w(17);
    WriteHeader(w, page, 0, 0, kOpClear);
    w.U8(scope);
    return w.Take();
}

std::vector<uint8_t> CDrawBoard::ShowPageMessage(uint32_t page)
{
    ByteWriter w(16);
    WriteHeader(w, page, 0, 0, kOpShowPage);
    return w.Take();
}

int CDrawBoard::FindObject(uint32_t key1, uint32_t key2) const
{
    // Keys no shape holds (every new shape of a burst) are known without a walk through the list.
    const auto held = m_keyCounts.find(KeyOf(key1, key2));
    if (held == m_keyCounts.end())
        return -1;
    const auto holds = [&](size_t i) { return m_shapes[i]->m_key1 == key1 && m_shapes[i]->m_key2 == key2; };
    // Keys that one shape alone holds name it wherever it lies; the first of several is walked to.
    if (const size_t last = m_lastFound.load(std::memory_order_relaxed);
        held->second == 1 && last < m_shapes.size() && holds(last))
        return int(last);
    for (size_t i = 0; i < m_shapes.size(); ++i)
        if (holds(i)) {
            m_lastFound.store(i, std::memory_order_relaxed);
            return int(i);
        }
    return -1;
}

void CDrawBoard::ApplyMessage(CDrawDC* dc, const uint8_t* data, size_t length, uint32_t senderId)
{
    if (!data || length < kWhiteboardHeaderSize)
        return;
    // Only a member who may draw changes the board; a replay (sender 0) always does.
    if (!SenderAllowed(senderId))
        return;
    ByteReader r(data, length);
    const uint32_t page = r.U32();
    const uint32_t key1 = r.U32();
    const uint32_t key2 = r.U32();
    const uint32_t op = r.U32();
    {
        std::lock_guard lock(m_lock);
        if (op == kOpDelete) {
            const uint32_t n = r.U32();
            for (uint32_t i = 0; i < n && r.Remaining() >= 8; ++i) {
                const uint32_t k1 = r.U32();
                const uint32_t k2 = r.U32();
                const int index = FindObject(k1, k2);
                if (index >= 0) {
                    MarkStale(*m_shapes[size_t(index)]);
                    RemoveAt(size_t(index));
                }
            }
        } else if ((op >= kShapePencil && op <= kShapeText) || op == kShapePicture || op == kShapeGroup) {
            const uint8_t* body = data + kWhiteboardHeaderSize;
            const size_t bodyLength = length - kWhiteboardHeaderSize;
            const int index = FindObject(key1, key2);
            if (index < 0)
                AddReceived(op, page, key1, key2, body, bodyLength, senderId);
            else
                UpdateReceived(size_t(index), op, page, key1, key2, body, bodyLength, senderId);
        }
    }
    if (op == kOpClear && r.Remaining() >= 1) {
        const uint8_t scope = r.U8();
        const bool shown = scope != 0 || page == m_page;
        if (scope == 0)
            ClearPage(page);
        else
            ClearAll();
        // Shown with the turn's other changes, so that a burst of clears costs no page copy each.
        if (shown && !m_back.isNull())
            m_staleScreen.Add(m_back.rect());
    }
    AskRepaint(dc);
    // Members who are not the speaker follow the drawer to its page; a replay moves everyone.
    if (page != m_page && (!IsSpeaker() || senderId == 0) && m_canvas)
        m_canvas->OnBoardChanged(page);
}

void CDrawBoard::AddReceived(uint32_t op, uint32_t page, uint32_t key1, uint32_t key2, const uint8_t* body,
                             size_t length, uint32_t senderId)
{
    const bool counted = IsCounted(senderId);
    const Holding held = counted ? HeldBy(senderId) : Holding{};
    const Holding bound = counted ? BoundOf(senderId) : Holding{};
    // A shape holds at least its body's bytes: one for which the bound has no room is not even made.
    if (counted && !Fits(held, bound, std::max(length, kEntryBytes + HeapBytes(sizeof(CDrawObj))))) {
        Refuse(senderId);
        return;
    }
    std::unique_ptr<CDrawObj> made = CreateDrawObj(op);
    made->Unpack(page, m_canvas, key1, key2, body, length);
    if (counted) {
        const size_t bytes = EntryBytes(*made);
        if (!Fits(held, bound, bytes)) {
            Refuse(senderId);
            return;
        }
        Charge(*made, senderId, bytes);
    }
    Append(std::move(made));
    CDrawObj& shape = *m_shapes.back();
    // The newest shape lies over all the others: drawn over the page, it gives what a rebuild would.
    if (shape.m_boardId == m_page && !m_back.isNull() && !m_pageSwitched) {
        DrawIntoBack(shape);
        m_staleScreen.Add(shape.PaintRect().Normalized().ToQRect());
    }
}

void CDrawBoard::UpdateReceived(size_t index, uint32_t op, uint32_t page, uint32_t key1, uint32_t key2,
                                const uint8_t* body, size_t length, uint32_t senderId)
{
    std::unique_ptr<CDrawObj>& slot = m_shapes[index];
    // A member's change that makes a shape larger counts the shape against that member, within its
    // bound; any other change leaves it counted where it was, so that moves, restyles and deletions
    // always pass.
    const size_t before = slot->m_heldBy ? slot->m_heldBytes : EntryBytes(*slot);
    if (IsCounted(senderId)) {
        // What the shape may hold after the change, at the most: what it holds now (a picture keeps
        // its image), and for each byte of the body three of points, text or picture, or eighty of
        // a group's children (a child's entry may be 8 bytes).
        const size_t perByte = op == kShapeGroup ? 80 : 3;
        const size_t most = before + kEntryBytes + HeapBytes(sizeof(CDrawText)) + 1024 + length * perByte;
        if (!HasRoom(senderId, most, *slot)) {
            // Near the bound: what it would hold, from a copy made of the body.
            std::unique_ptr<CDrawObj> copy = CreateDrawObj(op);
            copy->Unpack(page, nullptr, key1, key2, body, length);
            size_t after = EntryBytes(*copy);
            // A picture's body without an image leaves the picture the image it has.
            if (op == kShapePicture && slot->Type() == kShapePicture &&
                !static_cast<const CDrawPicture&>(*copy).HasImage())
                after += HeapBytes(static_cast<const CDrawPicture&>(*slot).ImageBlock().capacity());
            if (after > before && !HasRoom(senderId, after, *slot)) {
                Refuse(senderId);
                return;
            }
        }
    }
    const uint32_t heldBy = slot->m_heldBy;
    Release(*slot);
    // Where it was and where it goes are drawn again from the shapes.
    MarkStale(*slot);
    if (slot->Type() != op) {
        // The keys now name a shape of another kind: it replaces the old one in its place, so that
        // one kind's body never goes into another.
        if (slot.get() == m_current)
            m_current = nullptr;
        slot = CreateDrawObj(op);
    }
    slot->Unpack(page, m_canvas, key1, key2, body, length);
    MarkStale(*slot);
    const size_t after = EntryBytes(*slot);
    Charge(*slot, IsCounted(senderId) && after > before ? senderId : heldBy, after);
}

bool CDrawBoard::OpenDrawing(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!ReadDrawingFile(path, bytes))
        return false;
    return OpenDrawingBytes(bytes.data(), bytes.size());
}

bool CDrawBoard::OpenDrawingBytes(const uint8_t* data, size_t length)
{
    const DrawingContents contents = ParseDrawing(data, length);
    if (contents.status == DrawingStatus::NotDrawing)
        return false;
    if (m_current) {
        m_current->m_flags = 0;
        m_current = nullptr;
    }
    switch (contents.status) {
    case DrawingStatus::NoOrigin:
    case DrawingStatus::Broken:
        return false;
    case DrawingStatus::Empty:
        return true;
    default:
        break;
    }
    auto group = std::make_unique<CDrawGroup>();
    group->Setup(NewShapeBlock(0));
    group->AddPoint(0, 0);
    group->AddPoint(contents.b.x() - contents.a.x(), contents.b.y() - contents.a.y());
    for (const DrawingItem& item : contents.items) {
        std::unique_ptr<CDrawObj> child = CreateDrawObj(item.type);
        child->Unpack(m_page, m_canvas, item.index, item.index, item.body, item.length);
        group->AddChild(std::move(child));
    }
    m_current = group.get();
    CDrawGroup* added = group.get();
    Append(std::move(group));
    added->TakeSnapshot();
    return true;
}
