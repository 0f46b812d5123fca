#pragma once

#include "classroom/FileReceiver.h"
#include "platform/framework/MessageTarget.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <span>
#include <string>

namespace Ui {
class DlgRecvFile;
}

// The "Receiving file" window (template 199) of one file distributed in multicast mode: it shows the
// receiver's progress, ticks its one-second timer and reports the finished file to its owner.
// Cancel (a plain file only) hides the window; the file still completes, and lost blocks are still
// asked for. UI thread only.
class CDlgRecvFile : public QDialog, public CMessageTarget
{
    Q_OBJECT

public:
    static constexpr UINT kTimerSecond = 1;

    // received: posted (never called inside a packet's handling) once the file is complete.
    CDlgRecvFile(std::string receiveDir, CFileReceiver::SendToServer send, std::function<void(CDlgRecvFile*)> received,
                 QWidget* parent = nullptr);
    ~CDlgRecvFile() override;

    // One distribution packet (data begins with the file id); true when it was taken.
    bool OnNetCommand(uint8_t subCode, std::span<const uint8_t> data);
    CFileReceiver& Receiver() { return m_receiver; }
    const CFileReceiver& Receiver() const { return m_receiver; }
    // The title while a course package is unpacked.
    void ShowUnpacking();

protected:
    void OnTimer(UINT id) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    void reject() override;

private:
    void ShowProgress();

    std::unique_ptr<Ui::DlgRecvFile> m_ui;
    CFileReceiver m_receiver;
    std::function<void(CDlgRecvFile*)> m_received;
    uint32_t m_shownBlocks = 0;
};
