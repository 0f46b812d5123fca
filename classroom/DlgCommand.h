#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class DlgCommand;
}

// Add or modify one remote command (template 216 "Add/modify command").
class CDlgCommand : public QDialog
{
public:
    explicit CDlgCommand(QWidget* parent = nullptr);
    ~CDlgCommand() override;

    // The fields, shown by the dialog and read back once it ended with OK.
    std::string m_name;
    std::string m_file;
    int m_runMode = 0;
    std::string m_directory;
    std::string m_parameter;

    // Puts the fields into the controls (OnInitDialog); tests then type into them.
    void ShowFields();
    // OK: an empty name or file, or a comma in any text, keeps the dialog open with a message.
    void OnOK();
    void OnBrowseFile();
    void OnBrowseDirectory();

    Ui::DlgCommand& Controls() { return *m_ui; }

    // The shown text of a run mode; empty for any other value.
    static QString RunModeText(int mode);

private:
    std::unique_ptr<Ui::DlgCommand> m_ui;
};
