#include "platform/framework/DataProtector.h"
#include "tests/framework/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

TEST(DataProtector, RoundTripsWithoutClearText)
{
    TempDir dir;
    const DataProtector protector(dir.File("keys/protect.key"));
    const std::string secrets[] = {"pw12", "correct horse battery staple", "pässwörd", std::string(3000, 'z')};
    for (const std::string& secret : secrets) {
        const std::string text = protector.Protect(secret);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find(secret), std::string::npos);
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        std::string back;
        ASSERT_TRUE(protector.Unprotect(text, back));
        EXPECT_EQ(back, secret);
    }
    // A fresh nonce each time: the same secret never gives the same text.
    EXPECT_NE(protector.Protect("same"), protector.Protect("same"));
    EXPECT_EQ(protector.Protect(""), "");
}

TEST(DataProtector, KeyFileIsPrivate)
{
    TempDir dir;
    const std::string keyFile = dir.File("cfg/orvanta/protect.key");
    const DataProtector protector(keyFile);
    ASSERT_FALSE(protector.Protect("x").empty());
    struct stat st
    {
    };
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(dir.File("cfg/orvanta").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Only the key file is left in its folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.File("cfg/orvanta")))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(DataProtector, RejectsOtherKeyTamperingAndGarbage)
{
    TempDir dir;
    const DataProtector mine(dir.File("a.key"));
    const DataProtector other(dir.File("b.key"));
    const std::string text = mine.Protect("secret");
    ASSERT_FALSE(text.empty());
    ASSERT_FALSE(other.Protect("warm up").empty());

    std::string out = "stale";
    EXPECT_FALSE(other.Unprotect(text, out));
    EXPECT_TRUE(out.empty());

    std::string tampered = text;
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(mine.Unprotect(tampered, out));

    const std::string garbage[] = {"", "not base64 !!", "QUJD", text.substr(0, 20), text + "QUJD"};
    for (const std::string& g : garbage)
        EXPECT_FALSE(mine.Unprotect(g, out)) << g;

    // Without its key file nothing opens, and opening does not make a new key.
    const DataProtector missing(dir.File("none.key"));
    EXPECT_FALSE(missing.Unprotect(text, out));
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.key")));
}

TEST(DataProtector, DamagedKeyFileIsNotReplaced)
{
    TempDir dir;
    const std::string keyFile = dir.File("short.key");
    WriteBytes(keyFile, "tooshort");
    const DataProtector protector(keyFile);
    EXPECT_EQ(protector.Protect("x"), "");
    EXPECT_EQ(ReadBytes(keyFile), "tooshort");
}

TEST(DataProtector, ConfigDirFollowsXdgConfigHome)
{
    TempDir dir;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    EXPECT_EQ(ConfigDir(), dir.Path() + "/orvanta");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/orvanta"));
    EXPECT_EQ(SystemProfilePath(), dir.Path() + "/orvanta/sysparam.ini");
    EXPECT_EQ(DataProtector().KeyFile().rfind(dir.Path() + "/orvanta/", 0), 0u);
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}
