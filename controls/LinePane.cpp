#include "controls/LinePane.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

CLinePane::CLinePane(QWidget* parent, int maxLines) : QPlainTextEdit(parent), m_maxLines(std::max(1, maxLines))
{
    setReadOnly(true);
    // The empty block after the last line break is no line of text. A bounded document keeps no
    // undo history either, which would otherwise hold every line ever shown and removed.
    setMaximumBlockCount(m_maxLines + 1);
    setUndoRedoEnabled(false);
    m_later.setSingleShot(true);
    connect(&m_later, &QTimer::timeout, this, &CLinePane::ShowPending);
}

void CLinePane::AppendText(const std::string& text)
{
    const QString add = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    qsizetype from = 0;
    while (from < add.size()) {
        qsizetype end = add.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = add.size();
        qsizetype cut = end;
        if (cut > from && add.at(cut - 1) == QLatin1Char('\r'))
            --cut;
        m_pending.emplace_back(add.mid(from, cut - from));
        from = end + 1;
    }
    while (m_pending.size() > static_cast<size_t>(m_maxLines))
        m_pending.pop_front();
    if (m_posted || m_pending.empty())
        return;
    m_posted = true;
    const qint64 since = m_lastShown.isValid() ? m_lastShown.elapsed() : kDrawIntervalMs;
    if (since >= kDrawIntervalMs)
        QMetaObject::invokeMethod(this, &CLinePane::ShowPending, Qt::QueuedConnection);
    else
        m_later.start(static_cast<int>(kDrawIntervalMs - since));
}

void CLinePane::ShowPending()
{
    m_posted = false;
    m_later.stop();
    if (m_pending.empty())
        return;
    m_lastShown.start();
    qsizetype size = 0;
    for (const QString& line : m_pending)
        size += line.size() + 1;
    QString add;
    add.reserve(size);
    for (const QString& line : m_pending)
        add.append(line).append(QLatin1Char('\n'));
    m_pending.clear();
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(add);
    setTextCursor(end);
    // The whole last line in view, not only the caret after it.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CLinePane::ClearLines()
{
    m_pending.clear();
    clear();
}
