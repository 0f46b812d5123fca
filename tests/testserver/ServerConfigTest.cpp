#include "testserver/ServerConfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class ServerConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvanta-srvcfg-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Write(const std::string& text)
    {
        const std::string path = (m_dir / "classroom.ini").string();
        std::ofstream(path) << text;
        return path;
    }

    std::filesystem::path m_dir;
};

TEST_F(ServerConfigTest, ReadsServerAccountsAndClassrooms)
{
    const std::string path = Write("[Server]\nPort = 12345\nKeepAlive=2000\nStampSender=0\nLoginTimeout=1500\n"
                                   "IdleTimeout=0\nMaxLinks=9\nLoginGrace=700\n"
                                   "ProbationLinks=90\nProbationLinksPerAddress=30\n"
                                   "[Account1]\nId=7\nLogin=teach\nPassword= p\\w,1 \nName=Mr T\nRole=1\n"
                                   "[account2]\nId=8\nLogin=kid\nPassword=k\nRole=2\n"
                                   "[Classroom1]\nId=3\nName=Lab\nOwner=teach\nCapacity=12\n"
                                   "GroupAddress=239.1.2.3\nGroupPort=5000\nWelcome=Hi, all\\n\n");
    ServerConfig c;
    std::string error;
    ASSERT_TRUE(c.Load(path, &error)) << error;
    EXPECT_EQ(c.port, 12345);
    EXPECT_EQ(c.keepAliveMs, 2000u);
    EXPECT_FALSE(c.stampSender);
    EXPECT_EQ(c.loginTimeoutMs, 1500u);
    EXPECT_EQ(c.idleTimeoutMs, 0u);
    EXPECT_EQ(c.maxLinks, 9u);
    EXPECT_EQ(c.loginGraceMs, 700u);
    EXPECT_EQ(c.maxProbationLinks, 90u);
    EXPECT_EQ(c.maxProbationLinksPerAddress, 30u);
    EXPECT_EQ(c.bindAddress, "127.0.0.1");
    ASSERT_EQ(c.accounts.size(), 2u);
    EXPECT_EQ(c.accounts[0].password, "p\\w,1"); // taken literally, trimmed
    EXPECT_EQ(c.accounts[0].displayName, "Mr T");
    EXPECT_EQ(c.accounts[1].displayName, "kid") << "the login name stands in for a missing name";
    ASSERT_EQ(c.classrooms.size(), 1u);
    EXPECT_EQ(c.classrooms[0].ownerId, 7u);
    EXPECT_EQ(c.classrooms[0].groupAddress, 0x030201EFu); // bytes 239.1.2.3 in order
    EXPECT_EQ(c.classrooms[0].groupPort, 5000);
    EXPECT_EQ(c.classrooms[0].welcome, "Hi, all\\n");
}

TEST_F(ServerConfigTest, RefusesUnusableEntries)
{
    const char* bad[] = {
        "[Account1]\nId=0\nLogin=a\n",
        "[Account1]\nId=4294967295\nLogin=a\n",
        "[Account1]\nId=5\nLogin=\n",
        "[Account1]\nId=5\nLogin=a\nRole=4\n",
        "[Account1]\nId=5\nLogin=a\n[Account2]\nId=5\nLogin=b\n",
        "[Account1]\nId=5\nLogin=a\n[Account2]\nId=6\nLogin=a\n",
        "[Classroom1]\nId=0\n",
        "[Classroom1]\nId=1\n[Classroom2]\nId=1\n",
        "[Classroom1]\nId=1\nGroupAddress=239.1.2\n",
    };
    for (const char* text : bad) {
        ServerConfig c;
        std::string error;
        EXPECT_FALSE(c.Load(Write(text), &error)) << text;
        EXPECT_FALSE(error.empty());
    }
    ServerConfig c;
    EXPECT_FALSE(c.Load((m_dir / "missing.ini").string(), nullptr));
}

// Each member's uploads go to its short login, the folder its client names them by: two accounts
// with one short login would replace each other's files, so such a file is refused at start.
TEST_F(ServerConfigTest, RefusesLoginsThatShareAnUploadFolder)
{
    const struct
    {
        const char* first;
        const char* second;
        bool shared;
    } cases[] = {
        {"anna-smith-2024-a", "bob-smith-2024-a", true}, // the same last 13 bytes
        {"a#b", "akb", true},                            // '#' becomes 'k'
        {"a#b", "a<b", true},                            // both become 'k'
        {"anna-smith-2024-a", "anna-smith-2024-b", false},
        {"Ann", "ann", false}, // folders are told apart by case
    };
    for (const auto& c : cases) {
        const std::string text =
            std::string("[Account1]\nId=5\nLogin=") + c.first + "\n[Account2]\nId=6\nLogin=" + c.second + "\n";
        ServerConfig config;
        std::string error;
        EXPECT_EQ(config.Load(Write(text), &error), !c.shared) << c.first << " " << c.second;
        if (c.shared) {
            EXPECT_NE(error.find("[Account2]"), std::string::npos) << error;
            EXPECT_NE(error.find("[Account1]"), std::string::npos) << error;
        }
    }
}

TEST_F(ServerConfigTest, SampleFileOfTheProgramFolderLoads)
{
    ServerConfig c;
    std::string error;
    ASSERT_TRUE(c.Load(std::string(ORVANTA_BUILD_DIR) + "/bin/classroom.ini", &error)) << error;
    ASSERT_NE(c.FindClassroom(1), nullptr);
    const ServerAccount* owner = c.FindAccountById(c.FindClassroom(1)->ownerId);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->role, 1u);
    ASSERT_NE(c.FindAccount("student"), nullptr);
}

} // namespace
