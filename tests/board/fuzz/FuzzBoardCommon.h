#pragma once

// Set-up the whiteboard fuzz targets share: an application object for fonts and painting, and a
// board without a window.

#include "board/DrawBoard.h"

#include <QGuiApplication>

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

// A classroom where sender 2 may not draw.
class FuzzBoardEnv : public IBoardEnv
{
public:
    bool IsSpeaker() const override { return speaker; }
    bool SenderMayDraw(uint32_t id) const override { return id != 2; }
    COLORREF WhiteboardColour() const override { return 0xFFFFFF; }
    int ImageQuality() const override { return 60; }
    bool speaker = false;
};

// Packs every shape again, as a later change would send it.
inline void RepackAll(CDrawBoard& board)
{
    for (size_t i = 0; i < board.ShapeCount(); ++i)
        (void)CDrawBoard::ShapeMessage(board.GetPage(), board.Shape(i));
}
