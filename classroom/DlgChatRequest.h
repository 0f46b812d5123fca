#pragma once

#include "core/services/ClassroomServices.h"
#include "platform/framework/MessageTarget.h"

#include <QDialog>
#include <QTimer>

#include <cstdint>

class CClientEnv;
class IChatLink;
class QLabel;

// The asking side of a private talk (template 201, run modally): the request goes to the member and
// the dialog waits 30 seconds for the answer. Cancel withdraws the request; running out sends nothing.
// UI thread only.
class CDlgChatRequest : public QDialog, public CMessageTarget, public IDlgChatRequest
{
    Q_OBJECT

public:
    static constexpr UINT kTimerCountdown = 1;
    static constexpr int kWaitSeconds = 30;

    explicit CDlgChatRequest(CClientEnv* env = nullptr, IChatLink* link = nullptr, QWidget* parent = nullptr);
    ~CDlgChatRequest() override;

    void SetTarget(uint32_t userId) { m_target = userId; }
    uint32_t Target() const { return m_target; }
    // Sends the request and runs the dialog until it ends.
    int Run(QWidget* parent);
    // The start of the dialog: the request, the countdown, the ring.
    void OnInitDialog();
    void OnCancel();
    void OnTimer(UINT id) override;

    // ---- IDlgChatRequest ----
    void OnAnswer(uint8_t answer) override;
    bool HasWindow() const override { return m_hasWindow; }

    int Remaining() const { return m_remaining; }
    bool IsAnswered() const { return m_answered; }

protected:
    bool OnCommand(UINT id) override;
    void reject() override { OnCancel(); }

private:
    CClientEnv& Env() const;

    CClientEnv* m_env;
    IChatLink& m_link;
    int m_remaining = kWaitSeconds;
    uint32_t m_target = 0;
    bool m_answered = false;
    bool m_hasWindow = false;
    uint32_t m_waitingFor = 0;   // a member whose late acceptance may still come, 0 for none
    QLabel* m_seconds = nullptr; // child
};

// The asked side (template 202, modeless, one per requester): the requester's name, Accept and
// Refuse, and the same 30-second countdown, after which it closes without an answer. A request from
// a member not in the roster shows nothing. Invitations that open within kRingGapMs of the last one
// that rang ring once that gap is over, so that a member asking and withdrawing over and over rings
// a few times a second at most. UI thread only.
class CDlgChatInvite : public QDialog, public CMessageTarget, public IDlgChatInvite
{
    Q_OBJECT

public:
    static constexpr UINT kTimerCountdown = 1;
    static constexpr int kWaitSeconds = 30;
    static constexpr int kRingGapMs = 500;

    explicit CDlgChatInvite(CClientEnv* env = nullptr, IChatLink* link = nullptr, QWidget* parent = nullptr);
    ~CDlgChatInvite() override;

    // ---- IDlgChatInvite ----
    // Opens the invitation of that member, when it is a roster member; the same member asking
    // again while it is open starts its countdown afresh.
    void SetRequester(uint32_t userId) override;
    bool HasWindow() const override { return m_hasWindow; }
    void DestroyWindow() override;

    void OnOK();
    void OnCancel();
    void OnTimer(UINT id) override;
    uint32_t Requester() const { return m_requester; }
    int Remaining() const { return m_remaining; }
    QString RequesterText() const;

protected:
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

private:
    CClientEnv& Env() const;
    void Answer(uint8_t flag);
    void Ring();

    CClientEnv* m_env;
    IChatLink& m_link;
    uint32_t m_requester = 0;
    int m_remaining = kWaitSeconds;
    bool m_answered = false;
    bool m_hasWindow = false;
    QLabel* m_name = nullptr; // children
    QLabel* m_seconds = nullptr;
    QTimer m_ringLater;
};
