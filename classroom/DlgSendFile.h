#pragma once

#include "classroom/FileSender.h"
#include "core/services/ClassroomServices.h"
#include "platform/framework/MessageTarget.h"

#include <QDialog>

#include <chrono>
#include <memory>
#include <span>
#include <string>

class CClientEnv;
namespace Ui {
class DlgSendFile;
}

// The session link of the running client, as the file sender uses it.
class CSessionFileSendLink : public IFileSendLink
{
public:
    bool Send(std::span<const uint8_t> packet) override;
    int RemainSize() const override;
};

// The "Send file" dialog (template 413): one instance owned by the main frame, shown modeless by
// the plain send command, run modally by the course features (which set the path and the kind, and
// the sending then starts by itself). It offers the file to the server, announces it to the class,
// shows the upload's progress and the time it has left, and stops it.
//
// UI thread only; the sender's thread reports through WM_SENDFILEPROGRESS.
class CDlgSendFile : public QDialog, public CMessageTarget, public IClassroomDialog
{
    Q_OBJECT

public:
    // env and link: none uses the running client's.
    explicit CDlgSendFile(CClientEnv* env = nullptr, IFileSendLink* link = nullptr);
    ~CDlgSendFile() override;

    // ---- IClassroomDialog ----
    bool HasWindow() const override { return m_hasWindow; }
    void Hide() override { hide(); }
    void DestroyWindow() override;

    // Makes the window (modeless) with parent as its owner and shows it.
    void Create(QWidget* parent);
    void SetKind(uint8_t kind) { m_sender.SetKind(kind); }
    uint8_t Kind() const { return m_sender.Kind(); }
    // Puts the path into the edit and sends at once (the course features).
    void StartWithPath(const std::string& path);
    // The course features' send: the file goes as a distribution of that kind in the dialog run
    // modally over parent, which ends when the server holds the file or the send failed or stopped.
    int RunModal(QWidget* parent, uint8_t kind, const std::string& path);
    // The upload is stored on the server; the remote name the receivers know it by.
    bool GetSendResult() const { return m_sender.IsDone(); }
    std::string RemoteName() const { return m_sender.RemoteName(); }
    const CFileSender& Sender() const { return m_sender; }

    void OnOK();
    void OnCancel();
    // Session command 0x16 from the server while this client is the speaker.
    void OnServerReply(uint8_t subCode, const uint8_t* data, size_t len);
    void OnSendFileProgress(int code, int percent);
    // The edit's text.
    std::string PathText() const;
    void SetPathText(const std::string& path);

    // How long the dialog waits between the announce and the first block.
    void SetStartDelayMs(int ms) { m_startDelayMs = ms; }

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override { OnCancel(); }
    void accept() override { OnOK(); }

private:
    void OnInitDialog();
    void OnBrowse();
    // Closes the window without stopping anything (the server holds the file, or it was refused).
    void CloseWindow();
    void Inform(const char* text);
    CClientEnv& Env() const;
    void ApplySettings();
    // The progress text: the bytes sent of the file's, and the time the upload has still to go.
    void ShowProgress(uint32_t sent);

    CClientEnv* m_env;
    std::unique_ptr<IFileSendLink> m_ownLink;
    IFileSendLink& m_link;
    std::unique_ptr<Ui::DlgSendFile> m_ui;
    CFileSender m_sender;
    bool m_hasWindow = false;
    bool m_askBeforeStop = true;
    bool m_closing = false;
    int m_startDelayMs = 500;
    std::chrono::steady_clock::time_point m_uploadStart; // the send thread's start
    QString m_baseTitle;
};
