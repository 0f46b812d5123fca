#pragma once

#include "core/frame/MainFrame.h"
#include "core/services/FrameCommands.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/SessionCommands.h"
#include "core/settings/ClientEnv.h"
#include "platform/desktop/MessageBox.h"
#include "platform/net/NetEngine.h"
#include "tests/common/FakeWorkArea.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

// A private program folder with flat-coloured skins, an environment in it as the login reply
// leaves it, and the main frame built on that, for the settings, layout and full-screen suites.
namespace frametest {

inline bool HaveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

inline void Pump(int ms = 30)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Key presses as a user types them, to the widget that has them.
inline void Key(QWidget* w, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

inline void Type(QWidget* w, const QString& text)
{
    for (QChar c : text)
        Key(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, QString(c));
}

// Selects all and types over it.
inline void Retype(QWidget* w, const QString& text)
{
    QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(w, &all);
    Key(w, Qt::Key_Delete);
    Type(w, text);
}

// The colours of one flat skin: each pane's cold picture in its colour, the hot ones lighter.
struct SkinColours
{
    QColor top;
    QColor list;
    QColor bottom;
    QColor tool;
};

inline bool SavePicture(const QString& path, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "JPG", 95);
}

// Skin "name" under the program folder: a frame of 800 x 572, top and bottom panes 800 x 50, the
// class pane 150 x 472, a 400 x 30 button bar.
inline void WriteFlatSkin(const QString& programDir, const QString& name, const SkinColours& c)
{
    const QString skin = programDir + "/Skin/" + name;
    ASSERT_TRUE(QDir().mkpath(skin + "/Pics"));
    const struct
    {
        const char* file;
        QSize size;
        QColor colour;
    } pictures[] = {
        {"TopCold.jpg", {800, 50}, c.top},           {"TopHot.jpg", {800, 50}, c.top.lighter(140)},
        {"ListCold.jpg", {150, 472}, c.list},        {"ListHot.jpg", {150, 472}, c.list.lighter(140)},
        {"BottomCold.jpg", {800, 50}, c.bottom},     {"BottomHot.jpg", {800, 50}, c.bottom.lighter(140)},
        {"ToolCold.jpg", {400, 30}, c.tool},         {"ToolHot.jpg", {400, 30}, c.tool.lighter(140)},
        {"Bar.jpg", {200, 160}, QColor(50, 60, 70)},
    };
    for (const auto& p : pictures)
        ASSERT_TRUE(SavePicture(skin + "/Pics/" + p.file, p.size, p.colour)) << p.file;
    std::string layout = "[Main]\nsize=800 600\n";
    for (const char* role : {"Teacher", "Student"}) {
        layout += std::string("[") + role +
                  "]\n"
                  "top=0 0 800 50 Pics\\TopHot.jpg Pics\\TopCold.jpg\n"
                  "toolBar=200 202 Pics\\ToolHot.jpg Pics\\ToolCold.jpg\n"
                  "list=0 0 150 472 Pics\\ListHot.jpg Pics\\ListCold.jpg\n"
                  "bottom=0 0 800 50 Pics\\BottomHot.jpg Pics\\BottomCold.jpg\n";
    }
    layout += "[VideoBar]\nVolume=150 6 190 12\nFont=12 230 230 230\nback=4 20 196 156 100 100 Pics\\Bar.jpg\n"
              "[Color]\nSplit=34 123 158\n";
    for (const char* file : {"/800.ini", "/1024.ini"})
        std::ofstream((skin + file).toStdString()) << layout;
}

inline const SkinColours kBlueSkin{QColor(40, 70, 110), QColor(200, 205, 210), QColor(40, 70, 110),
                                   QColor(170, 180, 190)};
inline const SkinColours kRedSkin{QColor(150, 30, 30), QColor(230, 200, 200), QColor(150, 30, 30),
                                  QColor(200, 120, 120)};

class FrameFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveWidgets())
            GTEST_SKIP() << "needs a QApplication";
        ASSERT_TRUE(m_dir.isValid());
        m_oldCwd = std::filesystem::current_path();
        ASSERT_TRUE(net::Startup());
        if (!g_netLink.IsCreated()) {
            ASSERT_TRUE(g_netLink.Create());
        }
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toUtf8());
        m_programDir = m_dir.path() + "/program";
        ASSERT_TRUE(QDir().mkpath(m_programDir + "/Config"));
        WriteSkins();
        // The whiteboard subsystem is not linked here: the frame gets the fake work area.
        RegisterBoardServices(std::make_unique<CFakeWorkAreaServices>());
    }

    void TearDown() override
    {
        m_frame.reset();
        m_session.reset();
        if (g_env == m_env.get())
            g_env = nullptr;
        m_env.reset();
        RegisterMediaServices(nullptr);
        RegisterBoardServices(nullptr);
        g_netLink.m_sessionLink.Close();
        net::Cleanup();
        std::error_code ec;
        std::filesystem::current_path(m_oldCwd, ec);
    }

    // The skins under the program folder; a suite with a skin of its own writes that one instead.
    virtual void WriteSkins()
    {
        WriteFlatSkin(m_programDir, "Blue", kBlueSkin);
        WriteFlatSkin(m_programDir, "Red", kRedSkin);
    }

    // The environment after a login reply of that role, in that skin.
    void MakeEnv(uint32_t role = UserRoleTeacher, const std::string& skin = "Blue")
    {
        m_env = std::make_unique<CClientEnv>(m_programDir.toStdString());
        g_env = m_env.get();
        m_env->CurSkin = skin;
        m_env->m_self.id = 7;
        m_env->m_self.loginName = "teacher";
        m_env->m_self.displayName = "Teacher Li";
        m_env->m_self.password = "t-pass";
        m_env->m_self.role = role;
        CScopedMessageBoxScript boxes;
        m_env->LoadSkinLayout(role != UserRoleStudent);
        ASSERT_EQ(m_env->m_skinLoaded, 1u) << m_env->m_skinIniPath;
    }

    void MakeFrame(uint32_t role = UserRoleTeacher, const std::string& skin = "Blue")
    {
        MakeEnv(role, skin);
        BuildFrame();
    }

    // The main frame on the environment made.
    void BuildFrame()
    {
        m_session = std::make_unique<CSessionCommands>(*m_env);
        m_frame = std::make_unique<CMainFrame>(*m_env, *m_session);
        m_frame->SetDestroyWaitMs(0);
        ASSERT_TRUE(m_frame->Create());
        // The classroom selection is another part's; it stays closed here.
        m_frame->KillTimer(kFrameTimerSelect);
    }

    // A command as a skin button or menu item gives it, handled at once.
    void Command(UINT id) { m_frame->SendMessage(WM_COMMAND, id); }

    // The frame on screen, every bar where the layout put it.
    void ShowFrame()
    {
        m_frame->show();
        Pump(100);
    }

    QTemporaryDir m_dir;
    QString m_programDir;
    std::filesystem::path m_oldCwd;
    std::unique_ptr<CClientEnv> m_env;
    std::unique_ptr<CSessionCommands> m_session;
    std::unique_ptr<CMainFrame> m_frame;
};

} // namespace frametest
