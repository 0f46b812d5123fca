#pragma once

#include "core/settings/SettingsPage.h"

#include <memory>

namespace Ui {
class PPFormat;
}

// Bandwidth lists: 64 to 2048 kbps as items 1 to 8; any other value is item 0, "No limited".
int BandwidthToComboIndex(int kbps);
// The inverse for items 1 to 8; 0 (no limit) for any other item.
int ComboIndexToBandwidth(int index);

// "Compress": video, screen and voice coders, sizes, qualities, frame rates, bandwidths and
// buffers.
class CPPFormat : public CSettingsPage
{
    Q_OBJECT

public:
    CPPFormat(CClientEnv& env, QWidget* parent);
    ~CPPFormat() override;

    const char* Caption() const override { return "Compress"; }
    Ui::PPFormat& Controls() { return *m_ui; }

    // The video coder list changed: takes the values; H.263 keeps the QCIF size and allows no other.
    void OnVideoCoderChanged();

protected:
    void OnInitDialog() override;

private:
    void BindControls();
    void UpdateSliderLabels();

    std::unique_ptr<Ui::PPFormat> m_ui;
};
