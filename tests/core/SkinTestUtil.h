#pragma once

#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "platform/framework/MessageTarget.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Helpers of the skinned pane and button bar suites: a private program folder with an environment,
// a skin fixture written by the test, a command target that records what reaches it, a recording
// mixer, and mouse and key input.
namespace skintest {

namespace fs = std::filesystem;

const QRgb kCold = qRgb(10, 20, 200);
const QRgb kHot = qRgb(220, 40, 40);

inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void Pump()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Records commands: posted ones after the event loop ran, sent ones at once.
class CFakeTarget : public CMessageTarget
{
public:
    std::vector<UINT> commands;

protected:
    bool OnCommand(UINT id) override
    {
        commands.push_back(id);
        return true;
    }
};

// What the panes did with the mixer.
struct MixerLog
{
    std::vector<uint32_t> inputLines;   // CreateInputVolume arguments
    std::vector<uint32_t> inputLevels;  // SetLevel of a recording level object
    std::vector<uint32_t> outputLevels; // SetLevel of an output level object
    int outputEnables = 0;
    uint32_t inputLevel = IMixerVolume::kNoLevel;
    uint32_t outputLevel = IMixerVolume::kNoLevel;
    std::vector<MixerLineInfo> lines;
    IMixerVolume::NotifySink sink = nullptr;
    uintptr_t sinkUser = 0;
};

class CFakeMixer : public IMixerVolume
{
public:
    CFakeMixer(MixerLog& log, bool input) : m_log(log), m_input(input) {}
    uint8_t IsAvailable() const override { return 1; }
    int Enable() override
    {
        if (!m_input)
            ++m_log.outputEnables;
        return 1;
    }
    int Disable() override { return 1; }
    uint32_t GetStepCount() const override { return 0; }
    uint32_t GetMinimum() const override { return 0; }
    uint32_t GetMaximum() const override { return 65535; }
    uint32_t GetLevel() const override { return m_input ? m_log.inputLevel : m_log.outputLevel; }
    void SetLevel(uint32_t level) override { (m_input ? m_log.inputLevels : m_log.outputLevels).push_back(level); }
    void SetNotifySink(NotifySink sink, uintptr_t user) override
    {
        if (m_input) {
            m_log.sink = sink;
            m_log.sinkUser = user;
        }
    }

private:
    MixerLog& m_log;
    bool m_input;
};

class CFakeMedia : public CNullMediaServices
{
public:
    explicit CFakeMedia(MixerLog& log) : m_log(log) {}
    std::unique_ptr<IMixerVolume> CreateInputVolume(uint32_t sourceLine) override
    {
        m_log.inputLines.push_back(sourceLine);
        return std::make_unique<CFakeMixer>(m_log, true);
    }
    std::unique_ptr<IMixerVolume> CreateWaveOutputVolume() override
    {
        return std::make_unique<CFakeMixer>(m_log, false);
    }
    bool EnumerateSourceLines(const SourceLineCallback& callback, uintptr_t user) override
    {
        for (size_t i = 0; i < m_log.lines.size(); ++i)
            callback(static_cast<uint32_t>(i), m_log.lines[i], user);
        return true;
    }

private:
    MixerLog& m_log;
};

// A program folder, an environment in it and a skin folder for layout files and pictures.
class SkinFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "orv-skin-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(m_root + "/prog");
        fs::create_directories(m_root + "/skin/Pics");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadXdg = old != nullptr;
        if (old)
            m_oldXdg = old;
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        RegisterMediaServices(std::make_unique<CFakeMedia>(m_mixer));
        m_env = std::make_unique<CClientEnv>(m_root + "/prog/");
        m_env->m_self.role = UserRoleTeacher;
        m_env->m_self.displayName = "Ada";
        m_env->m_classroom.name = "Physics";

        m_cold = QImage(1024, 640, QImage::Format_RGB32);
        m_cold.fill(kCold);
        m_hot = QImage(1024, 640, QImage::Format_RGB32);
        m_hot.fill(kHot);
        // A thumb: green key rim round a white body.
        QImage thumb(12, 18, QImage::Format_RGB32);
        thumb.fill(qRgb(0, 255, 0));
        for (int y = 1; y < 17; ++y)
            for (int x = 1; x < 11; ++x)
                thumb.setPixel(x, y, qRgb(255, 255, 255));
        ASSERT_TRUE(thumb.save(QString::fromStdString(m_root + "/skin/Pics/Thumb.bmp"), "BMP"));
    }

    void TearDown() override
    {
        m_env.reset();
        RegisterMediaServices(nullptr);
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        if (m_hadXdg)
            ::setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_root, ec);
    }

    // Writes the layout file (ini text) and returns its path.
    std::string WriteLayout(const std::string& text, const std::string& name = "1024.ini")
    {
        const std::string path = m_root + "/skin/" + name;
        std::ofstream(path, std::ios::trunc) << text;
        return path;
    }

    static void Mouse(QWidget* w, QEvent::Type type, QPoint pt, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent ev(type, QPointF(pt), QPointF(w->mapToGlobal(pt)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &ev);
    }
    static void MoveTo(QWidget* w, QPoint pt) { Mouse(w, QEvent::MouseMove, pt, Qt::NoButton, Qt::NoButton); }
    static void Click(QWidget* w, QPoint pt)
    {
        MoveTo(w, pt);
        Mouse(w, QEvent::MouseButtonPress, pt, Qt::LeftButton, Qt::LeftButton);
        Mouse(w, QEvent::MouseButtonRelease, pt, Qt::LeftButton, Qt::NoButton);
    }
    static void KeyUp(QWidget* w, int key)
    {
        QKeyEvent ev(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(w, &ev);
    }
    // What the widget shows after a full paint.
    static QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    std::string m_root;
    fs::path m_oldCwd;
    bool m_hadXdg = false;
    std::string m_oldXdg;
    MixerLog m_mixer;
    std::unique_ptr<CClientEnv> m_env;
    QImage m_cold;
    QImage m_hot;
    CFakeTarget m_target;
};

} // namespace skintest
