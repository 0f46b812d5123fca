#pragma once

// Movie courses for the course page view's suites: a short MPEG-1 program stream made with Debian's
// ffmpeg, as a "Local file" course would be, and a work area whose course page view plays it.

#include "board/CourseMoviePane.h"
#include "board/LumivarentaView.h"
#include "board/VExplorer.h"
#include "tests/board/PageSyncFakes.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

// A moving test picture with a tone, seconds long, at path.
inline bool MakeMovie(const QString& path, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v",
                                            "error",
                                            "-y",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "testsrc=size=352x288:rate=25",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "sine=frequency=440:sample_rate=44100",
                                            "-t",
                                            QString::number(seconds),
                                            "-c:v",
                                            "mpeg1video",
                                            "-b:v",
                                            "1150k",
                                            "-c:a",
                                            "mp2",
                                            "-b:a",
                                            "224k",
                                            "-f",
                                            "mpeg",
                                            path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 && QFile::exists(path);
}

// The course page view of a work area, and whether its movie is open and sounding.
inline CCourseMoviePane& MovieOf(CLumivarentaView& area)
{
    return area.PageView()->MoviePane();
}
inline bool MovieSounds(CLumivarentaView& area)
{
    return MovieOf(area).IsOpen() && MovieOf(area).IsPlaying();
}
inline bool MovieClosed(CLumivarentaView& area)
{
    return !MovieOf(area).IsOpen() && !MovieOf(area).IsPlaying() && MovieOf(area).isHidden();
}
