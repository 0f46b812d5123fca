#include "platform/framework/WebEngineSandbox.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kVariable[] = "QTWEBENGINE_DISABLE_SANDBOX";

std::vector<std::string>* g_log = nullptr;

void RecordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_log)
        g_log->push_back(message.toStdString());
}

// Each case starts from the variable as it says and puts back what the process had.
class WebEngineSandboxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* value = std::getenv(kVariable))
            m_saved = value;
        unsetenv(kVariable);
        g_log = &m_log;
        m_previous = qInstallMessageHandler(RecordMessage);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previous);
        g_log = nullptr;
        if (m_saved)
            setenv(kVariable, m_saved->c_str(), 1);
        else
            unsetenv(kVariable);
    }

    std::optional<std::string> Variable() const
    {
        const char* value = std::getenv(kVariable);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::vector<std::string> m_log;

private:
    std::optional<std::string> m_saved;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(WebEngineSandboxTest, RootTurnsTheSandboxOffAndSaysSoOnce)
{
    EXPECT_TRUE(DisableWebEngineSandboxForRoot(true));
    EXPECT_EQ(Variable(), std::optional<std::string>("1"));
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_NE(m_log[0].find("root"), std::string::npos) << m_log[0];
    EXPECT_NE(m_log[0].find(kVariable), std::string::npos) << m_log[0];

    // Asked again (a second start-up path): nothing more is said.
    EXPECT_FALSE(DisableWebEngineSandboxForRoot(true));
    EXPECT_EQ(m_log.size(), 1u);
}

TEST_F(WebEngineSandboxTest, AnotherUserKeepsTheSandbox)
{
    EXPECT_FALSE(DisableWebEngineSandboxForRoot(false));
    EXPECT_EQ(Variable(), std::nullopt);
    EXPECT_TRUE(m_log.empty());
}

TEST_F(WebEngineSandboxTest, AValueTheUserGaveIsKept)
{
    for (const char* given : {"0", "1", ""}) {
        setenv(kVariable, given, 1);
        EXPECT_FALSE(DisableWebEngineSandboxForRoot(true)) << given;
        EXPECT_EQ(Variable(), std::optional<std::string>(given));
    }
    EXPECT_TRUE(m_log.empty());
}

} // namespace
