// The ini files the programs read, under hostile bytes: the input's first byte picks the reader, the
// rest is the file. The profile reader itself (every section and key, then a write that reads back),
// the client's settings file and per-user options, the server's classroom file, a skin layout (with
// small pictures in place, so the layout is read to its end), a language file and the login history
// (which is written again and reads the same).
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/settings/LoginHistory.h"
#include "core/settings/SkinLayout.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/DataProtector.h"
#include "platform/framework/Profile.h"
#include "platform/jpeg/Jpeg.h"
#include "tests/fuzz/FuzzScratch.h"
#include "testserver/ServerConfig.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMostBytes = 600;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteJpeg(const std::string& path)
{
    constexpr unsigned kSide = 8;
    std::vector<uint8_t> pixels(kSide * kSide * 3, 0x80);
    std::vector<uint8_t> out(CJpeg::MaxJpegSize(kSide, kSide));
    const int n = CJpeg::RGB2Jpeg(out.data(), pixels.data(), kSide, kSide, 0, 90, out.size());
    Check(n > 0);
    WriteFile(path, out.data(), size_t(n));
}

// A private folder for the run: program folder with a skin, a configuration folder, scratch files.
struct Folders
{
    std::string root, program, skin, scratch, language, history, historyAgain;
    std::unique_ptr<CClientEnv> env;
    std::unique_ptr<DataProtector> protector;
    CMessageBoxScript boxes;

    Folders()
    {
        std::string pattern = (FuzzScratchRoot() / "orv-fuzz-ini-XXXXXX").string();
        Check(::mkdtemp(pattern.data()) != nullptr);
        root = pattern;
        program = root + "/prog/";
        skin = program + "Skin/Normal/";
        fs::create_directories(root + "/config");
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        scratch = root + "/file.ini";
        language = root + "/lang.ini";
        history = root + "/history.ini";
        historyAgain = root + "/history2.ini";
        // The pictures the shipped layouts name, small.
        fs::create_directories(skin + "Skin/800");
        for (const char* name : {"Splash", "TopHot", "TopCold", "TeacherToolHot", "TeacherToolCold", "TeacherListHot",
                                 "TeacherListCold", "StudentToolHot", "StudentToolCold", "StudentListHot",
                                 "StudentListCold", "BottomHot", "BottomCold", "bar"})
            WriteJpeg(skin + "Skin/800/" + name + ".jpg");
        SetMessageBoxScript(&boxes);
        SetSkinScreenWidth(800);
        env = std::make_unique<CClientEnv>(program);
        protector = std::make_unique<DataProtector>(root + "/config/key");
        SetLanguageFile(language);
    }
    ~Folders()
    {
        // The environment writes its settings as it goes; the folder goes with it.
        env.reset();
        SetMessageBoxScript(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Folders& TheFolders()
{
    static Folders f;
    return f;
}

void Profiles(const std::string& file)
{
    // Each read parses the whole file again: a few sections and keys are enough to reach every
    // kind of line without making a run quadratic in them.
    const std::vector<std::string> all = ProfileSections(file);
    for (size_t i = 0; i < all.size() && i < 6; ++i) {
        const std::string& section = all[i];
        const std::vector<std::string> keys = ProfileKeys(file, section);
        for (size_t k = 0; k < keys.size() && k < 6; ++k) {
            const std::string& key = keys[k];
            const std::string value = ProfileGetString(file, section, key, "", 0);
            const std::string cut = ProfileGetString(file, section, key, "", 16);
            Check(cut.size() < 16 && value.compare(0, cut.size(), cut) == 0);
            (void)ProfileGetInt(file, section, key, 7);
        }
    }
    // A write reads back and leaves the file readable; a delete takes it out again.
    const std::string section = all.empty() || all[0].empty() ? "Fuzz" : all[0];
    if (section.find_first_of("[]\r\n") != std::string::npos)
        return;
    Check(ProfileWriteString(file, section, "FuzzKey", "value 1"));
    Check(ProfileGetString(file, section, "FuzzKey", "") == "value 1");
    Check(ProfileWriteInt(file, section, "FuzzInt", -42));
    Check(ProfileGetInt(file, section, "FuzzInt", 0) == -42);
    Check(ProfileDeleteKey(file, section, "FuzzKey"));
    Check(ProfileGetString(file, section, "FuzzKey", "gone") == "gone");
    (void)ProfileDeleteSection(file, section);
}

void History(Folders& f)
{
    std::vector<std::string> servers, users, passwords;
    int32_t remPass = 0;
    LoadLoginHistory(f.history, *f.protector, servers, users, passwords, remPass);
    Check(users.size() == passwords.size());
    // Written again (the first five of each list) and read back, the lists are the same.
    std::error_code ec;
    fs::remove(f.historyAgain, ec);
    SaveLoginHistory(f.historyAgain, *f.protector, servers, users, passwords, remPass);
    std::vector<std::string> servers2, users2, passwords2;
    int32_t remPass2 = 0;
    LoadLoginHistory(f.historyAgain, *f.protector, servers2, users2, passwords2, remPass2);
    Check(remPass2 == remPass);
    servers.resize(std::min(servers.size(), kLoginHistoryLimit));
    users.resize(std::min(users.size(), kLoginHistoryLimit));
    passwords.resize(users.size());
    if (!remPass)
        std::fill(passwords.begin(), passwords.end(), std::string());
    // A value keeps to its line: the writer turns line breaks inside it into blanks, and blanks
    // around a value are not part of it when it is read (a stray "\r" at its end, read from a line
    // that ended in more than one, is written as a blank and so comes back as nothing).
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    for (auto* list : {&servers, &users})
        for (std::string& value : *list) {
            std::replace_if(
                value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
            while (!value.empty() && blank(value.back()))
                value.pop_back();
            value.erase(value.begin(), std::find_if_not(value.begin(), value.end(), blank));
        }
    // An entry left empty so is not read back, as none is.
    std::erase(servers, std::string());
    for (size_t i = users.size(); i-- > 0;)
        if (users[i].empty()) {
            users.erase(users.begin() + static_cast<std::ptrdiff_t>(i));
            passwords.erase(passwords.begin() + static_cast<std::ptrdiff_t>(i));
        }
    Check(servers2 == servers && users2 == users && passwords2 == passwords);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const CFuzzKeepCurrentDir keep;
    Folders& f = TheFolders();
    const uint8_t pick = data[0];
    const uint8_t* p = data + 1;
    // Every read opens and parses the file anew, and a loader reads a few dozen values: the files
    // stay small so that each run is quick.
    const size_t n = std::min<size_t>(size - 1, kMostBytes);
    switch (pick % 6) {
    case 0:
        WriteFile(f.scratch, p, n);
        Profiles(f.scratch);
        break;
    case 1: {
        // The settings file, and the options of a login name that changes every other run.
        WriteFile(f.env->SettingsFilePath(), p, n);
        f.env->LoadSettings();
        f.env->LoadSpeedPresets();
        // Now and then another login name, whose load first writes the options back.
        f.env->m_self.loginName = (pick & 0xE0) == 0xE0 ? "fuzza" : "fuzzb";
        WriteFile(f.env->UserOptionsPath(), p, n);
        f.env->LoadUserOptions();
        break;
    }
    case 2: {
        WriteFile(f.scratch, p, n);
        ServerConfig config;
        std::string error;
        (void)config.Load(f.scratch, &error);
        break;
    }
    case 3:
        WriteFile(f.skin + SkinLayoutFileName(800), p, n);
        (void)f.env->SetSkin(pick & 0x80, "Normal");
        f.boxes.Clear();
        break;
    case 4: {
        WriteFile(f.language, p, n);
        // A settings file read before may have named another one.
        SetLanguageFile(f.language);
        for (const std::string& key : ProfileKeys(f.language, "Language"))
            Check(LangString(key).size() <= 1023);
        Check(LangString("Information").size() <= 1023);
        break;
    }
    case 5:
        WriteFile(f.history, p, n);
        History(f);
        break;
    }
    return 0;
}
