#pragma once

#include "platform/video/VideoDevice.h"

#include <QDialog>

#include <cstdint>

class QListWidget;

// The capture device's own dialogs, shown when the video setting dialog asks for them: the layouts
// and sizes the device offers, and its adjustable controls. Both run modally on the UI thread
// through the one modal entry point, so tests answer them.

// Lists every format of the device; OK makes the chosen layout the preferred one.
class CDlgCaptureFormat : public QDialog
{
    Q_OBJECT

public:
    CDlgCaptureFormat(QWidget* parent, const IVideoDevice& device, uint32_t preferredFourCC);
    // The layout of the selected row, or 0 when none is selected.
    uint32_t SelectedFourCC() const;
    QListWidget* List() const { return m_list; }

private:
    QListWidget* m_list = nullptr;
};

// One slider or check box per control, applied to the device as it moves; Cancel puts the values
// back as they were.
class CDlgCaptureSource : public QDialog
{
    Q_OBJECT

public:
    CDlgCaptureSource(QWidget* parent, IVideoDevice& device);
    void reject() override;

private:
    IVideoDevice& m_device;
    std::vector<VideoControl> m_initial;
};

void RunCaptureFormatDialog(QWidget* parent, IVideoDevice& device, uint32_t& preferredFourCC);
void RunCaptureSourceDialog(QWidget* parent, IVideoDevice& device);
