#include "core/settings/LoginHistory.h"

#include "platform/framework/DataProtector.h"
#include "platform/framework/Profile.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr size_t kValueBuffer = 1024;   // server addresses and names: at most 1023 characters
constexpr size_t kPasswordBuffer = 128; // a protected password: at most 127 characters
// A damaged count would otherwise make the load read the file billions of times.
constexpr int kMaxEntriesRead = 256;

std::string Key(const char* prefix, size_t i)
{
    return prefix + std::to_string(i);
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int FindNoCase(const std::vector<std::string>& list, const std::string& value)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (SameNoCase(list[i], value))
            return static_cast<int>(i);
    return -1;
}

} // namespace

void LoadLoginHistory(const std::string& profile, const DataProtector& protector, std::vector<std::string>& servers,
                      std::vector<std::string>& users, std::vector<std::string>& passwords, int32_t& remPass)
{
    servers.clear();
    users.clear();
    passwords.clear();
    const int n = std::min(ProfileGetInt(profile, kHistorySection, "ServerCount", 0), kMaxEntriesRead);
    remPass = ProfileGetInt(profile, kHistorySection, "RemPass", 1);
    for (int i = 0; i < n; ++i) {
        std::string server = ProfileGetString(profile, kHistorySection, Key("server", i), "", kValueBuffer);
        if (!server.empty())
            servers.push_back(std::move(server));
    }
    const int m = std::min(ProfileGetInt(profile, kHistorySection, "UserCount", 0), kMaxEntriesRead);
    for (int i = 0; i < m; ++i) {
        std::string name = ProfileGetString(profile, kHistorySection, Key("User", i), "", kValueBuffer);
        const std::string sealed = ProfileGetString(profile, kHistorySection, Key("Pass", i), "", kPasswordBuffer);
        if (name.empty())
            continue;
        std::string password;
        if (!sealed.empty() && !protector.Unprotect(sealed, password))
            password.clear();
        users.push_back(std::move(name));
        passwords.push_back(std::move(password));
    }
}

void SaveLoginHistory(const std::string& profile, const DataProtector& protector,
                      const std::vector<std::string>& servers, const std::vector<std::string>& users,
                      const std::vector<std::string>& passwords, int32_t remPass)
{
    ProfileWriteInt(profile, kHistorySection, "RemPass", remPass);
    ProfileWriteInt(profile, kHistorySection, "ServerCount", static_cast<int>(servers.size()));
    for (size_t i = 0; i < servers.size() && i < kLoginHistoryLimit; ++i)
        ProfileWriteString(profile, kHistorySection, Key("server", i), servers[i]);
    ProfileWriteInt(profile, kHistorySection, "UserCount", static_cast<int>(users.size()));
    for (size_t i = 0; i < users.size() && i < kLoginHistoryLimit; ++i) {
        ProfileWriteString(profile, kHistorySection, Key("User", i), users[i]);
        std::string sealed;
        if (remPass && i < passwords.size() && !passwords[i].empty())
            sealed = protector.Protect(passwords[i]);
        ProfileWriteString(profile, kHistorySection, Key("Pass", i), sealed);
    }
}

void RememberServer(std::vector<std::string>& servers, const std::string& server)
{
    if (server.empty() || FindNoCase(servers, server) >= 0)
        return;
    servers.insert(servers.begin(), server);
    if (servers.size() > kLoginHistoryLimit)
        servers.resize(kLoginHistoryLimit);
}

void RememberUser(std::vector<std::string>& users, std::vector<std::string>& passwords, const std::string& name,
                  const std::string& password)
{
    if (name.empty())
        return;
    passwords.resize(users.size());
    const int found = FindNoCase(users, name);
    if (found >= 0) {
        passwords[static_cast<size_t>(found)] = password;
        return;
    }
    users.insert(users.begin(), name);
    passwords.insert(passwords.begin(), password);
    if (users.size() > kLoginHistoryLimit) {
        users.resize(kLoginHistoryLimit);
        passwords.resize(kLoginHistoryLimit);
    }
}
