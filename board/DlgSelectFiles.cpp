#include "board/DlgSelectFiles.h"

#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"
#include "ui_DlgSelectFiles.h"

#include <QFileDialog>
#include <QStyle>

#include <filesystem>

std::string BrowseForFolder(QWidget* owner)
{
    QFileDialog dialog(owner, LangQString("Select directory"));
    dialog.setObjectName(QStringLiteral("BrowseForFolder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (RunModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first().toStdString();
}

CDlgSelectFiles::CDlgSelectFiles(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::DlgSelectFiles>()), m_chooseFolder(BrowseForFolder)
{
    m_ui->setupUi(this);
    m_ui->folderEdit->setText(QStringLiteral("/"));
    m_ui->startEdit->setText(QStringLiteral("Default.htm"));
    m_ui->childCheck->setChecked(true);
    m_ui->upButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &CDlgSelectFiles::accept);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->browseButton, &QPushButton::clicked, this, &CDlgSelectFiles::OnBrowse);
    connect(m_ui->upButton, &QToolButton::clicked, this, &CDlgSelectFiles::OnUp);
    connect(m_ui->fileList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { OnEntryActivated(m_ui->fileList->row(item)); });
    LangTranslateWindow(this, true);
}

CDlgSelectFiles::~CDlgSelectFiles() = default;

void CDlgSelectFiles::SetFolder(const std::string& folder)
{
    m_ui->folderEdit->setText(QString::fromStdString(folder));
    m_listed = ShowFolder(folder) || m_listed;
}

QListWidget* CDlgSelectFiles::FileList() const
{
    return m_ui->fileList;
}

std::string CDlgSelectFiles::Folder() const
{
    return m_ui->folderEdit->text().toStdString();
}

std::string CDlgSelectFiles::StartPage() const
{
    return m_ui->startEdit->text().toStdString();
}

bool CDlgSelectFiles::IncludeChildDirectories() const
{
    return m_ui->childCheck->isChecked();
}

void CDlgSelectFiles::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_listed)
        m_listed = ShowFolder(Folder());
}

bool CDlgSelectFiles::ShowFolder(const std::string& folder)
{
    return ListFolder(folder, m_listing, m_ui->fileList);
}

void CDlgSelectFiles::OnBrowse()
{
    const std::string picked = m_chooseFolder ? m_chooseFolder(this) : std::string();
    if (picked.empty())
        return;
    ShowFolder(picked);
    m_ui->folderEdit->setText(QString::fromStdString(picked));
}

void CDlgSelectFiles::OnUp()
{
    std::string folder = Folder();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    // The parent as a full path, without resolving links; the top folder is its own parent.
    std::string up = std::filesystem::path(folder + "..").lexically_normal().string();
    while (up.size() > 1 && up.back() == '/')
        up.pop_back();
    ShowFolder(up);
    m_ui->folderEdit->setText(QString::fromStdString(up));
}

void CDlgSelectFiles::OnEntryActivated(int row)
{
    // A directory is entered; a file leaves the folder as it is.
    if (row < 0 || size_t(row) >= m_listing.Count() || !m_listing.directoryFlags[size_t(row)])
        return;
    const std::string folder = m_listing.paths[size_t(row)];
    // An empty folder is entered too; one that cannot be read leaves the field as it is.
    ShowFolder(folder);
    if (m_listing.folder == folder + "/")
        m_ui->folderEdit->setText(QString::fromStdString(folder));
}

void CDlgSelectFiles::accept()
{
    m_selection.Clear();
    for (int row = 0; row < m_ui->fileList->count(); ++row) {
        if (size_t(row) >= m_listing.Count())
            break;
        if (m_ui->fileList->item(row)->isSelected())
            m_selection.Add(m_listing.paths[size_t(row)], m_listing.directoryFlags[size_t(row)] != 0);
    }
    m_selection.folder = m_listing.folder;
    QDialog::accept();
}
