#pragma once

#include <QRect>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

// Every line of the text in an edit (a QPlainTextEdit or a QTextEdit) shows whole: no scroll bar
// takes the edit's room, it is scrolled nowhere, no line wraps, and each line lies in the edit's
// view from its start to the cursor after its last character, as high as the cursor.
template <class Edit> void ExpectEveryLineShows(Edit& edit)
{
    EXPECT_FALSE(edit.verticalScrollBar()->isVisibleTo(&edit));
    EXPECT_FALSE(edit.horizontalScrollBar()->isVisibleTo(&edit));
    EXPECT_EQ(edit.verticalScrollBar()->value(), 0);
    EXPECT_EQ(edit.horizontalScrollBar()->value(), 0);
    const QRect viewport = edit.viewport()->rect();
    const QTextDocument& document = *edit.document();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.layout()->lineCount(), 1) << "line " << block.blockNumber() << " wraps";
        QTextCursor start(block);
        QTextCursor end(block);
        end.movePosition(QTextCursor::EndOfBlock);
        EXPECT_TRUE(viewport.contains(edit.cursorRect(start))) << "line " << block.blockNumber();
        EXPECT_TRUE(viewport.contains(edit.cursorRect(end))) << "line " << block.blockNumber();
    }
}
