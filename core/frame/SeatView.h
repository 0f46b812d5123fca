#pragma once

#include "core/frame/SkinButton.h"
#include "core/frame/SkinFormView.h"
#include "core/services/BoardServices.h"

#include <memory>

class CStudentListCtrl;
class QAbstractScrollArea;
class QTabBar;

// The skinned pane of the "Classroom" bar. Besides everything a skinned pane does it holds two
// pages in one framed area: the student list and the course tree. Exactly one page is visible; the
// skin's buttons 32770 and 32771 show which. The pages show no scroll bars of their own (they lie
// outside the frame, which clips them): the skin's up and down buttons scroll the visible page line
// by line, repeating every 100 ms while the mouse button is held. UI thread only.
class CSeatView : public CSkinFormView
{
    Q_OBJECT

public:
    static constexpr UINT kTemplateId = 132;
    static constexpr uint32_t kCmdShowList = 32770;
    static constexpr uint32_t kCmdShowCourseTree = 32771;
    // Repeats a held scroll button.
    static constexpr UINT kScrollTimerId = 2;
    static constexpr UINT kScrollTimerMs = 100;

    CSeatView(CClientEnv& env, QWidget* parent);
    ~CSeatView() override;

    // The base's keys, then "ScrollUp", "ScrollDown" and "ListRect".
    void LoadSkin(const std::string& section, const std::string& file) override;
    // Above 0 the student list is the page, else the course tree; the two page buttons follow.
    void ShowList(int show);
    // Command 32892 "Sort".
    void SortList();
    // The page the scroll buttons drive.
    QAbstractScrollArea* GetActiveList() const;

    int IsListShown() const { return m_listShown; }
    CStudentListCtrl* StudentList() const { return m_list.get(); }
    ICourseTreeCtrl* CourseTree() const { return m_courseTree.get(); }
    // The tree page as hosted: the subsystem's window, or an empty tree while it has none.
    QWidget* CourseTreePage() const { return m_treePage; }
    QWidget* PageFrame() const { return m_pageFrame.get(); }
    SkinRect ScrollUpRect() const { return m_upRect; }
    SkinRect ScrollDownRect() const { return m_downRect; }
    SkinRect ListRect() const { return m_listRect; }
    // True while a held scroll button repeats.
    bool IsScrolling() const { return m_scrollDirection != 0; }

protected:
    void OnTimer(UINT id) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateListButtons(int show);
    void LayoutPages();
    void OnTabChanged(int index);
    // One line up (-1) or down (+1) of the active page; false once the page can go no further.
    bool ScrollLine(int direction);
    void StopScrolling();

    int m_listShown = 1;
    int m_curTab = 0;
    // Members in the order they are built; destroyed in reverse.
    std::unique_ptr<QWidget> m_pageFrame;
    std::unique_ptr<CStudentListCtrl> m_list;
    std::unique_ptr<QTabBar> m_tab;
    std::unique_ptr<ICourseTreeCtrl> m_courseTree;
    std::unique_ptr<QWidget> m_ownTreePage; // stands in while the course tree has no window
    QWidget* m_treePage = nullptr;          // borrowed: the hosted tree page
    SkinRect m_upRect;
    SkinRect m_downRect;
    SkinRect m_listRect;
    int m_scrollDirection = 0; // -1 up, +1 down, 0 not scrolling
};
