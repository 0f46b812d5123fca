#include "board/DlgPlaySlider.h"

#include "board/CoursePlayer.h"
#include "core/settings/Language.h"
#include "ui_DlgPlaySlider.h"

#include <QDialog>
#include <QSlider>

class CDlgPlaySlider::CWindow : public QDialog
{
public:
    CWindow(QWidget* parent, CCoursePlayer& player, int maximum) : QDialog(parent), m_player(player)
    {
        setWindowFlag(Qt::Tool);
        m_ui.setupUi(this);
        m_ui.slider->setRange(0, maximum);
        connect(m_ui.slider, &QSlider::sliderReleased, this, [this] { m_player.SeekPercent(m_ui.slider->value()); });
        LangTranslateWindow(this, true);
    }

    QSlider* Slider() { return m_ui.slider; }

private:
    Ui::DlgPlaySlider m_ui;
    CCoursePlayer& m_player;
};

CDlgPlaySlider::~CDlgPlaySlider()
{
    DestroyWindow();
}

bool CDlgPlaySlider::Create(QWidget* parent, CCoursePlayer& player, int maximum)
{
    DestroyWindow();
    auto* window = new CWindow(parent, player, maximum);
    m_window = window;
    window->show();
    return true;
}

bool CDlgPlaySlider::HasWindow() const
{
    return m_window != nullptr;
}

void CDlgPlaySlider::DestroyWindow()
{
    delete m_window.data();
}

QWidget* CDlgPlaySlider::Window() const
{
    return m_window.data();
}

QSlider* CDlgPlaySlider::Slider() const
{
    auto* window = static_cast<CWindow*>(m_window.data());
    return window ? window->Slider() : nullptr;
}
