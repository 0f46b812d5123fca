#pragma once

#include "board/BoardTypes.h"
#include "board/DrawObj.h"
#include "board/DrawOwner.h"
#include "board/DrawSelect.h"
#include "board/PageArea.h"

#include <QImage>
#include <QPoint>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CDrawPencil;

class CDrawText;

// What the board asks of the classroom: whether this user is the speaker, whether a sender may
// change the board and whether it is a teacher or assistant, the whiteboard colour and the JPEG
// quality of pictures.
class IBoardEnv
{
public:
    virtual bool IsSpeaker() const = 0;
    // Sender 0 (a replayed lesson) is never asked.
    virtual bool SenderMayDraw(uint32_t senderId) const = 0;
    virtual bool IsTeacherRole(uint32_t senderId) const = 0;
    virtual COLORREF WhiteboardColour() const = 0;
    virtual int ImageQuality() const = 0;

protected:
    ~IBoardEnv() = default;
};

// The model and controller of the object whiteboard: every shape of every page in one list, in
// drawing order; the tool and style of new shapes; the page shown and the shape in hand; the page
// as drawn (back bitmap) and a scratch picture (work bitmap). It turns the mouse input of its window
// into new, selected, moved, reshaped and deleted shapes and packs each change as a whiteboard
// message for the send callback; received and replayed messages and drawing files are applied here
// too. A board without a window (none given to Init) keeps and applies shapes all the same.
//
// A received change repaints only what it touched: a new shape is drawn over the page picture, a
// changed or deleted one has its old and new rectangles drawn again from the shapes under them, in
// list order, so the page stays what a whole rebuild would make. The window's picture catches up
// once per turn of the window's event loop (Repaint), however many messages came in it. A page
// switch (a member following the drawer) takes effect at once for everything but the pictures:
// the page picture is made once, when next shown or drawn on, however many switches came before.
//
// What one member's received shapes may hold is bounded, in shapes and in bytes of memory, each
// shape counted against the member whose message made it; a new shape past that bound is not
// shown, and a deleted or cleared one gives its room back. Shapes made here and replayed ones are
// not counted.
//
// UI thread only. The lock guards the shape list against the operations that take it (page switch,
// clearing, applying a message); the mouse operations do not take it.
class CDrawBoard
{
public:
    using SendCallback = std::function<void(const uint8_t* data, size_t length)>;

    // What the shapes counted against one member hold.
    struct Holding
    {
        size_t shapes = 0;
        size_t bytes = 0;
    };
    // A heavy lesson of one member, hundreds of long strokes among thousands of shapes, holds some
    // 6 MiB in 4000 shapes; the bound is five times that. A teacher's holds more: drawing files of up to 16 MiB, and a
    // replayed lesson comes in its name. It is a bound all the same, because on the class group a
    // relaying member can send in the teacher's name.
    static constexpr Holding kMemberBound{20000, size_t(32) << 20};
    static constexpr Holding kTeacherBound{80000, size_t(128) << 20};
    // What a shape in the list costs besides what it holds itself: its slot and its key's entry.
    static constexpr size_t kEntryBytes = 64;

    CDrawBoard();
    ~CDrawBoard();
    CDrawBoard(const CDrawBoard&) = delete;
    CDrawBoard& operator=(const CDrawBoard&) = delete;

    // canvas and env may be null (a board without a window, or with the default classroom: not the
    // speaker, every sender allowed, white, quality 75).
    void Init(IDrawOwner* canvas, uint32_t ownId, SendCallback send, const IBoardEnv* env = nullptr);
    // The same for a board that only keeps and applies shapes: no window and no page images, so
    // nothing is drawn (a reader of hostile messages and files has no page to show).
    void InitModel(uint32_t ownId, SendCallback send, const IBoardEnv* env = nullptr);

    int OnLButtonDown(CDrawDC* dc, uint32_t flags, QPoint point);
    int OnLButtonUp(CDrawDC* dc, uint32_t flags, QPoint point);
    int OnMouseMove(CDrawDC* dc, uint32_t flags, QPoint point);
    int OnLButtonDblClk(CDrawDC* dc, uint32_t flags, QPoint point);
    int OnRButtonDown(CDrawDC* dc, uint32_t flags, QPoint point);
    void OnKeyDown(CDrawDC*, UINT, UINT, UINT) {}
    BoardCursor CursorFor(QPoint point) const;
    void SetCursorFor(QPoint point);
    void CancelCreate();
    void ApplyStyle(CDrawDC* dc);
    void SendCurrentObject(CDrawDC* dc);
    bool AddPicture(const QImage& bitmap, int x, int y, int scaleMode, int maxWidth, int maxHeight, int limit);
    void AddText(CDrawDC* dc, const std::string& text, int x, int y);
    // The page shown from now on; its picture is made and shown on dc on the window's next turn (at
    // once when the window cannot be asked to).
    void SelectPage(uint32_t page, CDrawDC* dc = nullptr);
    uint32_t GetPage() const { return m_page; }
    void ClearPage(uint32_t page);
    void ClearAll();
    // Both bitmaps anew (after the whiteboard colour changed), the page redrawn onto dc.
    void Recreate(CDrawDC* dc);
    void BlitBack(CDrawDC* dc);
    // The parts of the page picture and of dc that applied messages left out of date, brought up to
    // date; the window calls it on the turn after it was asked (IDrawOwner::PostRepaint).
    void Repaint(CDrawDC* dc);
    void DrawPage(QPainter& dc);

    int FindObject(uint32_t key1, uint32_t key2) const;
    // One received or replayed message (sender 0 for a replay); dropped when short or when its
    // sender may not draw.
    void ApplyMessage(CDrawDC* dc, const uint8_t* data, size_t length, uint32_t senderId);
    // Reads a drawing file into a new group, which becomes the current shape; the caller sends it.
    bool OpenDrawing(const std::string& path);
    bool OpenDrawingBytes(const uint8_t* data, size_t length);

    // Messages the board builds.
    static std::vector<uint8_t> ShapeMessage(uint32_t page, CDrawObj& shape);
    static std::vector<uint8_t> DeleteMessage(uint32_t page, uint32_t key1, uint32_t key2);
    static std::vector<uint8_t> ClearMessage(uint32_t page, uint8_t scope);
    static std::vector<uint8_t> ShowPageMessage(uint32_t page);

    // ---- state the tools dialog and the canvas read and write ----
    size_t ShapeCount() const { return m_shapes.size(); }
    CDrawObj& Shape(size_t index) const { return *m_shapes[index]; }
    CDrawObj* Current() const { return m_current; }
    bool IsBandCurrent() const { return m_current == &m_band; }
    uint32_t Serial() const { return m_serial; }
    uint32_t OwnId() const { return m_ownId; }
    // The own id may be known only after the window was made (the login).
    void SetOwnId(uint32_t id) { m_ownId = id; }
    const QImage& BackBitmap() const { return m_back; }
    DrawStyle Style() const { return m_style; }
    IDrawOwner* Canvas() const { return m_canvas; }
    // How many times the page picture was drawn whole from the shapes.
    uint64_t PageRebuilds() const { return m_pageRebuilds; }
    Holding HeldBy(uint32_t senderId) const;
    Holding BoundOf(uint32_t senderId) const;
    // The bytes a shape in the list takes, counted against its member.
    static size_t EntryBytes(const CDrawObj& shape) { return shape.HeldBytes() + kEntryBytes; }

    DrawStyle m_style;
    UINT m_tool = ID_DRAW_PENCIL;

private:
    DrawStyleBlock NewShapeBlock(uint32_t flags);
    QColor BoardColour() const;
    void FillBackground(QImage& image) const;
    // Fills the page's back picture with the board colour; everything drawn on it counts as a change.
    void ClearBack();
    // One mouse step of a stroke being drawn: its new segment over the work copy, which holds the
    // page and the stroke so far; false without a page picture, when the stroke is drawn whole into
    // the step's area.
    bool DrawPencilStep(CDrawDC* dc, CDrawPencil& pencil);
    void RebuildBack();
    void RebuildBackExceptCurrent();
    // After a page switch, the page picture made for the page now shown, before anything reads it.
    void MakeBackCurrent();
    void RebuildBackSkipping(bool alwaysSkipCurrent);
    // Whether a rebuild leaves the shape out of the page: the shape in hand while it is drawn, moved
    // or typed.
    bool IsLeftOut(const CDrawObj& shape) const;
    // The part of the shown page a shape covers will be drawn again from the shapes (a shape of
    // another page covers none).
    void MarkStale(const CDrawObj& shape);
    // Draws the stale part of the page picture again: the background, then every shape of the page
    // that reaches it, in list order, clipped to it.
    void RebuildStale();
    // A shape that was sent or deselected, drawn into the page in its place in the list.
    void PaintInPlace(CDrawObj& shape);
    // The stale parts of the page picture and of dc brought up to date.
    void RepaintNow(CDrawDC* dc);
    // After a message: a repaint now, or on the window's next turn when it can.
    void AskRepaint(CDrawDC* dc);
    // One rectangle of the page shown on dc again, with the shape in hand over it while it is drawn
    // or moved.
    void ShowRect(CDrawDC* dc, const QRect& rect);
    void DrawCurrentInRect(CDrawDC* dc, const BoardRect& rect);
    void Deselect(CDrawDC* dc, CDrawObj* shape);
    void CopyBackToScreen(CDrawDC* dc, const BoardRect& rect);
    void StartBand(uint32_t flags);
    void DrawIntoBack(CDrawObj& shape);
    bool IsTopmostOnPage(const CDrawObj& shape) const;
    static uint64_t KeyOf(uint32_t key1, uint32_t key2);
    // Every shape joins the list here and leaves it through RemoveAt, ClearPage or ClearAll, which
    // keep the key counts.
    void Append(std::unique_ptr<CDrawObj> shape);
    void ForgetKeys(const CDrawObj& shape);
    void RemoveAt(size_t index);
    // The current shape becomes none and loses its flags.
    void DropCurrent();
    void Send(const std::vector<uint8_t>& message);
    bool SenderAllowed(uint32_t senderId) const;
    // A received shape message for keys no shape holds, and one for the shape at index.
    void AddReceived(uint32_t op, uint32_t page, uint32_t key1, uint32_t key2, const uint8_t* body, size_t length,
                     uint32_t senderId);
    void UpdateReceived(size_t index, uint32_t op, uint32_t page, uint32_t key1, uint32_t key2, const uint8_t* body,
                        size_t length, uint32_t senderId);
    // Whether the sender's shapes are counted: not the replay's (0), nor this member's own.
    bool IsCounted(uint32_t senderId) const { return senderId != 0 && senderId != m_ownId; }
    // Whether a bound that holds held has room for one more shape of bytes.
    static bool Fits(const Holding& held, const Holding& bound, size_t bytes);
    // Whether the sender's bound has room for a shape of bytes in place of replacing, which may be
    // counted against another member or none.
    bool HasRoom(uint32_t senderId, size_t bytes, const CDrawObj& replacing) const;
    // The shape's bytes counted against a member (none for 0), and given back.
    void Charge(CDrawObj& shape, uint32_t senderId, size_t bytes);
    void Release(CDrawObj& shape);
    // A received shape not shown: said once per member.
    void Refuse(uint32_t senderId);
    bool IsSpeaker() const;
    void CaptureMouse();
    void ReleaseMouse();

    std::vector<std::unique_ptr<CDrawObj>> m_shapes;
    // How many shapes of the list hold each pair of keys (key1 high, key2 low). A shape's keys do
    // not change while it is in the list: an update carries the keys it was found by.
    std::unordered_map<uint64_t, uint32_t> m_keyCounts;
    // Where the last shape found by its keys was: a run of changes to one shape (a stroke being
    // drawn, a shape a member keeps moving) finds it without a walk through the list.
    mutable std::atomic<size_t> m_lastFound{0};
    // What is counted against each member that sent shapes, and whether its bound was told.
    struct Account
    {
        Holding held;
        bool told = false;
    };
    std::unordered_map<uint32_t, Account> m_accounts;
    IDrawOwner* m_canvas = nullptr;
    QImage m_back;
    QImage m_work;
    // Counts the changes of m_back, so that the work copy of a stroke being drawn knows when it
    // holds an old page.
    uint64_t m_backVersion = 0;
    uint64_t m_pageRebuilds = 0;
    uint64_t m_workVersion = 0;
    const CDrawObj* m_workStroke = nullptr;
    // What applied messages changed and no repaint has shown yet: parts of the page picture to draw
    // again from the shapes, and parts of the window's picture to copy again from the page picture.
    PageArea m_staleBack;
    PageArea m_staleScreen;
    // A repaint was asked of the window and has not come yet.
    bool m_repaintAsked = false;
    // The page shown changed and the page picture still holds another one.
    bool m_pageSwitched = false;
    CDrawSelect m_band;
    CDrawObj* m_current = nullptr;
    uint32_t m_serial = 0;
    uint32_t m_ownId = 0;
    SendCallback m_send;
    const IBoardEnv* m_env = nullptr;
    std::mutex m_lock;
    uint32_t m_page = 0;
};
