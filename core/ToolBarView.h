#pragma once

#include "core/SkinButton.h"
#include "core/SkinSurface.h"
#include "platform/framework/MessageTarget.h"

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
class QComboBox;

// The strip of skin buttons at the top of the work area: work-mode buttons, the courseware page's
// browser buttons with an address box, the full-screen and stretch buttons and whatever else the
// skin places there. It paints the skin's normal picture as its background (stretched between two
// columns when the bar is wider) and cuts a button out of the hot picture while it is highlighted
// or held down. A click posts the button's command, as WM_COMMAND, to the command target (the main
// frame unless one is set). User-interface thread only.
class CToolBarView : public QWidget, public CMessageTarget
{
    Q_OBJECT

public:
    static constexpr UINT kTemplateId = 256;
    static constexpr int kAddressDropHeight = 160;

    // Picture choices of DrawButton.
    enum Picture : int { PictureNormal = 0, PictureHot = 1, PictureNormalToo = 2 };

    CToolBarView(CClientEnv& env, QWidget* parent);
    ~CToolBarView() override;

    // The pictures stay the caller's (the environment's toolbar pictures).
    void SetBackground(const QImage* hot, const QImage* normal, const QRect& origin);
    // Height of the normal picture: the height the bar is given.
    int NormalHeight() const { return m_normalHeight; }
    // Reads or rereads the section of the skin file.
    void LoadButtons(const std::string& section, const std::string& file);
    // Lights one work-mode button (whiteboard, courseware page, screen view); other ids do nothing.
    void SelectWorkMode(uint32_t command);
    void SetButtonCheck(uint32_t command, int down);
    void SetButtonState(uint32_t command, int enabled);
    std::string GetAddressText() const;
    void SetAddressText(const std::string& text);
    // Hides the discussion row of the main splitter, or brings it back.
    void ToggleDiscussionRow();
    int IsDiscussionHidden() const { return m_discussionHidden; }

    void SetCommandTarget(CMessageTarget* target) { m_commandTarget = target; }
    CMessageTarget* CommandTarget() const;

    const SkinButtonArray& Buttons() const { return m_buttons; }
    SkinButton* FindButton(uint32_t command) const { return FindSkinButton(m_buttons, command); }
    int HitTest(QPoint point) const { return HitTestSkinButtons(m_buttons, point.x(), point.y()); }
    int HotIndex() const { return m_hot; }
    QString ToolTipAt(QPoint point) const;
    QComboBox* AddressBox() const { return m_addressBox.get(); }
    SkinRect AddressRect() const { return m_addressRect; }
    const QImage& Surface() const { return m_surface.Image(); }

protected:
    void DrawButton(const SkinRect& rect, int picture);
    void EnableFullScreenButtons(int enable);
    void EnableBrowserButtons(int enable);
    void InvalidateRect(const SkinRect& rect);

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    struct Tool
    {
        SkinRect rect;
        QString text;
    };

    void PaintBar(QPainter& p);
    void TrackHot(int index);
    bool HandleEnterKey(QEvent* event);
    void DestroyAddressBox();
    // A student under master control who is not a speaker: the page buttons follow the teacher.
    bool BrowserLocked() const;

    CClientEnv& m_env;
    int m_discussionHidden = 0;
    int m_normalHeight = 0;
    const QImage* m_hotPicture = nullptr;
    const QImage* m_normalPicture = nullptr;
    QRect m_origin;
    SkinRect m_addressRect;
    std::unique_ptr<QComboBox> m_addressBox;
    QObject* m_addressEdit = nullptr; // the box's line edit, watched for Enter
    SkinButtonArray m_buttons;
    std::vector<Tool> m_tools;
    int m_hot = -1;
    CMessageTarget* m_commandTarget = nullptr;
    CSkinSurface m_surface;
};
