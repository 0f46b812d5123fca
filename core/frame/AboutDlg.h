#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class AboutDlg;
}

// The product's name wherever the user reads it: window titles and the about box.
inline constexpr char kProductName[] = "Orvanta";

// The about box: application icon, version line (the name and the build's version) and OK.
class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // "Orvanta version 1.0": the name with the version this program was built as.
    static QString VersionText();

private:
    std::unique_ptr<Ui::AboutDlg> m_ui;
};
