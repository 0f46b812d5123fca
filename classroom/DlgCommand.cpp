#include "classroom/DlgCommand.h"

#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"

#include "ui_DlgCommand.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

constexpr const char* kRunModes[] = {"Show normal", "Show minimized", "Show maximized", "Show hide"};
constexpr int kRunModeCount = 4;

const char kFileFilter[] = "Exe files(*.exe)|*.exe|Document files(*.doc,*.txt)|*.doc; *.txt|位图文件(*.bmp)|*.bmp|"
                           "声音文件(*.wav)|*.wav|音乐文件(*.mid)|*.mid|HTML Files(*.htm,*.html)|*.htm; *.html|"
                           "All files(*.*)|*.*||";

// The classic "text|patterns|..." filter as Qt's "text (patterns);;...".
QString QtFilter(const QString& classic)
{
    QStringList parts = classic.split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        filters << parts[i] + " (" + patterns.simplified() + ")";
    }
    return filters.join(";;");
}

} // namespace

CDlgCommand::CDlgCommand(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::DlgCommand>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("DlgCommand"));
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &CDlgCommand::OnOK);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->browseFileButton, &QPushButton::clicked, this, &CDlgCommand::OnBrowseFile);
    connect(m_ui->browseDirectoryButton, &QPushButton::clicked, this, &CDlgCommand::OnBrowseDirectory);
    LangTranslateWindow(this, true);
    for (int i = 0; i < kRunModeCount; ++i)
        m_ui->runModeCombo->addItem(RunModeText(i));
}

CDlgCommand::~CDlgCommand() = default;

QString CDlgCommand::RunModeText(int mode)
{
    if (mode < 0 || mode >= kRunModeCount)
        return {};
    return LangQString(kRunModes[mode]);
}

void CDlgCommand::ShowFields()
{
    m_ui->nameEdit->setText(QString::fromStdString(m_name));
    m_ui->fileEdit->setText(QString::fromStdString(m_file));
    m_ui->parameterEdit->setText(QString::fromStdString(m_parameter));
    m_ui->directoryEdit->setText(QString::fromStdString(m_directory));
    m_ui->runModeCombo->setCurrentIndex(m_runMode >= 0 && m_runMode < kRunModeCount ? m_runMode : 0);
}

void CDlgCommand::OnOK()
{
    const QString name = m_ui->nameEdit->text();
    const QString file = m_ui->fileEdit->text();
    if (name.isEmpty()) {
        LangMessageBox(this, "Please input the name of the command!", "Information", MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (file.isEmpty()) {
        LangMessageBox(this, "Please input the execute file name!", "Information", MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The options file keeps a command as one comma-separated line: a comma would shift the fields
    // read back.
    for (const QString& text : {name, file, m_ui->parameterEdit->text(), m_ui->directoryEdit->text()}) {
        if (text.contains(',')) {
            LangMessageBox(this, "A command may not contain a comma!", "Information", MB_OK | MB_ICONINFORMATION);
            return;
        }
    }
    m_name = name.toStdString();
    m_file = file.toStdString();
    m_parameter = m_ui->parameterEdit->text().toStdString();
    m_directory = m_ui->directoryEdit->text().toStdString();
    m_runMode = std::max(0, m_ui->runModeCombo->currentIndex());
    accept();
}

void CDlgCommand::OnBrowseFile()
{
    const QString current = m_ui->fileEdit->text();
    const QString start = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), start, QtFilter(QString::fromUtf8(kFileFilter)));
    if (!chosen.isEmpty())
        m_ui->fileEdit->setText(chosen);
}

void CDlgCommand::OnBrowseDirectory()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, LangQString("Select directory"),
                                                             m_ui->directoryEdit->text(), QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        m_ui->directoryEdit->setText(chosen);
}
