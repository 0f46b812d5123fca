// End to end with real sound: a private sound server with two null sinks, the test classroom server
// in process, two client processes and a scripted teacher. The teacher lets the first student speak;
// a tone played into the "voice_in" sink is recorded by that student's client from the sink's
// monitor, coded, sent through the server to the second student's client, played into "voice_out",
// recorded again there by the test and compared with what was sent (frequency and level).

#include "core/wire/Protocol.h"
#include "platform/framework/ByteStream.h"
#include "platform/sound/PulseBackend.h"
#include "platform/sound/SoundBuffer.h"
#include "platform/sound/WaveFormat.h"
#include "platform/sound/WaveRecord.h"
#include "tests/common/ClientProcess.h"
#include "tests/common/PulseDaemon.h"
#include "tests/common/Tone.h"
#include "tests/testserver/ServerPeer.h"
#include "testserver/TestServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kSpeaker = 201;
constexpr uint32_t kListener = 202;
constexpr int kWaitMs = 60000;

bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

ServerConfig MakeConfig()
{
    ServerConfig c;
    c.bindAddress = "127.0.0.1";
    c.port = 0;
    c.keepAliveMs = 30000;
    c.newestVersion = 1;
    c.accounts = {
        {kTeacher, "teacher", "t-pass", "Teacher Li", 1},
        {kSpeaker, "speaker", "s-pass", "Student Speaker", 2},
        {kListener, "listener", "l-pass", "Student Listener", 2},
    };
    ServerClassroom room;
    room.id = 1;
    room.name = "Room One";
    room.ownerLogin = "teacher";
    room.ownerId = kTeacher;
    room.capacity = 30;
    room.groupAddress = 0x014DFFEF;
    room.groupPort = 12001;
    room.bandwidth = 0;
    c.classrooms = {room};
    return c;
}

TEST(VoiceE2E, AToneSpokenByOneStudentIsHeardByAnother)
{
    if (!CClientProcess::Built())
        GTEST_SKIP() << "the client is not built";
    CPulseDaemon daemon;
    if (!daemon.Start())
        GTEST_SKIP() << "no private sound server: " << daemon.Error();
    std::shared_ptr<sound::CPulseBackend> backend = sound::CPulseBackend::Connect(5000);
    ASSERT_NE(backend, nullptr);
    const int monitorIn = DeviceIndex(backend->Sources(), "voice_in.monitor");
    const int sinkOut = DeviceIndex(backend->Sinks(), "voice_out");
    ASSERT_GE(monitorIn, 0);
    ASSERT_GE(sinkOut, 0);

    CTestServer server(MakeConfig());
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;

    // The teacher is scripted; it only has to be there and let the speaker speak.
    ServerPeer teacher;
    ASSERT_TRUE(teacher.Connect(server.Port()));
    ASSERT_EQ(teacher.Login("teacher", "t-pass"), 0);
    ASSERT_TRUE(teacher.Enter(1));

    // Settings count devices from 1; 0 is the default device. G.721 carries a tone faithfully.
    CClientProcess speaker;
    CClientProcess listener;
    ASSERT_TRUE(speaker.Start("speaker", "s-pass", server.Port(),
                              {"WaveRecordDevice=" + std::to_string(monitorIn + 1), "VoiceCompressStyle=2"}));
    ASSERT_TRUE(listener.Start("listener", "l-pass", server.Port(),
                               {"WavePlayDevice=" + std::to_string(sinkOut + 1), "VoiceCompressStyle=2"}));
    const auto inClass = [&](uint32_t id) {
        return server.Inspect([id](const CClassroomServer& s) { return s.ClassroomOf(id) == 1; });
    };
    ASSERT_TRUE(WaitUntil([&] { return inClass(kSpeaker) && inClass(kListener); })) << "speaker:\n"
                                                                                    << speaker.Log() << "\nlistener:\n"
                                                                                    << listener.Log();

    // The tone loops into voice_in from now on.
    const std::vector<uint8_t> pcm = tone::Sine(500, 10000, 8000);
    std::unique_ptr<CSoundBuffer> source =
        CSoundBuffer::Create(backend, "voice_in", sound::PcmFormat{}, static_cast<uint32_t>(pcm.size()), 480);
    ASSERT_NE(source, nullptr);
    source->Write(0, pcm.data(), static_cast<uint32_t>(pcm.size()));
    ASSERT_TRUE(source->Play());

    // What the listener's client plays into voice_out, recorded from its monitor.
    std::mutex mutex;
    std::vector<uint8_t> heard;
    CWaveRecord recorder(backend);
    ASSERT_EQ(recorder.WaveInBegin(
                  [&](uint32_t, uint32_t length, const uint8_t* data) {
                      std::lock_guard lock(mutex);
                      heard.insert(heard.end(), data, data + length);
                  },
                  kWaveFormatVoice, static_cast<uint32_t>(DeviceIndex(backend->Sources(), "voice_out.monitor")), 1, 30,
                  5, 3000),
              CWaveRecord::kOk);

    // "Allow speaking" from the teacher.
    ASSERT_TRUE(teacher.Send(Routed(kRouteToUser, kSpeaker, kTeacher, 0x01240D01)));

    // Wait for a whole second of the tone at the listener's output.
    const auto toneSecond = [&]() -> std::vector<double> {
        std::lock_guard lock(mutex);
        for (size_t at = 0; at + 16000 <= heard.size(); at += 1600) {
            const std::vector<double> s = tone::Samples(heard.data() + at, 16000);
            if (tone::Rms(s) > 1000 && tone::ToneShare(s, 500) > 0.8)
                return s;
        }
        return {};
    };
    std::vector<double> got;
    ASSERT_TRUE(WaitUntil([&] {
        got = toneSecond();
        return !got.empty();
    })) << "speaker:\n"
        << speaker.Log() << "\nlistener:\n"
        << listener.Log();
    recorder.WaveInStop();
    source->Stop();

    EXPECT_NEAR(tone::DominantFrequency(got, 200, 2000, 5), 500, 10);
    const double level = tone::Rms(got) / tone::Rms(tone::Samples(pcm));
    EXPECT_GT(level, 0.7);
    EXPECT_LT(level, 1.3);
    // The server flags the speaker as casting voice only when asked; the client asked nothing else.
    speaker.Stop();
    listener.Stop();
    teacher.Close();
    server.Stop();
}

} // namespace
