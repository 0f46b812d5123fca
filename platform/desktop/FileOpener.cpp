#include "platform/desktop/FileOpener.h"

#include "platform/desktop/MessageBox.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

// An opener that has not failed by then is taken to have opened the file: xdg-open may wait for
// the program it starts, which runs as long as the user keeps it.
constexpr int kSettleMs = 5000;

QString& ProgramSetting()
{
    static QString program;
    return program;
}

std::unique_ptr<IFileViewer>& ViewerSlot()
{
    static std::unique_ptr<IFileViewer> viewer;
    return viewer;
}

QUrl TargetUrl(const QString& target)
{
    const QUrl url(target);
    if (url.isValid() && url.scheme().size() > 1)
        return url;
    return QUrl::fromLocalFile(target);
}

std::string WithPath(std::string text, const std::string& path)
{
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, path);
    return text;
}

} // namespace

void CDesktopOpener::SetProgram(const QString& program)
{
    ProgramSetting() = program;
}

QString CDesktopOpener::Program()
{
    return ProgramSetting();
}

void CDesktopOpener::Open(const QString& target, QObject* context, Result done)
{
    const QPointer<QObject> guard(context);
    auto report = [guard, hasContext = context != nullptr, done = std::move(done)](bool opened) {
        if (done && (!hasContext || guard))
            done(opened);
    };
    QString program = ProgramSetting();
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        report(QDesktopServices::openUrl(TargetUrl(target)));
        return;
    }
    // No parent: a process still running when the client quits is left to run, not killed with it.
    auto* process = new QProcess;
    auto decided = std::make_shared<bool>(false);
    auto decide = [decided, report](bool opened) {
        if (*decided)
            return;
        *decided = true;
        report(opened);
    };
    QObject::connect(process, &QProcess::finished, process, [process, decide](int code, QProcess::ExitStatus status) {
        decide(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, decide](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        decide(false);
        process->deleteLater();
    });
    QTimer::singleShot(kSettleMs, process, [decide] { decide(true); });
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    const QUrl url = TargetUrl(target);
    process->start(program, {url.isLocalFile() ? url.toLocalFile() : url.toString()});
}

void RegisterFileViewer(std::unique_ptr<IFileViewer> viewer)
{
    ViewerSlot() = std::move(viewer);
}

IFileViewer* RegisteredFileViewer()
{
    return ViewerSlot().get();
}

void OpenOrShowFile(const std::string& path, QWidget* parent, OpenFailureTexts texts)
{
    const QPointer<QWidget> owner(parent);
    CDesktopOpener::Open(QString::fromStdString(path), nullptr, [path, owner, texts](bool opened) {
        if (opened)
            return;
        QWidget* window = owner.data();
        if (IFileViewer* viewer = RegisteredFileViewer(); viewer && viewer->CanShow(path)) {
            viewer->Show(path, WithPath(texts.shownHere, path), window);
            return;
        }
        ShowMessageBox(window, WithPath(texts.cannotOpen, path), texts.caption, MB_OK | MB_ICONINFORMATION);
    });
}
