#include "core/frame/AboutDlg.h"

#include "core/settings/Language.h"
#include "ui_AboutDlg.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::AboutDlg>())
{
    m_ui->setupUi(this);
    // The program's icon, as the application (or an owner of its own) carries it.
    m_ui->iconLabel->setPixmap(windowIcon().pixmap(32, 32));
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    LangTranslateWindow(this, true);
    setWindowTitle(QStringLiteral("About %1").arg(QLatin1String(kProductName)));
    m_ui->versionText->setText(VersionText());
}

QString CAboutDlg::VersionText()
{
    return QStringLiteral("%1 version %2").arg(QLatin1String(kProductName), QStringLiteral(ORVANTA_VERSION));
}

CAboutDlg::~CAboutDlg() = default;
