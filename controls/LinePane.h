#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

#include <deque>
#include <string>

// A read-only text pane that keeps the last maxLines lines it was given, shown as plain text, never
// as markup. Appended lines wait until the turn of the event loop is over and are then shown
// together, in one insertion at the end and one repaint, and while lines keep coming at most every
// kDrawIntervalMs: a line costs its own length whatever the pane holds, and a flood of lines a few
// draws a second. Lines that would leave the pane at once are never shown. UI thread only.
class CLinePane : public QPlainTextEdit
{
public:
    static constexpr int kDrawIntervalMs = 40;

    CLinePane(QWidget* parent, int maxLines);

    // Text of one or more lines ("\r\n" or "\n" ends each); a text whose last line has no break
    // still ends its line, so that the next text starts a line of its own.
    void AppendText(const std::string& text);
    // Empties the pane, what waits to be shown too.
    void ClearLines();
    // What waits goes to the pane now (the turn's end does it otherwise).
    void ShowPending();
    int MaxLines() const { return m_maxLines; }
    size_t PendingLines() const { return m_pending.size(); }

private:
    int m_maxLines;
    std::deque<QString> m_pending; // the lines still to show, at most m_maxLines
    bool m_posted = false;
    QElapsedTimer m_lastShown;
    QTimer m_later;
};
