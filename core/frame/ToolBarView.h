#pragma once

#include "core/frame/SkinButtonPane.h"
#include "core/services/FrameServices.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CClientEnv;

// The strip of skin buttons at the top of the work area: work-mode buttons, the courseware page's
// browser buttons with an address box, the full-screen and stretch buttons and whatever else the
// skin places there. It paints the skin's normal picture as its background (stretched between two
// columns when the bar is wider) and cuts a button out of the hot picture while it is highlighted
// or held down. A click posts the button's command, as WM_COMMAND, to the command target (the main
// frame unless one is set). User-interface thread only.
class CToolBarView : public CSkinButtonPane, public IWorkAreaBar
{
    Q_OBJECT

public:
    static constexpr UINT kTemplateId = 256;

    // Picture choices of DrawButton.
    enum Picture : int { PictureNormal = 0, PictureHot = 1, PictureNormalToo = 2 };

    CToolBarView(CClientEnv& env, QWidget* parent);
    ~CToolBarView() override;

    // The pictures stay the caller's (the environment's toolbar pictures).
    void SetBackground(const QImage* hot, const QImage* normal, const QRect& origin);
    // Height of the normal picture: the height the bar is given.
    int NormalHeight() const override { return m_normalHeight; }
    QWidget* Widget() override { return this; }
    // Reads or rereads the section of the skin file.
    void LoadButtons(const std::string& section, const std::string& file);
    // Lights one work-mode button (whiteboard, courseware page, screen view); other ids do nothing.
    void SelectWorkMode(uint32_t command) { SelectWorkModeGroup(command); }
    void SetButtonState(uint32_t command, int enabled) { SetButtonEnabled(command, enabled); }
    std::string GetAddressText() const;
    void SetAddressText(const std::string& text);
    // Hides the discussion row of the main splitter, or brings it back.
    void ToggleDiscussionRow();
    int IsDiscussionHidden() const { return m_discussionHidden; }

protected:
    void DrawButton(const SkinRect& rect, int picture) { DrawPicture(rect, picture == PictureHot); }
    void EnableFullScreenButtons(int enable) override;
    void EnableBrowserButtons(int enable) override;

    void PaintContent(QPainter& p) override;
    void OnButtonClicked(uint32_t command) override { SelectWorkMode(command); }
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // A student under master control who is not a speaker: the page buttons follow the teacher.
    bool BrowserLocked() const;

    int m_discussionHidden = 0;
    int m_normalHeight = 0;
};

// The frame's maker of the work-area button bar (a CToolBarView that becomes g_pToolBarView).
IWorkAreaBarMaker& ToolBarViewMaker();
