#include "controls/TextPane.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

void AppendToTextPane(QPlainTextEdit* pane, const std::string& text, int maxLines)
{
    if (!pane)
        return;
    if (pane->toPlainText().count(QLatin1Char('\n')) > maxLines) {
        QTextCursor first(pane->document()->firstBlock());
        first.select(QTextCursor::BlockUnderCursor);
        first.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        first.removeSelectedText();
    }
    QString add = QString::fromStdString(text);
    add.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor end(pane->document());
    end.movePosition(QTextCursor::End);
    end.insertText(add);
    pane->setTextCursor(end);
}
