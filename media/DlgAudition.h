#pragma once

#include "core/services/MediaServices.h"
#include "media/TalkLink.h"
#include "platform/framework/MessageTarget.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CTalkWnd;
class QKeyEvent;

namespace Ui {
class DlgAudition;
}

// What the audition uses of the rest of the client; CAuditionHost is the running client's.
class IAuditionHost
{
public:
    virtual ~IAuditionHost() = default;
    virtual bool IsTeacher() const = 0;
    virtual std::string OwnDisplayName() const = 0;
    // `VoiceCompressStyle` and `WaveRecordDevice`, changed in memory only.
    virtual int32_t Codec() const = 0;
    virtual void SetCodec(int32_t codec) = 0;
    virtual int32_t RecordDevice() const = 0;
    virtual void SetRecordDevice(int32_t device) = 0;
    // Names of the recording devices in their order (device k of the setting is entry k - 1).
    virtual std::vector<std::string> RecordDeviceNames() const = 0;
    // A command behind a user header to one member on the session link.
    virtual void SendToUser(uint32_t userId, uint32_t word, std::span<const uint8_t> payload) = 0;
    virtual void OpenVolumeControl(bool recording, QWidget* owner) = 0;
    // Selects the member's row alone in the student list and posts "Allow speaking".
    virtual void AllowSpeakingFor(uint32_t userId) = 0;
    // The link of the dialog's talk windows.
    virtual std::unique_ptr<ITalkLink> MakeTalkLink() = 0;
};

class CAuditionHost : public IAuditionHost
{
public:
    bool IsTeacher() const override;
    std::string OwnDisplayName() const override;
    int32_t Codec() const override;
    void SetCodec(int32_t codec) override;
    int32_t RecordDevice() const override;
    void SetRecordDevice(int32_t device) override;
    std::vector<std::string> RecordDeviceNames() const override;
    void SendToUser(uint32_t userId, uint32_t word, std::span<const uint8_t> payload) override;
    void OpenVolumeControl(bool recording, QWidget* owner) override;
    void AllowSpeakingFor(uint32_t userId) override;
    std::unique_ptr<ITalkLink> MakeTalkLink() override;
};

// The audition: teacher and student talk peer to peer, each sees both voice levels, they exchange
// text lines, and the teacher can switch the student's codec and recording device and open the
// student's volume controls; at the end the teacher may let the student speak to the class. Both
// sides use this dialog (template 253); the student's copy shows only the text pane. Command 0x21
// carries it, sub-codes 0 to 5.
//
// A member of the main frame, its window made on demand; UI thread only.
class CDlgAudition : public QDialog, public CMessageTarget, public IDlgAudition
{
    Q_OBJECT

public:
    static constexpr uint32_t kCmdStart = 0x01342100;
    static constexpr uint32_t kCmdEnd = 0x01342101;
    static constexpr uint32_t kCmdPlayVolume = 0x01342102;
    static constexpr uint32_t kCmdRecordVolume = 0x01342103;
    static constexpr uint32_t kCmdRemoteSet = 0x01342104;
    static constexpr uint32_t kCmdText = 0x01342105;
    static constexpr int kMaxLineChars = 200;
    static constexpr int kMaxTextLines = 100;
    // Device lists of ten names or more leave the device box empty.
    static constexpr int kMaxDevices = 10;
    // Longest device name sent or shown, in bytes.
    static constexpr size_t kMaxDeviceNameBytes = 127;
    // Longest received text line taken, in bytes.
    static constexpr size_t kMaxReceivedLineBytes = 512;
    static constexpr uint32_t kOwnMeterColour = 0x00C864;
    static constexpr uint32_t kReceivedMeterColour = 0x00FF00;

    explicit CDlgAudition(std::unique_ptr<IAuditionHost> host = nullptr);
    ~CDlgAudition() override;

    // ---- IDlgAudition ----
    void SetPeer(uint32_t userId) override { m_peer = userId; }
    uint32_t Peer() const override { return m_peer; }
    bool Create(QWidget* parent) override;
    bool HasWindow() const override { return m_hasWindow; }
    bool IsVisible() const override { return m_hasWindow && isVisible(); }
    void DestroyWindow() override;
    void OnNetCommand(uint8_t subCode, const uint8_t* data, size_t len) override;

    // The text pane: with more than 100 lines its first line goes before text is appended.
    void AppendText(const std::string& text);
    // The typed line is sent (Enter).
    void SendInputLine();

    // The five codec names of string resource 161.
    static std::vector<std::string> CodecNames();
    // The payload of 0x01342100: codec, device, n, n names ({u16 length, bytes}), first "Default device".
    static std::vector<uint8_t> ReadyPayload(int32_t codec, int32_t device, const std::vector<std::string>& names,
                                             const std::string& defaultName);
    struct ReadyInfo
    {
        uint8_t codec = 0;
        uint8_t device = 0;
        std::vector<std::string> names; // empty when the list held ten or more
    };
    // None when the payload is shorter than its own counts.
    static std::optional<ReadyInfo> ReadReadyPayload(const uint8_t* data, size_t len);

    // ---- what tests look at ----
    bool IsActive() const { return m_active != 0; }
    CTalkWnd* OwnTalk() const { return m_ownTalk; }
    CTalkWnd* ReceivedMeter() const { return m_receivedMeter; }
    Ui::DlgAudition& Form() { return *m_ui; }
    IAuditionHost& Host() { return *m_host; }

    // The "OK" button (cancel id 2), Esc and the close box: the teacher's copy closes, the student's
    // stays. The default OK action does nothing.
    void reject() override;
    void accept() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();
    void OnDestroy();
    void OnTeacherReady(const uint8_t* data, size_t len);
    void OnRemoteSettings(const uint8_t* data, size_t len);
    void OnPlayVolume();
    void OnSelectRecord();
    void OnRemoteSet();
    void OnCancel();
    void RestartPeerTalk();
    void ShowMeters(bool shown);

    std::unique_ptr<IAuditionHost> m_host;
    std::unique_ptr<Ui::DlgAudition> m_ui;
    CTalkWnd* m_ownTalk = nullptr;       // child of the dialog while the window exists
    CTalkWnd* m_receivedMeter = nullptr; // likewise
    uint32_t m_peer = 0;
    int32_t m_active = 0;
    bool m_hasWindow = false;
    bool m_destroying = false;
    int m_fullWidth = 0;
};
