#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QLabel;
class QToolBar;

// The small floating bar of the screen view while it controls another machine: full screen on and
// off, and Stop (enabled only for a teacher). It slides up to a 4-pixel strip when the pointer
// leaves it at the top of the screen, and comes back when the pointer touches the strip.
class CDlgScreenToolBar : public QDialog
{
    Q_OBJECT

public:
    // commands receives the frame command each button asks for.
    CDlgScreenToolBar(QWidget* parent, const std::string& loginName, int mode, std::function<void(uint32_t)> commands);

    bool IsHidden() const { return m_hidden; }
    int Mode() const { return m_mode; }
    bool IsFullScreenChecked() const;
    QAction* StopAction() const { return m_stop; }
    QAction* FullScreenAction() const { return m_fullScreen; }
    // The sliding check of timer 1; cursor is the pointer in screen coordinates.
    void SlideCheck(const QPoint& cursor);

protected:
    void timerEvent(QTimerEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::function<void(uint32_t)> m_commands;
    QToolBar* m_bar = nullptr;
    QAction* m_fullScreen = nullptr;
    QAction* m_stop = nullptr;
    QLabel* m_name = nullptr;
    int m_mode = 0;
    bool m_hidden = false;
    int m_timer = 0;
};
