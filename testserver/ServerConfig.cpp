#include "testserver/ServerConfig.h"

#include "platform/framework/Profile.h"
#include "platform/net/NetSocket.h"
#include "testserver/FileRelay.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace {

bool StartsWithNoCase(const std::string& text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

uint32_t ReadU32(const std::string& file, const std::string& section, const char* key, uint32_t def)
{
    const std::string text = ProfileGetString(file, section, key, "");
    if (text.empty())
        return def;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str() || v > UINT32_MAX)
        return def;
    return static_cast<uint32_t>(v);
}

uint16_t ReadU16(const std::string& file, const std::string& section, const char* key, uint16_t def)
{
    const uint32_t v = ReadU32(file, section, key, def);
    return v > UINT16_MAX ? def : static_cast<uint16_t>(v);
}

bool Fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

} // namespace

bool ServerConfig::Load(const std::string& file, std::string* error)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return Fail(error, "cannot read " + file);

    const std::string server = "Server";
    bindAddress = ProfileGetString(file, server, "Address", bindAddress);
    port = ReadU16(file, server, "Port", port);
    udpPort = ReadU16(file, server, "UdpPort", udpPort);
    keepAliveMs = ReadU32(file, server, "KeepAlive", keepAliveMs);
    packSize = ReadU16(file, server, "PackSize", packSize);
    newestVersion = ReadU16(file, server, "NewestVersion", newestVersion);
    forceUpdate = ProfileGetInt(file, server, "ForceUpdate", forceUpdate ? 1 : 0) != 0;
    clientVersion = static_cast<uint8_t>(ReadU32(file, server, "ClientVersion", clientVersion) & 0xFF);
    stampSender = ProfileGetInt(file, server, "StampSender", stampSender ? 1 : 0) != 0;
    loginTimeoutMs = ReadU32(file, server, "LoginTimeout", loginTimeoutMs);
    idleTimeoutMs = ReadU32(file, server, "IdleTimeout", idleTimeoutMs);
    maxLinks = ReadU32(file, server, "MaxLinks", maxLinks);
    maxLinksPerAddress = ReadU32(file, server, "MaxLinksPerAddress", maxLinksPerAddress);
    maxProbationLinks = ReadU32(file, server, "ProbationLinks", maxProbationLinks);
    maxProbationLinksPerAddress = ReadU32(file, server, "ProbationLinksPerAddress", maxProbationLinksPerAddress);
    loginGraceMs = ReadU32(file, server, "LoginGrace", loginGraceMs);
    httpPort = ReadU16(file, server, "HttpPort", httpPort);
    fileFolder = ProfileGetString(file, server, "FileFolder", fileFolder);

    accounts.clear();
    classrooms.clear();
    std::set<uint32_t> ids;
    std::set<std::string> logins;
    // Every member's uploads go to the folder its client names them by, its short login: two logins
    // with one short name would store into, and replace, each other's files.
    std::map<std::string, std::string> folders; // short name -> section of the account holding it
    const std::vector<std::string> sections = ProfileSections(file);
    for (const std::string& section : sections) {
        if (!StartsWithNoCase(section, "Account"))
            continue;
        ServerAccount a;
        a.id = ReadU32(file, section, "Id", 0);
        a.login = ProfileGetString(file, section, "Login", "");
        a.password = ProfileGetString(file, section, "Password", "");
        a.displayName = ProfileGetString(file, section, "Name", a.login);
        a.role = ReadU32(file, section, "Role", 2);
        // Id 0 is the server in the clients' peer table and -1 the assistant's cast computer.
        if (a.id == 0 || a.id == 0xFFFFFFFFu)
            return Fail(error, "[" + section + "]: Id must be set and not 0 or 4294967295");
        if (a.login.empty() || a.login.size() > 31)
            return Fail(error, "[" + section + "]: Login must hold 1 to 31 bytes");
        if (a.role < 1 || a.role > 3)
            return Fail(error, "[" + section + "]: Role must be 1, 2 or 3");
        if (!ids.insert(a.id).second || !logins.insert(a.login).second)
            return Fail(error, "[" + section + "]: duplicate Id or Login");
        const std::string folder = CFileRelay::OwnFolder(a.login);
        if (auto [other, fresh] = folders.emplace(folder, section); !fresh)
            return Fail(error, "[" + section + "]: Login \"" + a.login + "\" would keep its uploads in folder \"" +
                                   folder + "\", as [" + other->second +
                                   "] does; logins must differ in their short file names (the last 13 bytes, "
                                   "other bytes than letters, digits and dots turned into letters)");
        accounts.push_back(std::move(a));
    }

    std::set<uint32_t> roomIds;
    for (const std::string& section : sections) {
        if (!StartsWithNoCase(section, "Classroom"))
            continue;
        ServerClassroom c;
        c.id = ReadU32(file, section, "Id", 0);
        c.name = ProfileGetString(file, section, "Name", section);
        c.ownerLogin = ProfileGetString(file, section, "Owner", "");
        c.capacity = ReadU32(file, section, "Capacity", 50);
        bool ok = true;
        const std::string group = ProfileGetString(file, section, "GroupAddress", "0.0.0.0");
        c.groupAddress = net::AddressFromText(group, &ok);
        if (!ok)
            return Fail(error, "[" + section + "]: GroupAddress is not an IPv4 address");
        c.groupPort = ReadU16(file, section, "GroupPort", 0);
        c.bandwidth = ProfileGetInt(file, section, "Bandwidth", 0);
        c.welcome = ProfileGetString(file, section, "Welcome", "");
        c.fileServerUrl = ProfileGetString(file, section, "FileServer", "");
        c.params = ProfileGetString(file, section, "Params", "");
        // Clients treat classroom 0 and -1 as "none".
        if (c.id == 0 || c.id == 0xFFFFFFFFu)
            return Fail(error, "[" + section + "]: Id must be set and not 0 or 4294967295");
        if (!roomIds.insert(c.id).second)
            return Fail(error, "[" + section + "]: duplicate Id");
        if (const ServerAccount* owner = FindAccount(c.ownerLogin))
            c.ownerId = owner->id;
        classrooms.push_back(std::move(c));
    }
    return true;
}

const ServerAccount* ServerConfig::FindAccount(const std::string& login) const
{
    auto it = std::find_if(accounts.begin(), accounts.end(), [&](const ServerAccount& a) { return a.login == login; });
    return it == accounts.end() ? nullptr : &*it;
}

const ServerAccount* ServerConfig::FindAccountById(uint32_t id) const
{
    auto it = std::find_if(accounts.begin(), accounts.end(), [&](const ServerAccount& a) { return a.id == id; });
    return it == accounts.end() ? nullptr : &*it;
}

const ServerClassroom* ServerConfig::FindClassroom(uint32_t id) const
{
    auto it = std::find_if(classrooms.begin(), classrooms.end(), [&](const ServerClassroom& c) { return c.id == id; });
    return it == classrooms.end() ? nullptr : &*it;
}
