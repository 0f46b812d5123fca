#pragma once

#include "board/FileListCache.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QListWidget;
namespace Ui {
class DlgSelectFiles;
}

// "Select files and directories" (template 454): further files and folders of a web page that is
// uploaded as a course, picked from one folder at a time with the system's file icons. On OK the
// chosen entries, each marked as file or directory, and their folder are the selection; Cancel
// leaves it empty.
class CDlgSelectFiles : public QDialog
{
    Q_OBJECT

public:
    // Asks for a folder; empty for none.
    using FolderChooser = std::function<std::string(QWidget* owner)>;

    explicit CDlgSelectFiles(QWidget* parent = nullptr);
    ~CDlgSelectFiles() override;

    void SetFolder(const std::string& folder);
    std::string Folder() const;
    std::string StartPage() const;
    bool IncludeChildDirectories() const;
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    const CFileListCache& Listing() const { return m_listing; }
    QListWidget* FileList() const;
    const CFileListCache& Selection() const { return m_selection; }

    // The handlers of the folder's Browse (203), the up button (204) and a double click on an entry.
    void OnBrowse();
    void OnUp();
    void OnEntryActivated(int row);
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool ShowFolder(const std::string& folder);

    std::unique_ptr<Ui::DlgSelectFiles> m_ui;
    CFileListCache m_listing;
    CFileListCache m_selection;
    FolderChooser m_chooseFolder;
    bool m_listed = false;
};

// The system folder browser titled "Select directory"; empty when nothing was picked.
std::string BrowseForFolder(QWidget* owner);
