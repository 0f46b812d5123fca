#pragma once

#include "core/services/BoardServices.h"

#include <QPointer>

class CCoursePlayer;
class QSlider;
class QWidget;

// The "Play" slider of a lesson being played: releasing its thumb moves playback to that share of
// the lesson (0 to the slider's maximum). The environment holds the one object; its window is made
// when a lesson starts playing and destroyed when it stops. UI thread only.
class CDlgPlaySlider : public IDlgPlaySlider
{
public:
    CDlgPlaySlider() = default;
    ~CDlgPlaySlider() override;

    // Makes and shows the window over parent for the player, which must outlive it; an old window
    // goes first.
    bool Create(QWidget* parent, CCoursePlayer& player, int maximum);
    bool HasWindow() const;
    void DestroyWindow();
    QWidget* Window() const;
    QSlider* Slider() const;

private:
    class CWindow;
    // Owned here; the parent may take it down first (the main window going).
    QPointer<QWidget> m_window;
};
