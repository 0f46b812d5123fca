#pragma once

#include "classroom/ClassroomMessages.h"
#include "core/services/ClassroomServices.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

class CClientEnv;
namespace Ui {
class DlgHandUp;
}

// The teacher's "Hand up information" list (template 234): the members whose hand is up when it is
// opened, each with the local time the raised hand was reported, and the commands that pick one of
// them for speaking, remote tutoring or an audition. Rows hold user ids and look the roster up when
// used, so a member who left meanwhile is simply not found. A modeless member of the main frame,
// filled when its window is made; UI thread only.
class CDlgHandUp : public QDialog, public IClassroomDialog
{
    Q_OBJECT

public:
    static constexpr UINT kCmdAllowSpeaking = 32803;
    static constexpr UINT kCmdRemoteTutor = 32837;
    static constexpr UINT kCmdAudition = 32877;

    explicit CDlgHandUp(CClientEnv* env = nullptr);
    ~CDlgHandUp() override;

    // ---- IClassroomDialog ----
    bool HasWindow() const override { return m_hasWindow; }
    void Hide() override { hide(); }
    void DestroyWindow() override;

    // Makes the window when it has none (filled from the roster), then shows it.
    void Show(QWidget* parent);
    void RefreshList();
    int RowCount() const;
    // The row's login name and status text.
    std::string RowText(int row, int column) const;
    void SelectRow(int row);
    // Selects the first selected row's member in the student list, alone; its id, or none.
    std::optional<uint32_t> SelectInStudentList();

    // Status text of a hand-up time: hour, minute and second, not zero-padded.
    static std::string HandUpTimeText(const std::array<uint8_t, 3>& time);

    void OnAllowSpeaking();
    void OnAudition();

protected:
    void reject() override { DestroyWindow(); }

private:
    void OnSelectionChanged();
    void Inform(const char* text);
    CClientEnv& Env() const;

    CClientEnv* m_env;
    std::unique_ptr<Ui::DlgHandUp> m_ui;
    bool m_hasWindow = false;
};
