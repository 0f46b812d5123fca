#include "core/frame/DlgScore.h"

#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"
#include "ui_DlgScore.h"

CDlgScore::CDlgScore(int minimum, int maximum, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::DlgScore>()), m_minimum(minimum), m_maximum(maximum)
{
    m_ui->setupUi(this);
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    LangTranslateWindow(this, true);
}

CDlgScore::~CDlgScore() = default;

void CDlgScore::SetPrompt(const std::string& text)
{
    m_ui->promptText->setText(QString::fromStdString(text));
}

void CDlgScore::SetValue(int value)
{
    m_value = value;
    m_ui->scoreEdit->setText(QString::number(value));
}

void CDlgScore::SetValueText(const std::string& text)
{
    m_ui->scoreEdit->setText(QString::fromStdString(text));
}

void CDlgScore::accept()
{
    bool ok = false;
    const int value = m_ui->scoreEdit->text().trimmed().toInt(&ok);
    if (!ok || value < m_minimum || value > m_maximum) {
        const std::string text =
            "Please enter an integer between " + std::to_string(m_minimum) + " and " + std::to_string(m_maximum) + ".";
        ShowMessageBox(this, text, LangString("Information"), MB_OK | MB_ICONWARNING);
        m_ui->scoreEdit->setFocus();
        m_ui->scoreEdit->selectAll();
        return;
    }
    m_value = value;
    QDialog::accept();
}
