#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class DlgFind;
}

class CStudentListCtrl;
class ICourseTreeCtrl;

// The modeless "Find" dialog: looks for a class member in the student list (mode 1) or a course in
// the course tree (mode 0). "Find next" goes on from below the last match and the dialog stays open;
// Cancel hides it.
class CDlgFind : public QDialog
{
    Q_OBJECT

public:
    static constexpr unsigned kTemplateId = 243;
    static constexpr int kModeCourse = 0;
    static constexpr int kModeMember = 1;
    static constexpr int kMaxText = 1023;

    // Both are borrowed; either may be none.
    CDlgFind(int mode, CStudentListCtrl* list, ICourseTreeCtrl* courses, QWidget* owner);
    ~CDlgFind() override;

    // Centred on the owner, translated, captioned by its mode, and shown.
    void Open();
    void SetText(const std::string& text);
    // "Find next".
    void FindNext();
    void FindMember();
    void FindCourse();

    int Mode() const { return m_mode; }
    int NextRow() const { return m_nextRow; }

    void reject() override;

private:
    std::string TakeText();

    std::unique_ptr<Ui::DlgFind> m_ui;
    int m_mode;
    CStudentListCtrl* m_list;
    ICourseTreeCtrl* m_courses;
    int m_nextRow = 0;
    std::string m_lastText;
};
