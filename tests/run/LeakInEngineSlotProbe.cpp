// Leaks on purpose, from code of ours that the browser engine calls: a slot for a page's
// loadFinished, as the course browser connects it. The leak check must report it, though the
// engine's frames lie below it in the stack, and report nothing of what the engine leaves itself.
// The program exits cleanly once the page has loaded; only the leak check at its end decides.

#include <QGuiApplication>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

// Keeps the compiler from seeing that the block is never used.
void* volatile g_sink = nullptr;

[[gnu::noinline]] void LeakInEngineSlot()
{
    char* block = new char[48];
    std::memset(block, 1, 48);
    g_sink = block;
    // The one pointer to it is dropped: a leak.
    g_sink = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // As the client and the suites start the engine.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QGuiApplication app(argc, argv);
    bool loaded = false;
    {
        QWebEngineProfile profile;
        QWebEnginePage page(&profile);
        QObject::connect(&page, &QWebEnginePage::loadFinished, &app, [&](bool) {
            loaded = true;
            LeakInEngineSlot();
            QTimer::singleShot(100, &app, &QCoreApplication::quit);
        });
        page.setHtml(QStringLiteral("<p>probe</p>"));
        QTimer::singleShot(60000, &app, &QCoreApplication::quit);
        app.exec();
    }
    std::printf("page loaded: %s\n", loaded ? "yes" : "no");
    return loaded ? 0 : 3;
}
