#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>

namespace Ui {
class DlgSelectProgram;
}

// The program chooser of a program broadcast (template 205 "Select program"): the desktop's
// application windows by title with their icons; "Share" or a double click takes the selected one.
class CDlgSelectProgram : public QDialog
{
public:
    // mainWindow is left out of the list (this program's own main window).
    explicit CDlgSelectProgram(uintptr_t mainWindow, QWidget* parent = nullptr);
    ~CDlgSelectProgram() override;

    // The chosen window once the dialog ended with OK; 0 until then.
    uintptr_t ChosenWindow() const { return m_chosenWindow; }
    // Lists the windows again (OnInitDialog does it once).
    void FillList();
    int RowCount() const;

    // OK: with a selected row its window is chosen and the dialog ends; without one it stays open.
    void OnOK();

private:
    uintptr_t m_chosenWindow = 0;
    uintptr_t m_mainWindow = 0;
    std::unique_ptr<Ui::DlgSelectProgram> m_ui;
};
