#pragma once

#include "core/frame/SkinButton.h"
#include "core/frame/SkinSurface.h"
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
class QPainter;

// What the skinned panes and the button bar share: a widget painted from a hot and a cold picture
// of the skin, with image buttons that light up under the pointer and post their command, as
// WM_COMMAND, to the command target (the main frame unless one is set), their tooltips, and an
// address box whose Enter sends the browser-go command. User-interface thread only.
class CSkinButtonPane : public QWidget, public CMessageTarget
{
    Q_OBJECT

public:
    // Height the address box's rectangle is given for its drop-down list.
    static constexpr int kAddressDropHeight = 160;

    ~CSkinButtonPane() override;

    // Where commands go; none: the main frame.
    void SetCommandTarget(CMessageTarget* target) { m_commandTarget = target; }
    CMessageTarget* CommandTarget() const;

    // The first button with the command; nothing when there is none.
    void SetButtonEnabled(uint32_t command, int state);
    void SetButtonCheck(uint32_t command, int checked);

    const SkinButtonArray& Buttons() const { return m_buttons; }
    SkinButton* FindButton(uint32_t command) const { return FindSkinButton(m_buttons, command); }
    // Index of the first enabled button holding the point, else -1.
    int HitTest(QPoint point) const { return HitTestSkinButtons(m_buttons, point.x(), point.y()); }
    int HotIndex() const { return m_hot; }
    // The tooltip text shown at a point of the pane, empty for none.
    QString ToolTipAt(QPoint point) const;
    QComboBox* AddressBox() const { return m_addressBox.get(); }
    SkinRect AddressRect() const { return m_addressRect; }
    // What the pane shows.
    const QImage& Surface() const { return m_surface.Image(); }

protected:
    CSkinButtonPane(CClientEnv& env, QWidget* parent);

    // Paints the pane's whole look into p (clipped to what needs it).
    virtual void PaintContent(QPainter& p) = 0;
    // A left click released on a button, after its command went out and a toggle flipped.
    virtual void OnButtonClicked(uint32_t command) = 0;

    // Copies the rectangle's area of the hot or cold picture onto the pane at once.
    void DrawPicture(const SkinRect& rect, bool hot);
    void InvalidateRect(const SkinRect& rect);
    void PostToTarget(uint32_t command);
    void TrackHot(int index);
    // The work-mode radio group (whiteboard, courseware page, screen view): enables the buttons
    // that mode uses and lights the mode's button; other ids do nothing.
    void SelectWorkModeGroup(uint32_t command);
    virtual void EnableFullScreenButtons(int enable) = 0;
    virtual void EnableBrowserButtons(int enable) = 0;

    // Replaces the address box by the one the section's "Browser" rectangle places, if any.
    void LoadAddressBox(const std::string& section, const std::string& file);
    // Merges the section's buttons (shifted by the origin) and their tooltips; the commands read.
    std::vector<uint32_t> LoadButtonLines(const std::string& section, const std::string& file);
    // Buttons the section no longer lists disappear.
    void DropUnsetButtons();
    void DestroyAddressBox();

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    CClientEnv& m_env;
    const QImage* m_hotPicture = nullptr;
    const QImage* m_coldPicture = nullptr;
    QRect m_origin;
    std::unique_ptr<QComboBox> m_addressBox;
    SkinButtonArray m_buttons;
    int m_hot = -1;
    CSkinSurface m_surface;

private:
    struct Tool
    {
        SkinRect rect;
        QString text;
    };

    bool HandleEnterKey(QEvent* event);

    SkinRect m_addressRect;
    QObject* m_addressEdit = nullptr; // the box's line edit, watched for Enter
    std::vector<Tool> m_tools;
    CMessageTarget* m_commandTarget = nullptr;
};
