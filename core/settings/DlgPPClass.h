#pragma once

#include "core/settings/SettingsPage.h"

#include <cstdint>
#include <memory>

namespace Ui {
class DlgPPClass;
}

// The class bandwidth as "Limited bandwidth:" shows it: "No limited" for 0, megabits with two
// decimals from 1024 kbps, else kilobits.
QString ClassBandwidthText(int32_t kbps);

// "Classroom setting": pasted pictures, whiteboard colour, casting and status options, kick-out
// penalties and the file-send speed. The kick-out and file-distribution fields are the teacher's
// and assistant's only.
class CDlgPPClass : public CSettingsPage
{
    Q_OBJECT

public:
    CDlgPPClass(CClientEnv& env, QWidget* parent);
    ~CDlgPPClass() override;

    const char* Caption() const override { return "Classroom setting"; }
    Ui::DlgPPClass& Controls() { return *m_ui; }
    uint32_t ShownColor() const { return m_color; }

    // "Select...": the colour dialog; a chosen colour is the whiteboard colour at once.
    void OnSelectColor();

protected:
    void OnInitDialog() override;

private:
    void UpdatePasteControls();
    void ShowColor(uint32_t color);

    std::unique_ptr<Ui::DlgPPClass> m_ui;
    uint32_t m_color = 0; // 0x00BBGGRR
    CSettingBindings::Binding* m_colorBinding = nullptr;
};
