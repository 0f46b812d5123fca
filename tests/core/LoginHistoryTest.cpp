#include "core/settings/LoginHistory.h"
#include "platform/framework/DataProtector.h"
#include "platform/framework/Profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class LoginHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_profile = (m_dir / "sysparam.ini").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string FileText() const
    {
        std::ifstream in(m_profile);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Load() { LoadLoginHistory(m_profile, m_protector, m_servers, m_users, m_passwords, m_remPass); }
    void Save() { SaveLoginHistory(m_profile, m_protector, m_servers, m_users, m_passwords, m_remPass); }

    fs::path m_dir = fs::temp_directory_path() / ("orv-history-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string m_profile;
    // Its key file lives in the test's folder and goes with it.
    DataProtector m_protector{(m_dir / "key").string()};
    std::vector<std::string> m_servers, m_users, m_passwords;
    int32_t m_remPass = 1;
};

TEST_F(LoginHistoryTest, NamesAndProtectedPasswordsRoundTripWithoutClearPasswords)
{
    m_servers = {"10.0.0.1", "class.example"};
    m_users = {"alice", "bob"};
    m_passwords = {"alice-secret", "bob-secret"};
    Save();
    const std::string text = FileText();
    EXPECT_EQ(text.find("alice-secret"), std::string::npos);
    EXPECT_EQ(text.find("bob-secret"), std::string::npos);
    EXPECT_NE(text.find("alice"), std::string::npos);

    m_servers.clear();
    m_users.clear();
    m_passwords.clear();
    Load();
    EXPECT_EQ(m_servers, (std::vector<std::string>{"10.0.0.1", "class.example"}));
    EXPECT_EQ(m_users, (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(m_passwords, (std::vector<std::string>{"alice-secret", "bob-secret"}));
    EXPECT_EQ(m_remPass, 1);
}

TEST_F(LoginHistoryTest, WithoutRememberEveryPasswordIsWrittenEmpty)
{
    m_users = {"alice", "bob"};
    m_passwords = {"a", "b"};
    m_remPass = 0;
    Save();
    EXPECT_EQ(ProfileGetString(m_profile, "SysParam", "Pass0", "x"), "");
    EXPECT_EQ(ProfileGetString(m_profile, "SysParam", "Pass1", "x"), "");
    Load();
    EXPECT_EQ(m_remPass, 0);
    EXPECT_EQ(m_users.size(), 2u);
    EXPECT_EQ(m_passwords, (std::vector<std::string>{"", ""}));
}

TEST_F(LoginHistoryTest, EmptyKeysAndUnreadablePasswordsAreSkippedOrEmptied)
{
    ProfileWriteInt(m_profile, "SysParam", "ServerCount", 3);
    ProfileWriteString(m_profile, "SysParam", "server0", "one");
    ProfileWriteString(m_profile, "SysParam", "server2", "three");
    ProfileWriteInt(m_profile, "SysParam", "UserCount", 3);
    ProfileWriteString(m_profile, "SysParam", "User0", "alice");
    ProfileWriteString(m_profile, "SysParam", "Pass0", "bm90IHNlYWxlZA=="); // Base64, but not sealed by us
    ProfileWriteString(m_profile, "SysParam", "User2", "carol");
    ProfileWriteString(m_profile, "SysParam", "Pass2", DataProtector((m_dir / "other.key").string()).Protect("x"));
    Load();
    EXPECT_EQ(m_servers, (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(m_users, (std::vector<std::string>{"alice", "carol"}));
    EXPECT_EQ(m_passwords, (std::vector<std::string>{"", ""}));
}

TEST_F(LoginHistoryTest, SixNamesSaveFiveKeysAndTheCountOfSix)
{
    for (int i = 0; i < 6; ++i) {
        m_users.push_back("u" + std::to_string(i));
        m_passwords.push_back("p" + std::to_string(i));
    }
    Save();
    EXPECT_EQ(ProfileGetInt(m_profile, "SysParam", "UserCount", 0), 6);
    EXPECT_EQ(ProfileGetString(m_profile, "SysParam", "User5", "missing"), "missing");
    Load();
    EXPECT_EQ(m_users.size(), 5u);
    EXPECT_EQ(m_passwords.back(), "p4");
}

TEST_F(LoginHistoryTest, RememberingKeepsListsParallelAndEvictsOnlyPastFive)
{
    std::vector<std::string> users = {"alice"};
    std::vector<std::string> passwords = {"a1"};
    RememberUser(users, passwords, "bob", "b1");
    EXPECT_EQ(users, (std::vector<std::string>{"bob", "alice"})); // nothing lost below five
    RememberUser(users, passwords, "ALICE", "a2");
    EXPECT_EQ(users, (std::vector<std::string>{"bob", "alice"})); // no duplicate
    EXPECT_EQ(passwords, (std::vector<std::string>{"b1", "a2"}));
    for (const char* n : {"c", "d", "e", "f"})
        RememberUser(users, passwords, n, std::string(n) + "1");
    EXPECT_EQ(users, (std::vector<std::string>{"f", "e", "d", "c", "bob"}));
    EXPECT_EQ(passwords, (std::vector<std::string>{"f1", "e1", "d1", "c1", "b1"}));

    std::vector<std::string> servers = {"s1", "s2", "s3", "s4", "s5"};
    RememberServer(servers, "S3");
    EXPECT_EQ(servers.size(), 5u);
    RememberServer(servers, "s6");
    EXPECT_EQ(servers, (std::vector<std::string>{"s6", "s1", "s2", "s3", "s4"}));
}

} // namespace
