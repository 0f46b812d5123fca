#pragma once

#include "core/services/MediaServices.h"

#include <cstdint>
#include <vector>

// Bases of the suites' fakes for the media subsystem's screen windows: every call does nothing
// and the display flags are kept, so a fake overrides only what its suite watches.
class CTestScreenWnd : public IScreenWnd
{
public:
    QWidget* Widget() override { return nullptr; }
    int IsWindowed() const override { return m_full ? 0 : 1; }
    void SetFullScreen(int full) override { m_full = full != 0; }
    int IsFit() const override { return m_fit ? 1 : 0; }
    void ToggleFit() override { m_fit = !m_fit; }
    void OnScreenFrame(const uint8_t*, size_t) override {}
    void OnRemoteCursor(const uint8_t*, size_t) override {}
    void OnAnnotationRecord(const uint8_t*, size_t) override {}
    void StartRemoteControl(uint32_t userId) override { m_controlled = userId; }
    void StopRemoteControl() override { m_controlled = kNoUser; }
    uint32_t ControlledUser() const override { return m_controlled; }
    void ForwardInput(QEvent*) override {}

private:
    bool m_full = false;
    bool m_fit = false;
    uint32_t m_controlled = kNoUser;
};

class CTestDlgCastScreen : public IDlgCastScreen
{
public:
    int StartedOnRequest() const override { return 0; }
    bool IsRunning() const override { return false; }
    std::vector<uint32_t> Targets() const override { return {}; }
    uint32_t ControllerId() const override { return kNoController; }
    void SetTutorPeer(uint32_t, uint16_t) override {}
    int StartCast(QWidget*, const std::vector<uint32_t>&, int, uintptr_t, int) override { return 0; }
    void Destroy() override {}
    void AddViewer(uint32_t) override {}
    void OnRemoteInput(const uint8_t*, size_t) override {}
};
