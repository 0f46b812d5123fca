#include "core/AboutDlg.h"

#include "core/Language.h"
#include "ui_AboutDlg.h"

#include <QApplication>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::AboutDlg>())
{
    m_ui->setupUi(this);
    m_ui->iconLabel->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    LangTranslateWindow(this, true);
}

CAboutDlg::~CAboutDlg() = default;
