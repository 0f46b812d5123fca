#include "platform/video/TestPatternDevice.h"
#include "platform/video/VideoCapture.h"
#include "platform/video/VideoDrivers.h"
#include "platform/video/YuvToRgb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Cameras are looked for in an empty folder, so every driver index is the test pattern.
class VideoCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("orv-video-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        SetVideoDeviceFolder(m_dir.string());
    }
    void TearDown() override
    {
        CVideoCapture::SetDialogsForTests({}, {});
        SetVideoDeviceFolder("/dev");
        fs::remove_all(m_dir);
    }

    // Frames the callback saw, as copies.
    struct Frames
    {
        std::mutex mutex;
        std::vector<std::vector<uint8_t>> list;
        std::vector<const uint8_t*> pointers;
        void Add(const VIDEOHDR* h)
        {
            std::lock_guard lk(mutex);
            list.emplace_back(h->lpData, h->lpData + h->dwBufferLength);
        }
        size_t Count()
        {
            std::lock_guard lk(mutex);
            return list.size();
        }
    };

    static bool WaitFor(const std::function<bool()>& done, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    fs::path m_dir;
};

TEST_F(VideoCaptureTest, DriverListIsTheTestPatternWithoutCameras)
{
    // A file named like a device that is none is passed over.
    std::ofstream(m_dir / "video0") << "not a device";
    const std::vector<VideoDriverInfo> drivers = EnumerateVideoDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    std::string name, version;
    EXPECT_TRUE(GetVideoDriverDescription(0, &name, &version));
    EXPECT_EQ(name, "Orvanta test pattern");
    EXPECT_FALSE(GetVideoDriverDescription(1, &name, &version));
    EXPECT_EQ(TestPatternDriverIndex(), 0);
    bool pattern = false;
    EXPECT_NE(OpenVideoDriver(5, &pattern), nullptr);
    EXPECT_TRUE(pattern);
}

TEST_F(VideoCaptureTest, StreamsConvertedFramesOfTheNegotiatedSize)
{
    QWidget parent;
    Frames frames;
    CVideoCapture capture;
    EXPECT_EQ(capture.GetFrameSize(), QSize(0, 0));
    capture.SetFrameRate(30);
    ASSERT_TRUE(capture.Create(&parent, QRect(0, 0, 160, 120), -3, [&](const VIDEOHDR* h) { frames.Add(h); }));
    EXPECT_EQ(capture.DriverIndex(), 0); // a negative index uses driver 0
    EXPECT_TRUE(capture.UsesTestPattern());
    EXPECT_EQ(capture.GetFrameSize(), QSize(160, 120));
    ASSERT_TRUE(WaitFor([&] { return frames.Count() >= 3; }));
    // The preview shows a frame the callback saw, upright: read back bottom-up, its cells give
    // that frame's number.
    const QImage shown = capture.Window()->LastFrame();
    capture.Destroy();
    ASSERT_EQ(shown.size(), QSize(160, 120));
    std::vector<uint8_t> shownBottomUp(160 * 120 * 3);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const QRgb c = shown.pixel(x, y);
            uint8_t* p = shownBottomUp.data() + (size_t(119 - y) * 160 + size_t(x)) * 3;
            p[0] = uint8_t(qBlue(c));
            p[1] = uint8_t(qGreen(c));
            p[2] = uint8_t(qRed(c));
        }
    const int shownNumber = CTestPatternDevice::ReadFrameNumber(shownBottomUp.data(), 160, 120);
    std::lock_guard lk(frames.mutex);
    bool seen = false;
    for (const auto& f : frames.list)
        seen = seen || (shownNumber > 0 && CTestPatternDevice::ReadFrameNumber(f.data(), 160, 120) == shownNumber);
    EXPECT_TRUE(seen) << shownNumber;
    int last = -1;
    for (const auto& f : frames.list) {
        ASSERT_EQ(f.size(), size_t(160 * 120 * 3));
        const int number = CTestPatternDevice::ReadFrameNumber(f.data(), 160, 120);
        EXPECT_GT(number, last);
        last = number;
    }
    EXPECT_EQ(g_activeCapture.load(), nullptr);
}

TEST_F(VideoCaptureTest, OnlyOneCaptureAtATime)
{
    QWidget parent;
    CVideoCapture first, second;
    ASSERT_TRUE(first.Create(&parent, QRect(0, 0, 176, 144), 0, nullptr));
    EXPECT_FALSE(second.Create(&parent, QRect(0, 0, 176, 144), 0, nullptr));
    first.Destroy();
    EXPECT_TRUE(second.Create(&parent, QRect(0, 0, 176, 144), 0, nullptr));
}

// Each layout the device can deliver reaches the callback as the same picture.
TEST_F(VideoCaptureTest, FormatDialogChoiceIsConvertedToo)
{
    for (uint32_t layout : {kFourCCYuyv, kFourCCMjpeg}) {
        bool asked = false;
        CVideoCapture::SetDialogsForTests(
            [&](QWidget*, IVideoDevice& device, uint32_t& preferred) {
                asked = true;
                EXPECT_FALSE(device.Formats().empty());
                preferred = layout;
            },
            {});
        QWidget parent;
        Frames frames;
        CVideoCapture capture;
        capture.SetShowFormatDialog(true);
        ASSERT_TRUE(capture.Create(&parent, QRect(0, 0, 320, 240), 0, [&](const VIDEOHDR* h) { frames.Add(h); }));
        EXPECT_TRUE(asked);
        ASSERT_TRUE(WaitFor([&] { return frames.Count() >= 2; })) << FourCCText(layout);
        capture.Destroy();
        std::lock_guard lk(frames.mutex);
        EXPECT_EQ(frames.list.back().size(), size_t(320 * 240 * 3));
        EXPECT_GE(CTestPatternDevice::ReadFrameNumber(frames.list.back().data(), 320, 240), 0) << FourCCText(layout);
    }
}

TEST_F(VideoCaptureTest, SourceDialogSeesTheControls)
{
    bool asked = false;
    CVideoCapture::SetDialogsForTests({}, [&](QWidget*, IVideoDevice& device, uint32_t&) {
        asked = true;
        const std::vector<VideoControl> controls = device.Controls();
        ASSERT_EQ(controls.size(), 1u);
        EXPECT_EQ(controls[0].name, "Brightness");
        EXPECT_TRUE(device.SetControl(controls[0].id, 20));
        EXPECT_EQ(device.Controls()[0].value, 20);
    });
    QWidget parent;
    CVideoCapture capture;
    capture.SetShowSourceDialog(true);
    ASSERT_TRUE(capture.Create(&parent, QRect(0, 0, 176, 144), 0, nullptr));
    EXPECT_TRUE(asked);
}

// The stream callback itself: frames of exactly width x height x 3 pass as they are, shorter
// frames than a 4:2:0 frame are not read, and 4:2:0 ones are converted.
TEST_F(VideoCaptureTest, StreamCallbackPassesRgbAndChecksLengths)
{
    QWidget parent;
    std::mutex mutex;
    std::vector<std::pair<const uint8_t*, uint32_t>> seen;
    CVideoCapture capture;
    capture.SetFrameRate(1);
    ASSERT_TRUE(capture.Create(&parent, QRect(0, 0, 160, 120), 0, [&](const VIDEOHDR* h) {
        std::lock_guard lk(mutex);
        seen.push_back({h->lpData, h->dwBufferLength});
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard lk(mutex);
        seen.clear();
    }
    std::vector<uint8_t> rgb(160 * 120 * 3, 7);
    VIDEOHDR h;
    h.lpData = rgb.data();
    h.dwBufferLength = h.dwBytesUsed = uint32_t(rgb.size());
    CVideoCapture::OnVideoStream(&h);
    std::vector<uint8_t> shortFrame(160 * 120, 16);
    h.lpData = shortFrame.data();
    h.dwBytesUsed = h.dwBufferLength = uint32_t(shortFrame.size());
    CVideoCapture::OnVideoStream(&h);
    std::vector<uint8_t> planar(Yuv420Size(160, 120), 128);
    h.lpData = planar.data();
    h.dwBytesUsed = h.dwBufferLength = uint32_t(planar.size());
    CVideoCapture::OnVideoStream(&h);
    capture.Destroy();
    std::lock_guard lk(mutex);
    // The pattern device may have added frames of its own; ours are in order among them.
    std::vector<std::pair<const uint8_t*, uint32_t>> ours;
    for (const auto& s : seen)
        if (s.first == rgb.data() || s.second == rgb.size())
            ours.push_back(s);
    ASSERT_GE(ours.size(), 2u);
    bool passedAsIs = false;
    for (const auto& s : ours)
        passedAsIs = passedAsIs || s.first == rgb.data();
    EXPECT_TRUE(passedAsIs);
    for (const auto& s : seen)
        EXPECT_NE(s.first, shortFrame.data());
}

TEST(TestPattern, FrameNumberSurvivesThe420Path)
{
    for (uint32_t number : {0u, 1u, 977u, 65535u}) {
        const QImage image = CTestPatternDevice::Render(176, 144, number, 0);
        std::vector<uint8_t> yuv(Yuv420Size(176, 144));
        uint8_t* y = yuv.data();
        uint8_t* u = y + 176 * 144;
        uint8_t* v = u + 88 * 72;
        ConvertArgb32ToYuv420(image.constBits(), int(image.bytesPerLine()), 176, 144, y, u, v);
        std::vector<uint8_t> rgb(176 * 144 * 3);
        ConvertYuv420ToRgb24(y, u, v, rgb.data(), 176, 144);
        EXPECT_EQ(CTestPatternDevice::ReadFrameNumber(rgb.data(), 176, 144), int(number));
    }
}

} // namespace
