#pragma once

// Parts of a main frame that a dispatcher under test asks for but that a suite never uses: a class
// control that does nothing and a net movie window that has none.

#include "core/ClassCommandDispatcher.h"
#include "core/MediaServices.h"

class NoClassControl : public IClassControl
{
public:
    void ApplyMasterMode() override {}
    void ApplyFreeSpeakMode() override {}
    void OnKickedOut(uint32_t) override {}
    void OnAssistantPowers(uint32_t) override {}
    void OnAssistantPowerRequest(uint32_t) override {}
    void StopStudentScreenCast(int) override {}
    void OnSpeakerChanged(uint8_t) override {}
};

class NoNetMovie : public IDlgNetMovie
{
public:
    bool HasWindow() const override { return false; }
    void OnNetMovieCommand(const uint8_t*, size_t) override {}
    void SetPacketSize(int) override {}
    void StopAndClose() override {}
    bool Create(QWidget*) override { return false; }
    void ShowWindow(bool) override {}
    void DestroyWindow() override {}
};
