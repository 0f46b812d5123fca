#pragma once

#include "core/services/MediaServices.h"
#include "platform/video/VideoCapture.h"

#include <QDialog>

#include <memory>

namespace Ui {
class DlgVideoSetting;
}

// "Video setting" (template 231): a live preview of the capture device at the VideoWidth x
// VideoHeight of the settings, with "Reset" to connect the device again (showing our own format or
// source dialog when the settings page asked for it) and "Cancel".
class CDlgVideoSetting : public QDialog, public IDlgVideoSetting
{
    Q_OBJECT

public:
    static constexpr int kPreviewId = 1236;

    explicit CDlgVideoSetting(QWidget* parent = nullptr);
    ~CDlgVideoSetting() override;

    void SetFormatRequest(int request) override { m_showFormat = request; }
    void SetSourceRequest(int request) override { m_showSource = request; }
    int Exec() override;

    // OnInitDialog: sizes the preview, opens the capture; false when the device did not open.
    bool InitDialog();
    void OnReset();
    CVideoCapture& Capture() { return m_capture; }
    QWidget* Preview() const;
    QWidget* ResetButton() const;
    QWidget* CancelButton() const;

private:
    bool CreateCapture();

    CVideoCapture m_capture;
    int m_showFormat = 0;
    int m_showSource = 0;
    std::unique_ptr<Ui::DlgVideoSetting> m_ui;
};
