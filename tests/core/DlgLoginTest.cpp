#include "core/frame/LumivarentaApp.h"
#include "core/session/DlgLogin.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/CommandLine.h"
#include "ui_DlgLogin.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

TEST(CommandLine, SplitsTheOneArgumentIntoItsFourFields)
{
    struct Case
    {
        const char* argument;
        const char* server;
        const char* name;
        const char* password;
        int classroom;
    };
    const Case cases[] = {
        {"srv;name;pw;12", "srv", "name", "pw", 12},
        // A missing ';' leaves the field empty and the rest unchanged.
        {"srv;name", "srv", "", "", 0},
        {"srv", "", "", "", 0},
        {"a;b;c;x", "a", "b", "c", 0},
        {";;;", "", "", "", 0},
        {"srv;n;p;7;extra", "srv", "n", "p", 7},
    };
    for (const Case& c : cases) {
        CommandLineFields f = ParseCommandLine(c.argument);
        EXPECT_EQ(f.server, c.server) << c.argument;
        EXPECT_EQ(f.loginName, c.name) << c.argument;
        EXPECT_EQ(f.password, c.password) << c.argument;
        EXPECT_EQ(f.classroom, c.classroom) << c.argument;
    }
}

TEST(CommandLine, CutsNameAndPasswordTo31Characters)
{
    const std::string longName(40, 'n');
    const std::string longPassword(35, 'p');
    CommandLineFields f = ParseCommandLine("srv;" + longName + ";" + longPassword + ";1");
    EXPECT_EQ(f.loginName, std::string(31, 'n'));
    EXPECT_EQ(f.password, std::string(31, 'p'));
}

class DlgLoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldCwd = std::filesystem::current_path();
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toUtf8());
        m_env = std::make_unique<CClientEnv>(m_dir.path().toStdString());
    }
    void TearDown() override
    {
        m_env.reset();
        std::error_code ec;
        std::filesystem::current_path(m_oldCwd, ec);
    }

    QTemporaryDir m_dir;
    std::filesystem::path m_oldCwd;
    std::unique_ptr<CClientEnv> m_env;
};

TEST_F(DlgLoginTest, CommandLineConnectsWithoutAClickAndJoinsTheHistory)
{
    m_env->m_userHistory = {"alice", "bob"};
    m_env->m_passwordHistory = {"a", "b"};
    ApplyCommandLine(*m_env, "127.0.0.1;carol;secret;12");
    EXPECT_EQ(m_env->m_cmdClassroom, 12);

    int attempts = 0;
    CDlgLogin dialog(*m_env);
    dialog.SetConnectRunner([&](QWidget*) {
        ++attempts;
        return true;
    });
    // The connect is posted to the dialog itself: it runs once the event loop turns.
    QCoreApplication::processEvents();
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(m_env->m_self.loginName, "carol");
    EXPECT_EQ(m_env->m_self.password, "secret");
    EXPECT_EQ(m_env->ServerListenIP, "127.0.0.1");
    // The new name goes in front; nothing remembered is lost while fewer than five are kept.
    ASSERT_EQ(m_env->m_userHistory.size(), 3u);
    EXPECT_EQ(m_env->m_userHistory[0], "carol");
    EXPECT_EQ(m_env->m_passwordHistory[0], "secret");
    EXPECT_EQ(m_env->m_serverHistory.front(), "127.0.0.1");
}

TEST_F(DlgLoginTest, FailedConnectKeepsTheDialogOpenWithTheTypedValues)
{
    CDlgLogin dialog(*m_env);
    dialog.SetConnectRunner([](QWidget*) { return false; });
    dialog.Controls().serverList->setEditText("10.1.2.3");
    dialog.Controls().userList->setEditText("dave");
    dialog.Controls().passwordEdit->setText("pw");
    dialog.OnConnect();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Controls().userList->currentText(), "dave");
    EXPECT_EQ(m_env->m_self.loginName, "dave");
    EXPECT_EQ(m_env->ServerListenIP, "10.1.2.3");
}

TEST_F(DlgLoginTest, RememberedPasswordFillsInForTheRememberedName)
{
    m_env->RemPass = 1;
    m_env->m_self.loginName = "bob";
    m_env->m_userHistory = {"alice", "Bob"};
    m_env->m_passwordHistory = {"a", "bobs-password"};
    CDlgLogin dialog(*m_env);
    EXPECT_EQ(dialog.Controls().passwordEdit->text(), "bobs-password");
    // A name already listed is not added again.
    EXPECT_EQ(m_env->m_userHistory.size(), 2u);
}

TEST_F(DlgLoginTest, AdvancedPartStartsHiddenAndBindListFollowsMulticast)
{
    m_env->ReceiveProtocol = 1;
    CDlgLogin dialog(*m_env);
    EXPECT_FALSE(dialog.IsAdvancedShown());
    EXPECT_FALSE(dialog.Controls().bindIpList->isEnabled());
    EXPECT_EQ(dialog.Controls().bindIpList->itemText(0), "0.0.0.0");

    dialog.Controls().multicastRadio->setChecked(true);
    EXPECT_EQ(m_env->ReceiveProtocol, 2);
    EXPECT_TRUE(dialog.Controls().bindIpList->isEnabled());
    dialog.Controls().tcpRadio->setChecked(true);
    EXPECT_FALSE(dialog.Controls().bindIpList->isEnabled());

    dialog.ToggleAdvanced();
    EXPECT_TRUE(dialog.IsAdvancedShown());
}

TEST_F(DlgLoginTest, ProxyFieldsFollowTheConnectionTypeTheDialogOpenedWith)
{
    m_env->Connect = 0;
    CDlgLogin dialog(*m_env);
    EXPECT_FALSE(dialog.Controls().proxyIpEdit->isEnabled());
    // Choosing the proxy afterwards leaves the fields as they were until the dialog opens again.
    dialog.Controls().proxyRadio->setChecked(true);
    EXPECT_FALSE(dialog.Controls().proxyIpEdit->isEnabled());

    m_env->Connect = 2;
    CDlgLogin again(*m_env);
    EXPECT_TRUE(again.Controls().proxyIpEdit->isEnabled());
}

} // namespace
