#include "board/DlgRecording.h"

#include "board/CourseRecorder.h"
#include "core/settings/Language.h"
#include "platform/framework/MessageTarget.h"
#include "ui_DlgRecording.h"

#include <QCursor>
#include <QGuiApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr UINT kTimerTick = 1;
constexpr UINT kTimerTickMs = 1000;
// Where the window opens, and the strip of it that stays on the screen while it is slid away.
constexpr int kWindowX = 200;
constexpr int kHideBelowTop = 16;
constexpr int kVisibleStrip = 4;

} // namespace

class CDlgRecording::CWindow : public QDialog, public CMessageTarget
{
public:
    CWindow(QWidget* parent, const CCourseRecorder& recorder, std::function<void()> onStop)
        : QDialog(parent), m_recorder(recorder), m_onStop(std::move(onStop))
    {
        setWindowFlag(Qt::Tool);
        m_ui.setupUi(this);
        connect(m_ui.stopButton, &QPushButton::clicked, this, [this] {
            if (m_onStop)
                m_onStop();
        });
        LangTranslateWindow(this, true);
        setWindowTitle(windowTitle() + QString::fromStdString(m_recorder.Path()));
        setMouseTracking(true);
        adjustSize();
        // The frame, title bar included, goes to its place inside the screen's available area.
        move(FramePosition(AvailableArea(), QRect(), QRect(), false));
        SetTimer(kTimerTick, kTimerTickMs);
    }

    ~CWindow() override { KillTimer(kTimerTick); }

protected:
    void OnTimer(UINT id) override
    {
        if (id != kTimerTick || !m_recorder.IsRecording())
            return;
        ++m_elapsed;
        m_ui.sizeText->setText(SizeText(m_recorder.BytesWritten()));
        m_ui.timeText->setText(TimeText(m_elapsed));
        const QRect frame = frameGeometry();
        const QRect available = AvailableArea();
        if (!m_hidden && frame.top() < available.top() + kHideBelowTop && !frame.contains(QCursor::pos())) {
            move(FramePosition(available, frame, geometry(), true));
            m_hidden = true;
        }
    }

    bool event(QEvent* e) override
    {
        if (m_hidden && (e->type() == QEvent::Enter || e->type() == QEvent::MouseMove)) {
            move(frameGeometry().left(), AvailableArea().top());
            m_hidden = false;
        }
        return QDialog::event(e);
    }

    // Esc does not close it; Stop (or the record command) does.
    void reject() override {}
    void accept() override
    {
        if (m_onStop)
            m_onStop();
    }

private:
    QRect AvailableArea() const
    {
        const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
        return on ? on->availableGeometry() : QRect(0, 0, 1024, 768);
    }

    Ui::DlgRecording m_ui;
    const CCourseRecorder& m_recorder;
    std::function<void()> m_onStop;
    int m_elapsed = 0;
    bool m_hidden = false;
};

CDlgRecording::CDlgRecording() = default;

CDlgRecording::~CDlgRecording()
{
    DestroyWindow();
}

bool CDlgRecording::Create(QWidget* parent, const CCourseRecorder& recorder, std::function<void()> onStop)
{
    DestroyWindow();
    auto* window = new CWindow(parent, recorder, std::move(onStop));
    m_window = window;
    window->show();
    return true;
}

bool CDlgRecording::HasWindow() const
{
    return m_window != nullptr;
}

void CDlgRecording::DestroyWindow()
{
    delete m_window.data();
}

QWidget* CDlgRecording::Window() const
{
    return m_window.data();
}

QPoint CDlgRecording::FramePosition(const QRect& available, const QRect& frame, const QRect& client, bool hidden)
{
    if (!hidden)
        return QPoint(available.left() + kWindowX, available.top());
    // The client area feels the mouse that brings the window back; the frame's edge would not.
    const int clientBottom = client.bottom() + 1 - frame.top();
    return QPoint(frame.left(), available.top() + kVisibleStrip - clientBottom);
}

QString CDlgRecording::SizeText(uint32_t bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(bytes / 1048576.0, 0, 'f', 3);
}

QString CDlgRecording::TimeText(int seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
