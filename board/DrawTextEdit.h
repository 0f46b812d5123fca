#pragma once

#include <QFont>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <string>

class QWidget;

// The size a text needs in its box, measured as the text edit fits itself: each line's width from
// the character widths (a character of several bytes counts one line height), the widest line plus
// one line height across, and 1.2 line heights per line break plus 1.2 line heights and one pixel
// down. Lines break at CR LF. Only the first 1024 bytes are measured.
QSize FitTextSize(const std::string& text, int lineHeight, const std::function<double(unsigned char)>& charWidth);

// The size an edit window needs to show the lines typed in it whole, each laid out in font on one
// line however long, with the cursor after the widest and the window's frame around them. Lines
// break at LF.
QSize TypedTextWindowSize(const QString& text, const QFont& font, int cursorWidth, int frameWidth);

// Number of characters (not bytes) of UTF-8 text.
size_t Utf8Length(const std::string& text);

// The in-place editor of a text shape: the text itself, kept while no edit window is open, and the
// multi-line edit window that opens over the shape's box, grows with its text and stores its final
// size when it closes. The box is fitted to the text; the window over it is as large as the box and
// at least as large as its frame and the lines typed need, so that every character shows as it is
// typed. Without a parent window the editor still keeps and fits its text, so a text shape is sized
// the same on a board without a window. UI thread only.
class CDrawTextEdit
{
public:
    // Texts this long are not refitted.
    static constexpr size_t kNoFitLength = 1000;

    CDrawTextEdit();
    ~CDrawTextEdit();
    CDrawTextEdit(const CDrawTextEdit&) = delete;
    CDrawTextEdit& operator=(const CDrawTextEdit&) = delete;

    // Opens the editor at rect (window coordinates) with the stored text, then sets the font.
    // onEscape runs after Escape emptied the text and closed the window.
    void Create(QWidget* parent, const QRect& rect, const QFont& font, int lineHeight, bool fit,
                std::function<void()> onEscape = {});
    void SetTextFont(const QFont& font, int lineHeight);
    void FitToText();
    // Closes the editor: the window's text and rectangle are kept.
    void Destroy();
    bool IsOpen() const { return m_open; }
    bool HasWindow() const { return !m_window.isNull(); }
    QPlainTextEdit* Window() const { return m_window.data(); }
    void Focus();

    // The text with CR LF line breaks.
    const std::string& Text() const;
    void SetText(const std::string& text);
    QRect Rect() const { return m_rect; }
    QRect FinalRect() const { return m_finalRect; }
    int LineHeight() const { return m_lineHeight; }

private:
    class CWindow;
    void OnEscape();
    void TakeWindowText() const;
    QRect WindowRect() const;

    mutable std::string m_text;
    bool m_fit = false;
    bool m_open = false;
    QRect m_rect;
    QRect m_finalRect;
    int m_lineHeight = 0;
    QFont m_font;
    QPointer<QPlainTextEdit> m_window;
    std::function<void()> m_onEscape;
};
