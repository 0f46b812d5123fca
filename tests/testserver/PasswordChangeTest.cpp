// A member's password change on the test server: the session that logged in changes its own
// account's password, the next login needs the new one, and requests naming another account, from a
// link not logged in, or cut short change nothing.

#include "ServerPeer.h"

#include "core/wire/PasswordChange.h"
#include "core/wire/UserRecord.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr uint32_t kAnna = 301;
constexpr uint32_t kBen = 302;
constexpr int kBadCredentials = 1;
constexpr int kAlreadyIn = 2;

ServerConfig MakeConfig()
{
    ServerConfig c;
    c.bindAddress = "127.0.0.1";
    c.port = 0;
    c.accounts = {{kAnna, "anna", "a-pass", "Anna", 2}, {kBen, "ben", "b-pass", "Ben", 2}};
    return c;
}

ServerPeer::Packet ChangeRequest(uint32_t id, const std::string& login, const std::string& newPassword)
{
    UserRecord self;
    self.id = id;
    self.loginName = login;
    self.displayName = login;
    self.role = UserRoleStudent;
    ByteWriter w(PasswordChangeRequest::kSize);
    PasswordChangeRequest::ForOwnRecord(self, newPassword).Write(w);
    return w.Buffer();
}

class PasswordChangeServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<CTestServer>(MakeConfig());
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
    }
    void TearDown() override { m_server->Stop(); }

    // A fresh link's login; a name whose last link is still being closed is tried again.
    int LoginAgain(const std::string& name, const std::string& password)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            ServerPeer peer;
            if (!peer.Connect(m_server->Port()))
                return -1;
            const int code = peer.Login(name, password);
            if (code != kAlreadyIn)
                return code;
            peer.Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return kAlreadyIn;
    }

    std::unique_ptr<CTestServer> m_server;
};

TEST_F(PasswordChangeServerTest, TheNextLoginNeedsTheNewPassword)
{
    {
        ServerPeer anna;
        ASSERT_TRUE(anna.Connect(m_server->Port()));
        ASSERT_EQ(anna.Login("anna", "a-pass"), 0);
        ASSERT_TRUE(anna.Send(ChangeRequest(kAnna, "anna", "fresh")));
        anna.Sync();
    }
    EXPECT_EQ(LoginAgain("anna", "a-pass"), kBadCredentials);
    EXPECT_EQ(LoginAgain("anna", "fresh"), 0);
    EXPECT_EQ(LoginAgain("ben", "b-pass"), 0);
}

TEST_F(PasswordChangeServerTest, RequestsForAnotherAccountOrWithoutALoginChangeNothing)
{
    const auto dropped = [this] {
        return m_server->Inspect([](const CClassroomServer& s) { return s.DroppedPackets(); });
    };
    const uint64_t droppedBefore = dropped();
    {
        ServerPeer stranger;
        ASSERT_TRUE(stranger.Connect(m_server->Port()));
        ASSERT_TRUE(stranger.Send(ChangeRequest(kBen, "ben", "stolen")));
        ServerPeer anna;
        ASSERT_TRUE(anna.Connect(m_server->Port()));
        ASSERT_EQ(anna.Login("anna", "a-pass"), 0);
        // Ben's id, Ben's name, or Anna's id with Ben's name: none is Anna's own account.
        ASSERT_TRUE(anna.Send(ChangeRequest(kBen, "ben", "stolen")));
        ASSERT_TRUE(anna.Send(ChangeRequest(kAnna, "ben", "stolen")));
        ASSERT_TRUE(anna.Send(ChangeRequest(kBen, "anna", "stolen")));
        // Cut short by one byte.
        ServerPeer::Packet shortened = ChangeRequest(kAnna, "anna", "stolen");
        shortened.pop_back();
        ASSERT_TRUE(anna.Send(shortened));
        anna.Sync();
    }
    EXPECT_GE(dropped(), droppedBefore + 4);
    EXPECT_EQ(LoginAgain("ben", "stolen"), kBadCredentials);
    EXPECT_EQ(LoginAgain("ben", "b-pass"), 0);
    EXPECT_EQ(LoginAgain("anna", "stolen"), kBadCredentials);
    EXPECT_EQ(LoginAgain("anna", "a-pass"), 0);
}

} // namespace
