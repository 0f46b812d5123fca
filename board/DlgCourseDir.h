#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class DlgCourseDir;
}

// The "Directory" dialog (template 404): the name of a directory of the course tree.
class CDlgCourseDir : public QDialog
{
    Q_OBJECT

public:
    explicit CDlgCourseDir(QWidget* parent = nullptr);
    ~CDlgCourseDir() override;

    void SetName(const std::string& name);
    std::string Name() const;

private:
    std::unique_ptr<Ui::DlgCourseDir> m_ui;
};
