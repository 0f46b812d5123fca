#pragma once

#include <QRect>
#include <QTextEdit>

#include <functional>
#include <string>

// The edit in which the text and callout tools take their text. Enter commits it, Ctrl+Enter
// starts a new line, Escape commits an empty text. With the fit flag the text's box grows to the
// right as the user types, and the window over it is as large as the box and at least as large as
// the lines typed need, so that every character shows as it is typed; the box is what the edit
// leaves when it closes. Without it the edit keeps the callout's box.
class CBoardEdit : public QTextEdit
{
    Q_OBJECT

public:
    // closed receives the text once, when the edit closes.
    CBoardEdit(QWidget* parent, const QRect& rect, const QFont& font, bool fit,
               std::function<void(const std::string&)> closed);

    void SetTextFont(const QFont& font);
    void FitToText();
    // Closes the edit and reports its text.
    void Finish(bool keepText);
    QSize FinalSize() const { return m_finalRect.size(); }
    bool IsFit() const { return m_fit; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void(const std::string&)> m_closed;
    bool m_fit = false;
    bool m_finished = false;
    int m_lineHeight = 14;
    // The box fitted to the text, and the one the edit left when it closed.
    QRect m_fitRect;
    QRect m_finalRect;
};
