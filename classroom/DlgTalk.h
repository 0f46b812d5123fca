#pragma once

#include "classroom/ForumView.h"
#include "controls/LinePane.h"
#include "core/services/MediaServices.h"
#include "core/wire/UserRecord.h"
#include "platform/framework/MessageTarget.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class CClientEnv;
class IChatLink;
class QLabel;
class QLineEdit;

// One private talk page of the discussion pane (template 408): text lines go straight to the peer
// by UDP, and the own microphone goes to the peer as a voice stream of its own while the page lives.
// The peer's record is a copy taken when the page opens. UI thread only.
class CDlgTalk : public QWidget, public CMessageTarget, public IForumTalkPage
{
    Q_OBJECT

public:
    static constexpr UINT kTimerActivity = 1;
    static constexpr int kActivityTicks = 5;
    // Lines the page keeps, so that a talkative peer cannot fill the memory.
    static constexpr int kMaxLines = 1000;

    // Opens the talk with a roster member: its UDP path, the microphone, the voice stream to it and,
    // with announce, the "page opened" command. None for a member not in the roster.
    static std::unique_ptr<CDlgTalk> Create(QWidget* parent, uint32_t userId, int announce, CClientEnv* env = nullptr,
                                            IChatLink* link = nullptr);
    // Ends the voice stream and the own hold on the microphone, and tells the peer.
    ~CDlgTalk() override;

    // ---- IForumTalkPage ----
    QWidget* Widget() override { return this; }
    uint32_t PeerId() const override { return m_peer.id; }
    void AppendLine(int fromPeer, const std::string& text) override;
    void MarkSpeaking() override { m_activity = true; }
    bool HasActivity() const override { return m_activity; }

    // Enter in the input line.
    void SendLine();
    CLinePane* TalkText() const { return m_text; }
    QLineEdit* Input() const { return m_input; }
    IVoiceSender::StreamKey VoiceStream() const { return m_voiceStream; }
    // One tick of the page's timer.
    void OnTimer(UINT id) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CDlgTalk(QWidget* parent, const UserRecord& peer, CClientEnv& env, IChatLink& link);
    void Start(int announce);

    CClientEnv& m_env;
    IChatLink& m_link;
    bool m_activity = false;
    int m_ticks = 0;
    UserRecord m_peer;
    IVoiceSender::StreamKey m_voiceStream = IVoiceSender::kNoStream;
    bool m_micHeld = false;
    CLinePane* m_text = nullptr; // children
    QLabel* m_label = nullptr;
    QLineEdit* m_input = nullptr;
};
