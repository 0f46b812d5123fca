#include "tests/common/FrameFixture.h"
#include "media/MCIWnd.h"
#include "platform/mci/MciPlayer.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QThread>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using frametest::PumpUntil;

void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// 16-bit mono PCM of a 440 Hz tone.
void WriteWave(const std::string& path, int ms)
{
    const uint32_t rate = 8000;
    const uint32_t samples = rate * uint32_t(ms) / 1000;
    std::vector<uint8_t> out;
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    PutLe(out, 36 + samples * 2, 4);
    tag("WAVE");
    tag("fmt ");
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, 1, 2);
    PutLe(out, rate, 4);
    PutLe(out, rate * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    tag("data");
    PutLe(out, samples * 2, 4);
    for (uint32_t i = 0; i < samples; ++i)
        PutLe(out, uint32_t(int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate))) & 0xFFFF, 2);
    WriteFile(path, out);
}

// One note of half a second: tempo 120, 96 ticks a quarter note.
void WriteMidi(const std::string& path)
{
    const std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xC0, 0x00, 0x00,
                                        0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    std::vector<uint8_t> out = {'M', 'T', 'h',  'd', 0,   0,   0,   6, 0, 0, 0,
                                1,   0,   0x60, 'M', 'T', 'r', 'k', 0, 0, 0, uint8_t(track.size())};
    out.insert(out.end(), track.begin(), track.end());
    WriteFile(path, out);
}

// The MPEG stream of a program-stream file inside video-CD sectors.
void WriteVideoCd(const std::string& mpegPath, const std::string& path)
{
    std::ifstream in(mpegPath, std::ios::binary);
    const std::vector<uint8_t> mpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t sectors = (mpeg.size() + mci::kCdxaSectorPayload - 1) / mci::kCdxaSectorPayload;
    const uint32_t dataSize = uint32_t(sectors * mci::kCdxaSectorSize);
    std::vector<uint8_t> out;
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    PutLe(out, 4 + 8 + 16 + 8 + dataSize, 4);
    tag("CDXA");
    tag("fmt ");
    PutLe(out, 16, 4);
    out.insert(out.end(), 16, 0);
    tag("data");
    PutLe(out, dataSize, 4);
    for (size_t s = 0; s < sectors; ++s) {
        out.push_back(0);
        out.insert(out.end(), 10, 0xFF);
        out.push_back(0);
        out.insert(out.end(), 12, 0); // address, mode and subheader
        const size_t at = s * mci::kCdxaSectorPayload;
        const size_t n = std::min(mci::kCdxaSectorPayload, mpeg.size() - at);
        out.insert(out.end(), mpeg.begin() + long(at), mpeg.begin() + long(at + n));
        out.insert(out.end(), mci::kCdxaSectorPayload - n, 0);
        out.insert(out.end(), 4, 0); // error detection
    }
    WriteFile(path, out);
}

bool Ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class MCIWndTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<QTemporaryDir>();
        const std::string d = s_dir->path().toStdString() + "/";
        WriteWave(d + "tone.wav", 600);
        WriteMidi(d + "note.mid");
        const QString q = s_dir->path() + "/";
        s_haveEncoders =
            Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.6", "-c:a", "libmp3lame", q + "tone.mp3"}) &&
            Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.6", "-c:v", "mjpeg", q + "clip.avi"}) &&
            Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.6", "-c:v", "mpeg1video", "-f", "mpeg",
                    q + "clip.mpg"});
        if (s_haveEncoders)
            WriteVideoCd(d + "clip.mpg", d + "AVSEQ01.DAT");
        std::ofstream(d + "broken.wav") << "this is no wave file at all";
        std::ofstream(d + "notes.txt") << "text";
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override
    {
        // No sound server here: the sound is kept to time by the clock-only sink.
        m_oldServer = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
        ::setenv("PULSE_SERVER", "unix:/nonexistent/orvanta-no-sound-server", 1);
        m_parent = std::make_unique<QWidget>();
        m_mci = std::make_unique<CMCIWnd>();
        ASSERT_TRUE(m_mci->Create(m_parent.get(), QRect(), 0xFFFE));
    }
    void TearDown() override
    {
        m_mci.reset();
        m_parent.reset();
        if (m_oldServer.empty())
            ::unsetenv("PULSE_SERVER");
        else
            ::setenv("PULSE_SERVER", m_oldServer.c_str(), 1);
    }

    static std::string File(const char* name) { return s_dir->path().toStdString() + "/" + name; }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline bool s_haveEncoders = false;
    std::string m_oldServer;
    std::unique_ptr<QWidget> m_parent;
    std::unique_ptr<CMCIWnd> m_mci;
};

TEST(MCIWndDevice, ChosenByTheFirstTypeTextFoundInTheLowerCasedPath)
{
    struct Case
    {
        const char* path;
        int device;
    };
    const Case cases[] = {
        {"Sound/HANDUP.WAV", CMCIWnd::DeviceWave},
        {"songs.mid/tone.wav", CMCIWnd::DeviceWave}, // ".wav" is looked for first
        {"films.avi/tune.mid", CMCIWnd::DeviceMidi},
        {"clip.avi", CMCIWnd::DeviceAvi},
        {"clip.MPG", CMCIWnd::DeviceMpeg},
        {"vcd/AVSEQ01.DAT", CMCIWnd::DeviceMpeg},
        {"clip.mpeg", CMCIWnd::DeviceMpeg},
        {"song.mp3", CMCIWnd::DeviceMp3},
        {"notes.txt", CMCIWnd::DeviceNone},
        {"", CMCIWnd::DeviceNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMCIWnd::DeviceIndexOf(c.path), c.device) << c.path;
    EXPECT_STREQ(CMCIWnd::DeviceType(CMCIWnd::DeviceWave), "waveaudio");
    EXPECT_STREQ(CMCIWnd::DeviceType(CMCIWnd::DeviceMidi), "sequencer");
    EXPECT_STREQ(CMCIWnd::DeviceType(CMCIWnd::DeviceAvi), "avivideo");
    EXPECT_STREQ(CMCIWnd::DeviceType(CMCIWnd::DeviceMpeg), "mpegvideo");
    EXPECT_STREQ(CMCIWnd::DeviceType(CMCIWnd::DeviceMp3), "mpegvideo");
}

TEST(MCIWndDevice, VideoCdLayoutIsReadFromItsRiffHeader)
{
    std::vector<uint8_t> head = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'C', 'D', 'X', 'A', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    head.insert(head.end(), 16, 0);
    const std::vector<uint8_t> data = {'d', 'a', 't', 'a', 0x60, 0x12, 0, 0}; // 2 sectors
    head.insert(head.end(), data.begin(), data.end());
    mci::CdxaLayout layout;
    ASSERT_TRUE(mci::ReadCdxaLayout(head.data(), head.size(), head.size() + 2 * 2352, layout));
    EXPECT_EQ(layout.dataOffset, 44u);
    EXPECT_EQ(layout.sectors, 2u);
    // A file cut short holds only its whole sectors.
    ASSERT_TRUE(mci::ReadCdxaLayout(head.data(), head.size(), head.size() + 2352 + 100, layout));
    EXPECT_EQ(layout.sectors, 1u);
    head[8] = 'W';
    EXPECT_FALSE(mci::ReadCdxaLayout(head.data(), head.size(), head.size() + 2 * 2352, layout));
}

// Every kind of file opens, plays once to its end and stops; lengths are in the device's units.
TEST_F(MCIWndTest, EachTypePlaysOnceToItsEnd)
{
    struct Case
    {
        const char* file;
        bool encoded; // made with the encoders
        int device;
        uint32_t minLength;
        uint32_t maxLength;
    };
    const Case cases[] = {
        {"tone.wav", false, CMCIWnd::DeviceWave, 550, 650},  // milliseconds
        {"note.mid", false, CMCIWnd::DeviceMidi, 400, 2000}, // milliseconds
        {"tone.mp3", true, CMCIWnd::DeviceMp3, 500, 750},    // milliseconds
        {"clip.avi", true, CMCIWnd::DeviceAvi, 5, 7},        // frames at 10 a second
        {"clip.mpg", true, CMCIWnd::DeviceMpeg, 12, 17},     // frames at 25 a second
        // The same inside video-CD sectors; the length of a stream read through is estimated.
        {"AVSEQ01.DAT", true, CMCIWnd::DeviceMpeg, 12, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.encoded && !s_haveEncoders)
            GTEST_SKIP() << "ffmpeg could not make the test files";
        ASSERT_EQ(m_mci->Open(File(c.file), IMCIWnd::kPlayOnce), 0u) << m_mci->ErrorText();
        EXPECT_EQ(m_mci->DeviceIndex(), c.device);
        EXPECT_TRUE(m_mci->IsOpen());
        EXPECT_TRUE(m_mci->IsPlaying());
        EXPECT_EQ(m_mci->AudioSinkName(), "fakesink");
        EXPECT_GE(m_mci->Length(), c.minLength);
        EXPECT_LE(m_mci->Length(), c.maxLength);
        ASSERT_TRUE(PumpUntil([&] { return m_mci->CompletedPlays() == 1 && !m_mci->IsPlaying(); }));
        EXPECT_TRUE(m_mci->IsOpen());
        EXPECT_EQ(m_mci->CompletedPlays(), 1u);
    }
}

TEST_F(MCIWndTest, VideoFillsItsDestination)
{
    if (!s_haveEncoders)
        GTEST_SKIP() << "ffmpeg could not make the test files";
    // An MPEG file in an empty rectangle plays into 300 x 200.
    ASSERT_EQ(m_mci->Open(File("clip.mpg"), 0), 0u) << m_mci->ErrorText();
    EXPECT_EQ(m_mci->Rect(), QRect(0, 0, 300, 200));
    EXPECT_FALSE(m_mci->IsPlaying());
    // An AVI file takes the picture's own size; a sound file a rectangle off the window.
    m_mci->Create(m_parent.get(), QRect(), 0xFFFE);
    ASSERT_EQ(m_mci->Open(File("clip.avi"), 0), 0u) << m_mci->ErrorText();
    EXPECT_EQ(m_mci->Rect().size(), QSize(64, 48));
    ASSERT_EQ(m_mci->Open(File("tone.wav"), 0), 0u);
    EXPECT_EQ(m_mci->Rect(), QRect(QPoint(-10, -10), QPoint(-1, -1)));
    EXPECT_EQ(m_mci->ControlId(), 0xFFFE + 100);
}

TEST_F(MCIWndTest, RepeatingPlayStartsAgainUntilTheNextOpen)
{
    ASSERT_EQ(m_mci->Open(File("tone.wav"), IMCIWnd::kPlayLoop), 0u) << m_mci->ErrorText();
    ASSERT_TRUE(PumpUntil([&] { return m_mci->CompletedPlays() >= 2; }));
    EXPECT_TRUE(m_mci->IsPlaying());
    EXPECT_EQ(m_mci->PlayFlags(), IMCIWnd::kPlayLoop);

    // A file of no known type closes the one that plays and plays nothing.
    EXPECT_EQ(m_mci->Open(File("notes.txt"), IMCIWnd::kPlayOnce), 0u);
    EXPECT_FALSE(m_mci->IsOpen());
    EXPECT_FALSE(m_mci->IsPlaying());
    EXPECT_EQ(m_mci->FileName(), File("notes.txt"));
    QElapsedTimer t;
    t.start();
    PumpUntil([&] { return t.elapsed() > 800; }, 2000);
    EXPECT_EQ(m_mci->CompletedPlays(), 0u);
}

TEST_F(MCIWndTest, OpenReportsWhatFails)
{
    EXPECT_EQ(m_mci->Open(File("missing.wav"), IMCIWnd::kPlayOnce), mci::kErrorFileNotFound);
    EXPECT_FALSE(m_mci->IsOpen());
    EXPECT_EQ(m_mci->ErrorText(), "The specified file was not found.");

    EXPECT_EQ(m_mci->Open(File("broken.wav"), IMCIWnd::kPlayOnce), mci::kErrorCannotPlay);
    EXPECT_FALSE(m_mci->IsOpen());
    EXPECT_FALSE(m_mci->IsPlaying());
    EXPECT_FALSE(m_mci->ErrorText().empty());

    // Nothing open: Play does nothing.
    EXPECT_FALSE(m_mci->Play(0, CMCIWnd::kToEnd));
    // Close takes the window too.
    m_mci->Close();
    EXPECT_FALSE(m_mci->HasWindow());
    EXPECT_EQ(m_mci->ControlId(), -1);
    EXPECT_TRUE(m_mci->FileName().empty());
}

// The window belongs to its parent: the frame may delete it with itself while a video plays, and
// the player then goes on without it and closes later without touching it.
TEST_F(MCIWndTest, AWindowItsParentDeletedIsNeverTouchedAgain)
{
    if (!s_haveEncoders)
        GTEST_SKIP() << "ffmpeg could not make the test files";
    ASSERT_EQ(m_mci->Open(File("clip.mpg"), IMCIWnd::kPlayLoop), 0u) << m_mci->ErrorText();
    ASSERT_TRUE(PumpUntil([&] { return m_mci->CompletedPlays() >= 1; }));
    m_parent.reset();
    EXPECT_FALSE(m_mci->HasWindow());
    EXPECT_EQ(m_mci->Window(), nullptr);
    // Pictures still arriving, the repeat, a resize notice and the next file find no window.
    const uint32_t plays = m_mci->CompletedPlays();
    ASSERT_TRUE(PumpUntil([&] { return m_mci->CompletedPlays() > plays; }));
    m_mci->OnSize();
    ASSERT_EQ(m_mci->Open(File("clip.avi"), IMCIWnd::kPlayOnce), 0u) << m_mci->ErrorText();
    m_mci->Close();
    EXPECT_FALSE(m_mci->IsOpen());
    // A new parent gets a new window, which this object still destroys on Close.
    m_parent = std::make_unique<QWidget>();
    ASSERT_TRUE(m_mci->Create(m_parent.get(), QRect(0, 0, 64, 48), 0xFFFE));
    EXPECT_EQ(m_mci->Window()->parentWidget(), m_parent.get());
    m_mci->Close();
    EXPECT_TRUE(m_parent->findChildren<QWidget*>().isEmpty());
}

// A sound server of the test's own: a null sink, one socket in a private folder.
class CPrivateSoundServer
{
public:
    bool Start()
    {
        if (!m_dir.isValid())
            return false;
        const QString runtime = m_dir.path() + "/run";
        QDir().mkpath(runtime);
        m_socket = m_dir.path() + "/native";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("HOME", m_dir.path());
        env.remove("PULSE_SERVER");
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                      "--load=module-null-sink sink_name=orvanta_test",
                                      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + m_socket});
        if (!m_daemon.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            if (Pactl({"info"}).contains("orvanta_test"))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    ~CPrivateSoundServer()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(2000);
            }
        }
    }
    QString Server() const { return "unix:" + m_socket; }
    QString Pactl(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", Server());
        p.setProcessEnvironment(env);
        p.start("pactl", args);
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private:
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_daemon;
};

TEST_F(MCIWndTest, SoundGoesToTheSoundServerWhenOneAnswers)
{
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("pactl").isEmpty())
        GTEST_SKIP() << "no sound server program";
    CPrivateSoundServer server;
    ASSERT_TRUE(server.Start());
    ::setenv("PULSE_SERVER", server.Server().toUtf8().constData(), 1);

    ASSERT_EQ(m_mci->Open(File("tone.wav"), IMCIWnd::kPlayLoop), 0u) << m_mci->ErrorText();
    EXPECT_EQ(m_mci->AudioSinkName(), "pulsesink");
    // While it plays the server has a stream of it.
    EXPECT_TRUE(PumpUntil([&] { return !server.Pactl({"list", "short", "sink-inputs"}).trimmed().isEmpty(); }));
    ASSERT_TRUE(PumpUntil([&] { return m_mci->CompletedPlays() >= 1; }));
    EXPECT_TRUE(m_mci->IsPlaying());
    // The next file cuts it off: the stream goes.
    EXPECT_EQ(m_mci->Open(File("notes.txt"), IMCIWnd::kPlayOnce), 0u);
    EXPECT_TRUE(PumpUntil([&] { return server.Pactl({"list", "short", "sink-inputs"}).trimmed().isEmpty(); }));
}

} // namespace
