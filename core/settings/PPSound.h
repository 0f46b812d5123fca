#pragma once

#include "core/settings/SettingsPage.h"

#include <array>
#include <memory>

class QAbstractButton;
class QLineEdit;

namespace Ui {
class PPSound;
}

// "Sound": for each of the six event sounds whether it plays and its wave file.
class CPPSound : public CSettingsPage
{
    Q_OBJECT

public:
    static constexpr size_t kPathBytes = 259;

    CPPSound(CClientEnv& env, QWidget* parent);
    ~CPPSound() override;

    const char* Caption() const override { return "Sound"; }
    Ui::PPSound& Controls() { return *m_ui; }
    QAbstractButton* PlayCheck(int sound) const { return m_checks[size_t(sound)]; }
    QLineEdit* FileEdit(int sound) const { return m_edits[size_t(sound)]; }

    // "Browse...": an open-file dialog for wave files starting at the edit's file.
    void OnBrowse(int sound);

private:
    std::unique_ptr<Ui::PPSound> m_ui;
    std::array<QAbstractButton*, 6> m_checks{};
    std::array<QLineEdit*, 6> m_edits{};
};
