#include "board/DlgCourseDir.h"

#include "core/settings/Language.h"
#include "ui_DlgCourseDir.h"

CDlgCourseDir::CDlgCourseDir(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::DlgCourseDir>())
{
    m_ui->setupUi(this);
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    LangTranslateWindow(this, true);
}

CDlgCourseDir::~CDlgCourseDir() = default;

void CDlgCourseDir::SetName(const std::string& name)
{
    m_ui->nameEdit->setText(QString::fromStdString(name));
}

std::string CDlgCourseDir::Name() const
{
    return m_ui->nameEdit->text().toStdString();
}
