// The voice receive path under hostile bytes: a received voice payload through the packet checks,
// the per-sender decoders of every codec, the channels and the mixer of the voice window.
//
// Input: byte 0 the sender (0 to 7, so senders come back), byte 1 the voice command's sub-code,
// the rest the payload behind the sender id.

#include "media/VoiceWnd.h"
#include "platform/sound/NullBackend.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Receiver
{
    Receiver() : backend(std::make_shared<sound::CNullBackend>(sound::CVirtualClock::Mode::Manual)), wnd(backend)
    {
        wnd.SetClock([this] { return now; });
        CVoiceWnd::Settings s;
        s.maxChannels = 3;
        s.runPump = false;
        wnd.Open(s);
        wnd.WithLock([](CVoiceMixer& mixer) { mixer.SetOutput([](const uint8_t*, uint32_t) {}); });
    }
    std::shared_ptr<sound::CNullBackend> backend;
    CVoiceWnd wnd;
    uint32_t now = 1;
    uint32_t inputs = 0;
};

Receiver* s_receiver = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    s_receiver = new Receiver();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!s_receiver)
        LLVMFuzzerInitialize(nullptr, nullptr);
    Receiver& r = *s_receiver;
    if (size < 2)
        return 0;
    const uint32_t sender = data[0] & 0x07;
    const uint32_t subCode = data[1];
    r.wnd.OnVoicePacket(data + 2, size - 2, sender, subCode);
    // Time passes: the playing channels move on and, now and then, silent senders are dropped.
    r.now += 30;
    r.backend->Clock().Advance(30);
    r.wnd.PumpOnce();
    if (++r.inputs % 64 == 0) {
        r.now += 4000;
        r.wnd.OnIdleCheck();
    }
    return 0;
}
