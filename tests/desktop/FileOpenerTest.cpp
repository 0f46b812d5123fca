#include "platform/desktop/FileOpener.h"
#include "platform/desktop/MessageBox.h"
#include "tests/framework/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// A viewer that records what it was asked to show.
struct RecordingViewer : public IFileViewer
{
    explicit RecordingViewer(std::vector<std::pair<std::string, std::string>>& shown) : shown(shown) {}
    bool CanShow(const std::string& path) const override { return path.ends_with(".htm"); }
    void Show(const std::string& path, const std::string& note, QWidget*) override { shown.emplace_back(path, note); }
    std::vector<std::pair<std::string, std::string>>& shown;
};

class FileOpenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_script->SetDefaultAnswer(IDOK);
        auto viewer = std::make_unique<RecordingViewer>(m_shown);
        RegisterFileViewer(std::move(viewer));
    }
    void TearDown() override
    {
        RegisterFileViewer(nullptr);
        CDesktopOpener::SetProgram({});
    }
    // An opener program that ends with code, as xdg-open does when no program takes the type (3)
    // or when it opened the file (0).
    std::string Opener(int code)
    {
        const std::string path = m_dir.File("opener-" + std::to_string(code));
        std::ofstream(path) << "#!/bin/sh\nexit " << code << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    std::string File(const std::string& name)
    {
        const std::string path = m_dir.File(name);
        std::ofstream(path) << "content";
        return path;
    }
    static bool Pump(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    TempDir m_dir;
    CScopedMessageBoxScript m_script;
    std::vector<std::pair<std::string, std::string>> m_shown;
};

TEST_F(FileOpenerTest, TheOpenersVerdictComesBack)
{
    struct Case
    {
        const char* what;
        std::string program;
        bool opened;
    };
    const Case cases[] = {
        {"opened", Opener(0), true},
        {"no program for the type", Opener(3), false},
        {"opener missing", m_dir.File("no-such-opener"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDesktopOpener::SetProgram(QString::fromStdString(c.program));
        std::optional<bool> result;
        CDesktopOpener::Open(QString::fromStdString(File("a.txt")), nullptr, [&](bool opened) { result = opened; });
        ASSERT_TRUE(Pump([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.opened);
    }
}

TEST_F(FileOpenerTest, WhatTheDesktopCannotOpenIsShownHereOrItsPlaceIsTold)
{
    CDesktopOpener::SetProgram(QString::fromStdString(Opener(3)));
    const OpenFailureTexts texts{"shown here, it is at %s", "cannot open it, it is at %s", "Information"};
    const std::string page = File("page.htm");
    OpenOrShowFile(page, nullptr, texts);
    ASSERT_TRUE(Pump([&] { return !m_shown.empty(); }));
    EXPECT_EQ(m_shown[0].first, page);
    EXPECT_EQ(m_shown[0].second, "shown here, it is at " + page);
    EXPECT_EQ(m_script->Count(), 0u);

    const std::string document = File("paper.doc");
    OpenOrShowFile(document, nullptr, texts);
    ASSERT_TRUE(Pump([&] { return m_script->Count() == 1; }));
    EXPECT_EQ(m_script->Last().text, "cannot open it, it is at " + document);
    EXPECT_EQ(m_script->Last().caption, "Information");
    EXPECT_EQ(m_shown.size(), 1u);

    // An opener that opens it leaves the client out of it.
    CDesktopOpener::SetProgram(QString::fromStdString(Opener(0)));
    bool done = false;
    OpenOrShowFile(page, nullptr, texts);
    CDesktopOpener::Open(QString::fromStdString(page), nullptr, [&](bool) { done = true; });
    ASSERT_TRUE(Pump([&] { return done; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_script->Count(), 1u);
}

} // namespace
