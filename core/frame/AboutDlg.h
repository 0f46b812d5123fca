#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class AboutDlg;
}

// The about box: application icon, version line and OK.
class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

private:
    std::unique_ptr<Ui::AboutDlg> m_ui;
};
