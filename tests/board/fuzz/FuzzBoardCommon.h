#pragma once

// Set-up the whiteboard fuzz targets share: an application object for fonts and painting, a board
// that only keeps shapes (no window, no page images: each input costs what its messages cost), and a
// small picture every shape is drawn onto once.

#include "board/DrawBoard.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <vector>

// Font look-ups of the texts' face names fill fontconfig's caches, which live until the process
// ends; the leak checker is told so here, where the sanitizer asks for its defaults.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

inline void MakeFuzzApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QCoreApplication::instance())
        new QGuiApplication(argc, argv);
}

// A classroom where sender 2 may not draw and sender 3 is a teacher.
class FuzzBoardEnv : public IBoardEnv
{
public:
    bool IsSpeaker() const override { return speaker; }
    bool SenderMayDraw(uint32_t id) const override { return id != 2; }
    bool IsTeacherRole(uint32_t id) const override { return id == 3; }
    COLORREF WhiteboardColour() const override { return 0xFFFFFF; }
    int ImageQuality() const override { return 60; }
    bool speaker = false;
};

// Qt lets go of the fonts and glyph caches a text no longer uses on a timer of its event loop,
// which a fuzz run never enters: without a turn of it now and then, a run that draws texts in
// thousands of faces and sizes keeps every one of them.
inline void RunQtTimersNowAndThen()
{
    static unsigned runs = 0;
    if (++runs % 512 == 0)
        QCoreApplication::processEvents();
}

// Draws every shape; the picture is small, so a hostile shape costs what it draws there.
inline void DrawAll(CDrawBoard& board)
{
    static QImage picture(64, 48, QImage::Format_RGB32);
    RunQtTimersNowAndThen();
    if (board.ShapeCount() == 0)
        return;
    QPainter dc(&picture);
    for (size_t i = 0; i < board.ShapeCount(); ++i)
        board.Shape(i).Draw(dc);
}

// Packs every shape again, as a later change would send it.
inline void RepackAll(CDrawBoard& board)
{
    for (size_t i = 0; i < board.ShapeCount(); ++i)
        (void)CDrawBoard::ShapeMessage(board.GetPage(), board.Shape(i));
}
