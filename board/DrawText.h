#pragma once

#include "board/DrawObj.h"
#include "board/DrawTextEdit.h"

#include <QFont>

#include <string>

// A text box (type 8): word-wrapped text in its own font and in the pen colour, in a box of two
// points that its text sizes. It is typed in place: the edit window opens over the box when the
// box is placed or double-clicked and closes when a press lands elsewhere; the box can be moved
// but has no handles.
class CDrawText : public CDrawObj
{
public:
    // Pasted texts are cut to this many characters.
    static constexpr size_t kMaxPastedLength = 1000;

    CDrawText();
    ~CDrawText() override;

    void Setup(const DrawStyleBlock& block) override;
    void SetStyle(const DrawStyle& style) override;
    int LButtonDown(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int LButtonUp(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int MouseMove(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int LButtonDblClk(CDrawDC* dc, uint32_t flags, QPoint point) override;
    BoardRect GetBoundRect() const override { return TwoPointBound(); }
    uint32_t Pack(ByteWriter& out) override;
    void Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                size_t length) override;
    void Draw(QPainter& dc) override;
    // A dotted frame around the box, while the text is neither created nor edited.
    void DrawSelection(QPainter& dc) const override;
    size_t HeldBytes() const override;

    // Closes the edit window and sizes the box to it: 0 when the text was being edited, else 1.
    int EndEdit();
    // After the style changed: the open editor takes the new font, a closed box is refitted to it.
    void ApplyFont();
    // Fills a new shape with text at (x, y) and sizes its box: cut to 1000 characters, tabs as four
    // spaces. The result of EndEdit.
    int SetText(CDrawDC* dc, const std::string& text, int x, int y);

    const std::string& Text() const { return m_edit.Text(); }
    const LogFont& Font() const { return m_logFont; }
    CDrawTextEdit& Edit() { return m_edit; }

private:
    void OpenEdit(CDrawDC* dc);
    const QFont& QtFont();
    int LineHeight() const;

    CDrawTextEdit m_edit;
    LogFont m_logFont;
    QFont m_font;
    bool m_fontMade = false;
};
