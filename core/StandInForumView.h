#pragma once

#include "core/ClassroomServices.h"

#include <QPointer>
#include <QWidget>

// The discussion pane used while the classroom interaction subsystem registers no view of its own:
// an empty, read-only text area. Chat and system messages are that subsystem's.
class CStandInForumView : public IForumView
{
public:
    explicit CStandInForumView(QWidget* parent);
    ~CStandInForumView() override;

    QWidget* Widget() override { return m_window.data(); }
    void AddSystemMessage(int, const void*, size_t) override {}
    void OnChatText(uint8_t, uint32_t, const std::string&) override {}
    void OpenUserTab(uint32_t, int, int) override {}
    void CloseAllUserTabs() override {}
    int32_t GetActiveTalkUser() const override { return -1; }
    void MarkTalkSpeaking(uint32_t) override {}

private:
    QPointer<QWidget> m_window;
};
