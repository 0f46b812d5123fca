#pragma once

#include "board/BoardRecord.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What the canvas asks of the window that shows it. A viewer's canvas has no host.
class IBoardCanvasHost
{
public:
    virtual ~IBoardCanvasHost() = default;
    // The window shows its picture again over area (screen pixels).
    virtual void RepaintArea(const QRect& area) = 0;
    // Opens the text edit at box with font; fit makes it follow its text.
    virtual void OpenEdit(const QRect& box, const QFont& font, bool fit) = 0;
    // Asks the open edit to close; its text then arrives through CBoardCanvas::SetText.
    virtual void CloseEdit() = 0;
    virtual void SetEditFont(const QFont& font) = 0;
    // The size of the edit's window when it closed.
    virtual QSize EditSize() const = 0;
    virtual void SetToolCursor(int tool) = 0;
    // A close message to the window.
    virtual void CloseBoard() = 0;
};

// The process-wide stroke buffer of the pencil and the eraser: 101 points.
struct BoardStrokeBuffer
{
    static constexpr int kCapacity = 101;
    std::array<QPoint, kCapacity> points{};
    int count = 0;

    bool Add(const QPoint& a, const QPoint& b);
    std::vector<QPoint> Take();
};
BoardStrokeBuffer& g_boardPoints();
// Taken around every drawing step and every replay; a thread may enter it again.
std::recursive_mutex& g_boardLock();

// The drawing engine of the annotation board: three screen-size images (the frozen background,
// the canvas shown, the undo image that is also the preview's compose buffer), the fifteen tools,
// the record of every finished step and the replay of received records. Unlike the whiteboard it
// keeps no shapes: every step becomes pixels at once. UI thread only.
class CBoardCanvas
{
public:
    struct State
    {
        int tool = BoardToolPencil;
        int previousTool = BoardToolPencil;
        int penStyle = 0;
        int width = 2;
        uint32_t penColour = 0x0000FF;
        uint32_t brushColour = 0xFFFFFF;
        BoardLogFont font;
        int transparentText = 1;
        int reserved = 0;
        int drawing = 0;
        int typing = 0;
        QPoint start;
        QPoint current;
        QPoint p1;
        QPoint p2;
        QRect lastRect;
    };

    CBoardCanvas() = default;

    void Reset();
    // screenImage is the frozen screen, used when screenBackground is set (else the images are white).
    void Init(IBoardCanvasHost* host, int width, int height, int screenBackground, const QImage& screenImage = {});
    void SetBackground(const QImage& source, int width, int height);
    void FreeResources();
    bool HasImages() const { return !m_canvas.isNull(); }

    // The picture the window shows (the canvas, with a preview over it while dragging).
    const QImage& WindowImage() const { return m_window; }
    const QImage& CanvasImage() const { return m_canvas; }
    const QImage& UndoImage() const { return m_undo; }
    const QImage& BackgroundImage() const { return m_background; }
    // Paint: the window shows the canvas image again.
    void Paint();

    void DrawShape(QImage& target, const QPoint* points, int count, const std::string& text, bool fromReplay);
    QRect ShapeRect(int tool, int width, const QPoint* points, int count) const;

    void BeginDraw(int x, int y);
    void TrackDraw(int x, int y);
    void EndDraw(int x, int y);
    void OnArrowKey(int key);

    void SetText(const std::string& text);
    void CommitText(const std::string& text);
    void Undo();
    void Refresh();
    void Fill(uint32_t colour);
    void SetFont(const BoardLogFont& font);

    // The record of the step in progress into out; its length (73 with headOnly, 0 for none).
    size_t BuildRecord(std::vector<uint8_t>& out, bool headOnly);
    // Replays one record; dc, when given, receives the drawing too (a viewer's window).
    void PlayRecord(QImage* dc, const uint8_t* record, size_t length);

    State& GetState() { return m_state; }
    const State& GetState() const { return m_state; }
    int ReplayMark() const { return m_replayMark; }
    QSize Size() const { return m_size; }
    const QRect& TextBox() const { return m_textBox; }
    const std::string& Text() const { return m_text; }
    int SetToolCursor() const;

private:
    void ToWindow(const QImage& source, const QRect& area);
    BoardRecordHead Head() const;
    void MakeImages(int width, int height, const QImage* source);

    IBoardCanvasHost* m_host = nullptr;
    State m_state;
    int m_screenBackground = 0;
    QSize m_size;
    std::string m_text;
    QRect m_textBox;
    bool m_editFit = false;
    QImage m_background;
    QImage m_canvas;
    QImage m_undo;
    QImage m_window;
    int m_replayMark = 0;
};
