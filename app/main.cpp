#include "board/BoardFeature.h"
#include "classroom/ClassroomFeature.h"
#include "core/frame/LumivarentaApp.h"
#include "media/MediaFeature.h"
#include "platform/framework/WebEngineSandbox.h"

#include <QApplication>

#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    // The course page view's browser shares its drawing contexts with the application's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // As root the browser would end the process once the main frame builds its course page view.
    DisableWebEngineSandboxForRoot(RunningAsRoot());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setQuitOnLastWindowClosed(true);

    std::string argument;
    if (argc > 1) {
        argument = argv[1];
        // The argument carries the password: blank it so other users' process listings can't read it.
        std::memset(argv[1], ' ', std::strlen(argv[1]));
    }

    // The feature libraries take over from the core's stand-ins before the environment is built.
    RegisterBoardFeature();
    RegisterMediaFeature();
    RegisterClassroomFeature();

    int result = 0;
    {
        CLumivarentaApp theApp;
        result = theApp.Run(argument);
    }
    return result;
}
