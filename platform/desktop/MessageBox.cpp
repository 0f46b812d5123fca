#include "platform/desktop/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include <atomic>
#include <map>
#include <string>

namespace {

std::atomic<CMessageBoxScript*> g_script{nullptr};
std::atomic<bool> g_modalsCancelled{false};

int FirstButton(UINT type)
{
    const UINT buttons = type & MB_BUTTONMASK;
    return (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDYES : IDOK;
}

// Whether another shown window of the program stays on top of the others (the quiz's answer sheet,
// the frame made topmost): a window manager keeps such windows above every normal one, so a question
// asked meanwhile would open under them, and the program would seem to wait for nothing.
bool AnotherWindowStaysOnTop(const QWidget& asking)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != &asking && window->isVisible() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return true;
    return false;
}

// The question comes above such windows for as long as it is asked. Marked to stay on top itself it
// still goes under them while it is a transient of one ordinary window (the window manager raises it
// with that window's group, among the ordinary ones): on X11 it is made a transient of the whole
// program instead, which keeps it above each of the program's windows, the topmost ones included.
class CAboveTopmost
{
public:
    explicit CAboveTopmost(QWidget& asking)
        : m_asking(&asking), m_lifted(!asking.isVisible() && !asking.windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
                                      AnotherWindowStaysOnTop(asking))
    {
        if (!m_lifted)
            return;
        asking.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        asking.winId();
        if (QWindow* window = asking.windowHandle()) {
            m_transientParent = window->transientParent();
            window->setTransientParent(nullptr);
        }
    }
    ~CAboveTopmost()
    {
        // A dialog may be asked again later, when nothing stays on top.
        if (!m_lifted || !m_asking || m_asking->isVisible())
            return;
        if (QWindow* window = m_asking->windowHandle(); window && m_transientParent)
            window->setTransientParent(m_transientParent);
        m_asking->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    }
    CAboveTopmost(const CAboveTopmost&) = delete;
    CAboveTopmost& operator=(const CAboveTopmost&) = delete;

private:
    QPointer<QWidget> m_asking;
    QPointer<QWindow> m_transientParent;
    bool m_lifted;
};

QMessageBox::Icon BoxIcon(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The notice boxes open now, by key; a closed box deletes itself and its entry reads null.
std::map<std::string, QPointer<QMessageBox>, std::less<>>& NoticeBoxes()
{
    static std::map<std::string, QPointer<QMessageBox>, std::less<>> boxes;
    return boxes;
}

} // namespace

void CMessageBoxScript::QueueAnswer(int answer)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back(answer);
}

void CMessageBoxScript::SetDefaultAnswer(int answer)
{
    std::lock_guard lock(m_mutex);
    m_hasDefault = true;
    m_default = answer;
}

void CMessageBoxScript::SetDialogHandler(std::function<int(QDialog&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_dialogHandler = std::move(handler);
}

std::vector<MessageBoxRecord> CMessageBoxScript::Records() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

size_t CMessageBoxScript::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_records.size();
}

MessageBoxRecord CMessageBoxScript::Last() const
{
    std::lock_guard lock(m_mutex);
    return m_records.empty() ? MessageBoxRecord{} : m_records.back();
}

void CMessageBoxScript::Clear()
{
    std::lock_guard lock(m_mutex);
    m_records.clear();
    m_answers.clear();
}

int CMessageBoxScript::NextAnswer(int fallback)
{
    if (!m_answers.empty()) {
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    return m_hasDefault ? m_default : fallback;
}

int CMessageBoxScript::AnswerBox(std::string_view text, std::string_view caption, UINT type)
{
    std::lock_guard lock(m_mutex);
    MessageBoxRecord record;
    record.text = std::string(text);
    record.caption = std::string(caption);
    record.type = type;
    record.answer = NextAnswer(FirstButton(type));
    m_records.push_back(record);
    return record.answer;
}

int CMessageBoxScript::AnswerDialog(QDialog& dialog)
{
    std::function<int(QDialog&)> handler;
    int answer = 0;
    {
        std::lock_guard lock(m_mutex);
        handler = m_dialogHandler;
        answer = NextAnswer(QDialog::Accepted);
    }
    // The handler runs unlocked: it may open boxes of its own.
    if (handler) {
        const int chosen = handler(dialog);
        if (chosen >= 0)
            answer = chosen;
    }
    std::lock_guard lock(m_mutex);
    MessageBoxRecord record;
    record.dialog = true;
    record.text = dialog.objectName().toStdString();
    record.caption = dialog.windowTitle().toStdString();
    record.answer = answer;
    m_records.push_back(record);
    return answer;
}

void SetMessageBoxScript(CMessageBoxScript* script)
{
    g_script.store(script);
}

CMessageBoxScript* MessageBoxScript()
{
    return g_script.load();
}

CScopedMessageBoxScript::CScopedMessageBoxScript() : m_previous(MessageBoxScript())
{
    SetMessageBoxScript(&m_script);
}

CScopedMessageBoxScript::~CScopedMessageBoxScript()
{
    SetMessageBoxScript(m_previous);
}

int ShowMessageBox(QWidget* parent, std::string_view text, std::string_view caption, UINT type)
{
    if (g_modalsCancelled)
        return IDCANCEL;
    if (CMessageBoxScript* script = MessageBoxScript())
        return script->AnswerBox(text, caption, type);

    QMessageBox box(parent);
    box.setWindowTitle(FromUtf8(caption));
    // Texts may carry what other users typed: never interpret them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(FromUtf8(text));
    box.setIcon(BoxIcon(type));
    switch (type & MB_BUTTONMASK) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    }
    const CAboveTopmost above(box);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

void ShowNoticeBox(QWidget* parent, std::string_view key, std::string_view text, std::string_view caption, UINT icon)
{
    if (g_modalsCancelled)
        return;
    if (CMessageBoxScript* script = MessageBoxScript()) {
        script->AnswerBox(text, caption, MB_OK | (icon & MB_ICONMASK));
        return;
    }
    auto& boxes = NoticeBoxes();
    auto it = boxes.find(key);
    if (it == boxes.end())
        it = boxes.emplace(std::string(key), nullptr).first;
    QPointer<QMessageBox>& box = it->second;
    if (!box) {
        box = new QMessageBox(parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->setTextFormat(Qt::PlainText);
        box->setStandardButtons(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    box->setWindowTitle(FromUtf8(caption));
    box->setText(FromUtf8(text));
    box->setIcon(BoxIcon(icon));
    box->show();
    box->raise();
    box->activateWindow();
}

int RunModalDialog(QDialog& dialog)
{
    if (g_modalsCancelled) {
        dialog.setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    CMessageBoxScript* script = MessageBoxScript();
    if (!script) {
        const CAboveTopmost above(dialog);
        return dialog.exec();
    }
    dialog.setResult(0);
    const int answer = script->AnswerDialog(dialog);
    // accept() and reject() are virtual: the dialog's own OK and Cancel handling runs as if clicked.
    if (answer == QDialog::Accepted)
        dialog.accept();
    else if (answer == QDialog::Rejected)
        dialog.reject();
    else
        dialog.done(answer);
    return dialog.result();
}

void CancelModalWindows()
{
    g_modalsCancelled = true;
    // Guarded: a dialog's reject may destroy others.
    QList<QPointer<QDialog>> open;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            open.append(dialog);
    for (const QPointer<QDialog>& dialog : open)
        if (dialog && dialog->isVisible())
            dialog->reject();
}

bool ModalWindowsCancelled()
{
    return g_modalsCancelled;
}

void RestoreModalWindows()
{
    g_modalsCancelled = false;
}
