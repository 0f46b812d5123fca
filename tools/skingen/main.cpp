// Builds a skin's pictures, and the event sounds, into a program folder.
//
//   skingen --layouts <folder with 800.ini and 1024.ini> --skin <skin folder to fill>
//           [--theme <theme file>] [--sounds <recipe file> --sound-out <folder>] [--preview <png>]
//
// The layout files are copied into the skin folder beside the pictures they name. A theme file
// gives the colours to draw in (section "Colors", see Theme.h) and values written over the copied
// layout files (section "Layout", keys "Section/Key"), so one set of layouts serves several skins.

#include "tools/skingen/NetMoviePainter.h"
#include "tools/skingen/SkinPainter.h"
#include "tools/skingen/SoundWriter.h"
#include "tools/skingen/Theme.h"
#include "platform/framework/Profile.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Writes the theme's "Layout" values ("Section/Key=value") into a copied layout file.
bool ApplyLayoutValues(const std::string& theme, const std::string& layout)
{
    for (const std::string& name : ProfileKeys(theme, "Layout")) {
        const size_t slash = name.find('/');
        if (slash == std::string::npos || slash == 0 || slash + 1 == name.size()) {
            std::fprintf(stderr, "skingen: %s: [Layout] %s names no Section/Key\n", theme.c_str(), name.c_str());
            return false;
        }
        const std::string value = ProfileGetString(theme, "Layout", name, "", 1024);
        if (!ProfileWriteString(layout, name.substr(0, slash), name.substr(slash + 1), value)) {
            std::fprintf(stderr, "skingen: cannot write %s\n", layout.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string layouts, skin, theme, sounds, soundOut, preview;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* option = argv[i];
        const char* value = argv[i + 1];
        if (!std::strcmp(option, "--layouts"))
            layouts = value;
        else if (!std::strcmp(option, "--skin"))
            skin = value;
        else if (!std::strcmp(option, "--theme"))
            theme = value;
        else if (!std::strcmp(option, "--sounds"))
            sounds = value;
        else if (!std::strcmp(option, "--sound-out"))
            soundOut = value;
        else if (!std::strcmp(option, "--preview"))
            preview = value;
        else {
            std::fprintf(stderr, "skingen: unknown option %s\n", option);
            return 2;
        }
    }
    if (layouts.empty() || skin.empty() || sounds.empty() != soundOut.empty()) {
        std::fprintf(stderr, "usage: skingen --layouts DIR --skin DIR [--theme FILE] [--sounds FILE --sound-out DIR] "
                             "[--preview PNG]\n");
        return 2;
    }

    // Text is drawn with the font database, which needs a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    if (!theme.empty()) {
        SkinTheme colours;
        if (!colours.Load(theme))
            return 1;
        SetTheme(colours);
    }

    const QString skinDir = QString::fromStdString(skin);
    if (!QDir().mkpath(skinDir) || (!soundOut.empty() && !QDir().mkpath(QString::fromStdString(soundOut)))) {
        std::fprintf(stderr, "skingen: cannot create the output folders\n");
        return 1;
    }
    QImage previews;
    for (const char* name : {"800.ini", "1024.ini"}) {
        const QString source = QString::fromStdString(layouts) + QLatin1Char('/') + QLatin1String(name);
        const QString target = skinDir + QLatin1Char('/') + QLatin1String(name);
        QFile::remove(target);
        if (!QFile::copy(source, target)) {
            std::fprintf(stderr, "skingen: cannot copy %s\n", qPrintable(source));
            return 1;
        }
        if (!theme.empty() && !ApplyLayoutValues(theme, target.toStdString()))
            return 1;
        CSkinPainter painter(target.toStdString(), skinDir);
        if (!painter.Run())
            return 1;
        if (!preview.empty()) {
            QString path = QString::fromStdString(preview);
            path.insert(path.lastIndexOf(QLatin1Char('.')),
                        QLatin1Char('-') + QString::fromLatin1(name).section('.', 0, 0));
            painter.Preview().save(path);
        }
    }
    if (!NetMoviePainter::Write(skinDir)) {
        std::fprintf(stderr, "skingen: cannot write the net movie skin\n");
        return 1;
    }
    if (sounds.empty())
        return 0;
    return SoundWriter::WriteAll(sounds, soundOut) ? 0 : 1;
}
