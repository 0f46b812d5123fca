#pragma once

#include "core/services/MediaServices.h"
#include "core/services/NullServices.h"

#include <cstdint>
#include <vector>

// Do-nothing video objects for the core's suites to derive from: the core sees the video
// subsystem only through these interfaces.

class CStubVidCodec : public IVidCodec
{
};

// A capture that opens and closes a device that is always there and casts nowhere.
class CStubCaptureWnd : public IVideoCaptureWnd
{
public:
    bool OpenCapture() override
    {
        m_captureOpen = true;
        return true;
    }
    void CloseCapture() override
    {
        StopCast();
        m_captureOpen = false;
    }
    bool IsCaptureOpen() const override { return m_captureOpen; }
    int StartCast(const std::vector<uint32_t>&, int) override { return 0; }
    void SetViewerAddress(uint32_t, uint16_t) override {}
    int StartCastToUser(uint32_t) override { return 0; }
    void AddViewer(uint32_t) override {}
    void RemoveViewer(int32_t) override {}
    void StopCast() override {}
    bool IsCastRunning() const override { return false; }
    bool IsCasting() const override { return false; }
    bool IsSending() const override { return false; }
    bool IsViewer(uint32_t) const override { return false; }
    void TogglePause() override { m_paused = !m_paused; }
    bool IsPaused() const override { return m_paused; }

private:
    bool m_captureOpen = false;
    bool m_paused = false;
};

class CStubAVView : public IAVView
{
public:
    QWidget* Widget() override { return nullptr; }
    IVideoCaptureWnd& CaptureWnd() override { return m_capture; }
    ITalkWnd& OwnTalkWnd() override { return m_ownTalk; }
    ITalkWnd& ListenTalkWnd() override { return m_listenTalk; }

private:
    CStubCaptureWnd m_capture;
    CNullTalkWnd m_ownTalk;
    CNullTalkWnd m_listenTalk;
};

class CStubVideoPlayWnd : public IVideoPlayWnd
{
public:
    int IsEnlarged() const override { return 0; }
    void StopWatch() override {}
};

class CStubRVideoBar : public IRVideoBar
{
public:
    QWidget* Widget() override { return nullptr; }
    uint32_t GetUserId() const override { return 0; }
    bool IsPlaying() const override { return false; }
    void StopWatch() override {}
    IVideoPlayWnd& PlayWnd() override { return m_play; }

private:
    CStubVideoPlayWnd m_play;
};
