#include "board/BoardEdit.h"

#include "board/DrawTextEdit.h"

#include <QFontMetrics>
#include <QKeyEvent>

CBoardEdit::CBoardEdit(QWidget* parent, const QRect& rect, const QFont& font, bool fit,
                       std::function<void(const std::string&)> closed)
    : QTextEdit(parent), m_closed(std::move(closed)), m_fit(fit)
{
    setObjectName(QStringLiteral("BoardEdit"));
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    setGeometry(rect);
    m_fitRect = rect;
    m_finalRect = rect;
    SetTextFont(font);
    setAlignment(Qt::AlignHCenter);
    connect(this, &QTextEdit::textChanged, this, [this] { FitToText(); });
    show();
}

void CBoardEdit::SetTextFont(const QFont& font)
{
    setFont(font);
    setCurrentFont(font);
    m_lineHeight = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
    FitToText();
}

void CBoardEdit::FitToText()
{
    if (!m_fit)
        return;
    const QFontMetrics metrics(font());
    const QString text = toPlainText();
    // Line breaks are not considered: the box grows along one line.
    const int width = metrics.horizontalAdvance(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    m_fitRect = QRect(pos(), QSize(width + m_lineHeight, int(m_lineHeight * 1.2)));
    // A line is higher than 1.2 times the font's size, and lines typed after a break go down.
    setGeometry(
        QRect(pos(), m_fitRect.size().expandedTo(TypedTextWindowSize(text, font(), cursorWidth(), frameWidth()))));
}

void CBoardEdit::Finish(bool keepText)
{
    if (m_finished)
        return;
    m_finished = true;
    m_finalRect = m_fit ? m_fitRect : geometry();
    const std::string text = keepText ? toPlainText().toStdString() : std::string();
    hide();
    if (m_closed)
        m_closed(text);
}

void CBoardEdit::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ControlModifier)) {
        Finish(true);
        return;
    }
    if (enter) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        Finish(false);
        return;
    }
    QTextEdit::keyPressEvent(event);
}
