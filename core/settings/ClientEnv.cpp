#include "core/settings/ClientEnv.h"

#include "core/services/ServiceRegistry.h"
#include "core/settings/Language.h"
#include "core/settings/LoginHistory.h"
#include "core/settings/SkinLayout.h"
#include "core/settings/UserOptions.h"
#include "core/wire/PathHelpers.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/DataProtector.h"
#include "platform/framework/FilePath.h"
#include "platform/framework/Profile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>

CClientEnv* g_env = nullptr;

namespace {

constexpr uint32_t ColorRef(uint32_t r, uint32_t g, uint32_t b)
{
    return r | (g << 8) | (b << 16);
}

// Capacities of the fixed text fields, terminator included.
constexpr size_t kTextBuffer = 1024;
constexpr size_t kShortField = 128;
constexpr size_t kPathField = 260;
constexpr size_t kUserNameChars = kUserNameWidth - 1;

constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
constexpr int32_t kWaveFormat = 0x10000000;

const char kNetwork[] = "NETWORK";
const char kInterface[] = "INTERFACE";
const char kOption[] = "Option";
const char kFormat[] = "Format";
const char kDisplay[] = "Display";
const char kVersionInfo[] = "VersionInfo";
const char kSound[] = "Sound";

struct SoundKeys
{
    const char* fileKey;
    const char* playKey;
    const char* defaultFile;
};

constexpr SoundKeys kSoundKeys[EventSoundCount] = {
    {"RcvHandup", "PlayRcvHandup", "Sound\\handup.wav"},
    {"StartVoiceCast", "PlayStartVoiceCast", "Sound\\StartVoice.wav"},
    {"AskForTalk", "PlayAskForTalk", "Sound\\AskForTalk.wav"},
    {"RcvRequest", "PlayRcvRequest", "Sound\\RcvRequest.wav"},
    {"StartClass", "PlayStartClass", "Sound\\StartClass.wav"},
    {"RcvMsg", "PlayRcvMsg", "Sound\\msg.wav"},
};

std::string CutText(std::string text, size_t capacity)
{
    text.resize(Utf8PrefixLength(text, capacity - 1));
    return text;
}

bool IsAbsolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

// Dotted-quad text to the four address bytes in network order; kNoAddress when it is none.
uint32_t ParseIPv4(const std::string& text)
{
    uint32_t bytes[4] = {};
    int part = 0;
    size_t i = 0;
    while (part < 4) {
        size_t digits = 0;
        uint32_t v = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            v = v * 10 + static_cast<uint32_t>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || v > 255)
            return kNoAddress;
        bytes[part++] = v;
        if (part < 4) {
            if (i >= text.size() || text[i] != '.')
                return kNoAddress;
            ++i;
        }
    }
    if (i != text.size())
        return kNoAddress;
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24);
}

// The home page pattern: the first "%s" is the program folder, "%%" one percent sign.
std::string ExpandHomePage(const std::string& pattern, const std::string& programDir)
{
    std::string out;
    bool replaced = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (pattern[i + 1] == 's' && !replaced) {
                out += programDir;
                replaced = true;
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    if (replaced)
        out = ToNativePath(out);
    return out;
}

// Sealed text as DataProtector writes it: Base64 of at least nonce, tag and one byte. A value that
// has this form but does not open was sealed by another user and must not be taken as clear text.
bool LooksSealed(const std::string& text)
{
    if (text.size() < 56 || text.size() % 4 != 0)
        return false;
    size_t pad = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (c == '=') {
            if (i + 2 < text.size())
                return false;
            ++pad;
        } else if (pad || !(alnum || c == '+' || c == '/')) {
            return false;
        }
    }
    return true;
}

// Serialises the opening of event sounds.
std::mutex g_soundSemaphore;

} // namespace

CClientEnv::CClientEnv(std::string programDir)
    : m_waveRecorder(MediaServices().CreateWaveRecord()), m_voiceWnd(MediaServices().CreateVoiceWnd()),
      m_playSlider(BoardServices().CreateDlgPlaySlider()), m_mciWnd(MediaServices().CreateMCIWnd()),
      m_recorder(BoardServices().CreateCourseRecorder()), m_player(BoardServices().CreateCoursePlayer()),
      m_voiceSender(MediaServices().CreateVoiceSender()), m_screenSender(MediaServices().CreateScreenSender()),
      m_vidCodec(MediaServices().CreateVidCodec()), m_archive(BoardServices().CreateZipArchive()),
      m_converter(BoardServices().CreateOfficeConverter())
{
    m_programDir = programDir.empty() ? ProgramDir() : ToNativePath(std::move(programDir));
    if (m_programDir.empty() || m_programDir.back() != '/')
        m_programDir += '/';

    // Not in a classroom yet: no id, so classroom 0 is a classroom like any other.
    m_classroom.id = kNoClassroomId;
    MulticastBindIP = "0.0.0.0";
    m_meterColor1 = ColorRef(100, 200, 0);
    m_meterColor2 = ColorRef(0, 255, 0);
    WBColor = 0;

    LoadSettings();
    LoadSpeedPresets();
}

CClientEnv::~CClientEnv()
{
    SaveSettings();
    if (m_self.id != 0)
        SaveUserOptions();
    m_remoteCommands.RemoveAll();
    // The members go in the reverse order of their construction: converters first, wave recorder
    // last, as their declaration order gives.
}

bool CClientEnv::IsTeacher() const
{
    return m_self.role == UserRoleTeacher || m_self.role == UserRoleAssistant;
}

uint32_t CClientEnv::OwnFlags() const
{
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(m_self.flags)).load();
}

void CClientEnv::SetOwnFlags(uint32_t flags)
{
    std::atomic_ref<uint32_t>(m_self.flags).store(flags);
}

bool CClientEnv::IsSpeaker() const
{
    return (OwnFlags() & UserFlagSpeaker) != 0;
}

void CClientEnv::LoadSpeedPresets()
{
    m_speedPresets = DefaultSpeedPresets();
}

void CClientEnv::ApplyPreset(int p)
{
    if (p < 0 || p >= kSpeedPresetCount)
        return;
    const SpeedPreset& s = m_speedPresets[static_cast<size_t>(p)];
    VideoCompressionStyle = s.VideoCompressionStyle;
    VideoWidth = s.VideoWidth;
    VideoHeight = s.VideoHeight;
    VideoQuality = s.VideoQuality;
    VideoFPS = s.VideoFPS;
    VideoBandWidth = s.VideoBandWidth;
    VoiceCompressStyle = s.VoiceCompressStyle;
    ImageCompressionStyle = s.ImageCompressionStyle;
    ImageQuality = s.ImageQuality;
    ImageFPS = s.ImageFPS;
    ScrBandWidth = s.ScrBandWidth;
}

void CClientEnv::ApplySettingsBlock(const uint8_t* data, size_t len)
{
    std::optional<SettingsBlock> b = SettingsBlock::Read(data, len);
    // A block with any value out of range is refused whole: half-applied settings would mix two
    // configurations.
    if (!b || !b->InRange())
        return;
    VideoCompressionStyle = b->VideoCompressionStyle;
    VideoWidth = b->VideoWidth;
    VideoHeight = b->VideoHeight;
    VideoQuality = b->VideoQuality;
    VideoFPS = b->VideoFPS;
    VideoBandWidth = b->VideoBandWidth;
    VoiceCompressStyle = b->VoiceCompressStyle;
    ImageCompressionStyle = b->ImageCompressionStyle;
    ImageQuality = b->ImageQuality;
    ImageFPS = b->ImageFPS;
    ScrBandWidth = b->ScrBandWidth;
}

void CClientEnv::ParseClassParams(const uint8_t* text)
{
    std::optional<ClassParams> params = ClassParams::Parse(text);
    if (!params)
        return;
    const auto& v = params->values;
    auto orDefault = [](int32_t value, int32_t def) { return value != 0 ? value : def; };
    KickoutTime = orDefault(v[0], 5);
    ScreenNOVideo = v[1] == 0 ? 1 : 0;
    PasteBmpScale = v[2];
    PasteBmpLimit = v[3] == 0 ? 1 : 0;
    SeatColor = static_cast<uint32_t>(orDefault(v[4], 0xFF8000));
    WBColor = static_cast<uint32_t>(orDefault(v[5], 0xFFFFFF));
    SizePasteBmp = QSize(orDefault(v[6], 320), orDefault(v[7], 240));
    Kickout = orDefault(v[8], 5);
}

int CClientEnv::FormatClassParams(uint8_t* out) const
{
    ClassParams params;
    params.values = {KickoutTime,
                     ScreenNOVideo == 0 ? 1 : 0,
                     PasteBmpScale,
                     PasteBmpLimit == 0 ? 1 : 0,
                     static_cast<int32_t>(SeatColor),
                     static_cast<int32_t>(WBColor),
                     SizePasteBmp.width(),
                     SizePasteBmp.height(),
                     Kickout};
    params.count = 9;
    return params.Format(out);
}

std::string CClientEnv::MakeAbsolutePath(const std::string& path) const
{
    if (path.empty() || path.find(':') != std::string::npos || IsAbsolute(path))
        return path;
    std::string out = m_programDir;
    std::string rest = path;
    if (rest[0] == '\\')
        out.pop_back();
    if (!rest.empty() && (rest.back() == '\\' || rest.back() == '/'))
        rest.pop_back();
    out = ToNativePath(out + rest);
    return CutText(ResolvePathCaseInsensitive(out), kPathField);
}

void CClientEnv::LoadSettings()
{
    const std::string file = SettingsFilePath();
    m_recvDir = m_programDir;
    SetCurrentDir(m_programDir);
    m_skinIniPath = file;

    auto getInt = [&file](const char* section, const char* key, int def) {
        return ProfileGetInt(file, section, key, def);
    };
    auto getText = [&file](const char* section, const char* key, const char* def, size_t capacity) {
        return ProfileGetString(file, section, key, def, capacity);
    };

    ServerListenPort = getInt(kNetwork, "ServerListenPort", 11015);
    NetworkSpeed = getInt(kNetwork, "NetworkSpeed", 3);
    ReceiveProtocol = getInt(kNetwork, "ReceiveProtocol", 1);
    Connect = getInt(kNetwork, "Connect", 0);
    AssisSearchPort = static_cast<uint32_t>(getInt(kNetwork, "AssisSearchPort", 7891));
    MulticastBindIP = getText(kNetwork, "MulticastBindIP", "0.0.0.0", kShortField);
    ServerListenIP = getText(kNetwork, "ServerListenIP", "127.0.0.1", kTextBuffer);
    const std::string userName = getText(kNetwork, "Username", "Teacher", kTextBuffer);
    m_self.loginName = CutText(userName, kUserNameChars + 1);
    m_self.displayName = m_self.loginName;
    ProxyServerIP = getText(kNetwork, "ProxyServerIP", "192.168.0.1", kTextBuffer);
    m_proxyAddr = ParseIPv4(ProxyServerIP);
    ProxyServerPort = getInt(kNetwork, "ProxyServerPort", 1080);
    ListenPort = getInt(kNetwork, "ListenPort", 15600);
    ProxyServerUSERNAME = getText(kNetwork, "ProxyServerUSERNAME", "", kTextBuffer);
    {
        const std::string stored = getText(kNetwork, "ProxyServerPASSWORD", "", kTextBuffer);
        ProxyServerPASSWORD.clear();
        m_foreignProxyPassword.clear();
        if (!stored.empty() && !DataProtector().Unprotect(stored, ProxyServerPASSWORD)) {
            if (LooksSealed(stored))
                m_foreignProxyPassword = stored;
            else
                ProxyServerPASSWORD = stored; // written in the clear by an earlier version
        }
    }
    PollingLink = getInt(kNetwork, "PollingLink", 30000);
    NetSendSpeed = getInt(kNetwork, "NetSendSpeed", 2);
    RelayMultiData = getInt(kNetwork, "RelayMultiData", 0);
    DistributeByMulti = getInt(kNetwork, "DistributeByMulti", 0);
    FileSendSpeed = getInt(kNetwork, "FileSendSpeed", 512000);

    m_homePage = ExpandHomePage(getText(kInterface, "HomePage", "", kTextBuffer), m_programDir);

    VoiceTalkStyle = getInt(kOption, "VoiceTalkStyle", 0);
    m_screenCastKind = getInt(kOption, "ScreenCastStyle", 0);
    SendScrBlockByBlock = getInt(kOption, "SendScrBlockByBlock", 1);
    FastCapScr = getInt(kOption, "FastCapScr", 1);
    EnableSeat = getInt(kOption, "EnableSeat", 1);
    CurSkin = getText(kOption, "CurSkin", "Normal", kShortField);

    {
        const std::string language = getText(kOption, "CurLanguage", "Language\\ChineseGB.ini", kShortField);
        if (IsAbsolute(language) || language.find(':') != std::string::npos)
            m_languageFile = language;
        else
            m_languageFile = ResolvePathCaseInsensitive(m_programDir + ToNativePath(language));
        m_languageFile = SetLanguageFile(m_languageFile);
    }

    AutoHideTools = getInt(kOption, "AutoHideTools", 0);
    PlayLoop = getInt(kOption, "PlayLoop", 0);
    ShowInfo = getInt(kOption, "ShowInfo", 0);
    ShowWebFirst = getInt(kOption, "ShowWebFirst", 0);
    CastWhileShow = getInt(kOption, "CastWhileShow", 0);
    MaxVocChannel = getInt(kOption, "MaxVocChannel", 8);
    MaxVidChannel = std::min(getInt(kOption, "MaxVidChannel", 8), 8);

    {
        std::string t = getText(kOption, "TempDir", "Temp", kTextBuffer);
        if (t.empty())
            t = "temp";
        // A leading backslash joins the folder to the program folder with one separator; a
        // leading '/' is an absolute folder.
        const bool joined = t[0] == '\\';
        if (joined)
            m_recvDir.pop_back();
        if (t.back() == '\\' || t.back() == '/')
            t.pop_back();
        t = ToNativePath(t);
        if (IsAbsolute(t) && !joined)
            m_recvDir = t;
        else
            m_recvDir += t;
        while (m_recvDir.size() > 1 && m_recvDir.back() == '/')
            m_recvDir.pop_back();
        m_recvDir = CutText(m_recvDir, kPathField);
    }

    DSV = getInt(kFormat, "DSV", 1);
    VoiceCompressStyle = getInt(kFormat, "VoiceCompressStyle", 0);
    WaveFormat = kWaveFormat;
    WavePlayDevice = getInt(kFormat, "WavePlayDevice", 0);
    WaveRecordDevice = getInt(kFormat, "WaveRecordDevice", 0);
    MixByHardwave = getInt(kFormat, "MixByHardwave", 0);
    MixByHardwave = 1;
    ImageCompressionStyle = getInt(kFormat, "ImageCompressionStyle", 1);
    {
        const int pack = getInt(kFormat, "VocPack", 5);
        VocPack = pack < 0 ? 1 : std::min(pack, 10);
    }
    VocPlayBuf = getInt(kFormat, "VocPlayBuf", 40);
    ImageFormat = getInt(kFormat, "ImageFormat", 3);
    ImageQuality = getInt(kFormat, "ImageQuality", 50);
    ImageFPS = getInt(kFormat, "ImageFPS", 10);
    VideoWidth = getInt(kFormat, "VideoWidth", 176);
    VideoHeight = getInt(kFormat, "VideoHeight", 144);
    VideoQuality = getInt(kFormat, "VideoQuality", 50);
    VideoCompressionStyle = getInt(kFormat, "VideoCompressionStyle", 1);
    VideoDriver = getInt(kFormat, "VideoDriver", 0);
    VideoFPS = getInt(kFormat, "VideoFPS", 10);
    FrameBeforeShow = getInt(kFormat, "FrameBeforeShow", 20);
    SendMpg4Head = getInt(kFormat, "SendMpg4Head", 0);
    RcvBufSize = getInt(kFormat, "RcvBufSize", 12);
    DecompressBufSize = getInt(kFormat, "DecompressBufSize", 8);
    CompressBufSize = getInt(kFormat, "CompressBufSize", 5);
    DelayTime = getInt(kFormat, "DelayTime", 500);
    ShowVolumn = getInt(kFormat, "ShowVolumn", 1);
    NetMoviePackSize = getInt(kFormat, "NetMoviePackSize", 2048);
    NetMovieSendSpeed = getInt(kFormat, "NetMovieSendSpeed", 3);
    ScrBandWidth = getInt(kFormat, "ScrBandWidth", 0);
    VideoBandWidth = getInt(kFormat, "VideoBandWidth", 0);
    AudioBandWidth = getInt(kFormat, "AudioBandWidth", 0);

    MonitorIndex = getInt(kDisplay, "MonitorIndex", 1);
    VersionID = getInt(kVersionInfo, "VersionID", 1);
    VersionStr = getText(kVersionInfo, "VersionStr", "", kShortField);

    ScanSkins();

    for (int i = 0; i < EventSoundCount; ++i) {
        const SoundKeys& k = kSoundKeys[i];
        EventSoundEntry& sound = m_sounds[static_cast<size_t>(i)];
        sound.path = MakeAbsolutePath(getText(kSound, k.fileKey, k.defaultFile, kPathField));
        sound.play = static_cast<uint32_t>(getInt(kSound, k.playKey, 1));
    }

    LoadHistory();
}

void CClientEnv::SaveSettings()
{
    const std::string file = SettingsFilePath();
    auto putInt = [&file](const char* section, const char* key, int value) {
        ProfileWriteInt(file, section, key, value);
    };
    auto putText = [&file](const char* section, const char* key, const std::string& value) {
        ProfileWriteString(file, section, key, value);
    };

    putInt(kNetwork, "ServerListenPort", ServerListenPort);
    putInt(kNetwork, "NetworkSpeed", NetworkSpeed);
    putInt(kNetwork, "ReceiveProtocol", ReceiveProtocol);
    putInt(kNetwork, "Connect", Connect);
    putText(kNetwork, "ServerListenIP", ServerListenIP);
    putText(kNetwork, "Username", m_self.loginName);
    putText(kNetwork, "ProxyServerIP", ProxyServerIP);
    putInt(kNetwork, "ProxyServerPort", ProxyServerPort);
    putText(kNetwork, "ProxyServerUSERNAME", ProxyServerUSERNAME);
    if (ProxyServerPASSWORD.empty()) {
        putText(kNetwork, "ProxyServerPASSWORD", m_foreignProxyPassword);
    } else {
        // When sealing fails the key keeps its old value: the password never goes in the clear.
        const std::string sealed = DataProtector().Protect(ProxyServerPASSWORD);
        if (!sealed.empty()) {
            putText(kNetwork, "ProxyServerPASSWORD", sealed);
            m_foreignProxyPassword.clear();
        }
    }
    putInt(kNetwork, "RelayMultiData", RelayMultiData);
    putText(kNetwork, "MulticastBindIP", MulticastBindIP);
    putInt(kNetwork, "NetSendSpeed", NetSendSpeed);
    putInt(kNetwork, "DistributeByMulti", DistributeByMulti);
    putInt(kNetwork, "FileSendSpeed", FileSendSpeed);

    putInt(kOption, "VoiceTalkStyle", VoiceTalkStyle);
    putInt(kOption, "ScreenCastStyle", m_screenCastKind);
    putInt(kOption, "EnableSeat", EnableSeat);
    {
        // The receive folder relative to the program folder, without the per-user folder that the
        // login appended.
        std::string t = m_recvDir;
        if (t.compare(0, m_programDir.size(), m_programDir) == 0)
            t.erase(0, m_programDir.size());
        if (!m_self.loginName.empty()) {
            const std::string suffix = "/" + MakeShortFileName(m_self.loginName);
            if (t.size() > suffix.size() && t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0)
                t.erase(t.size() - suffix.size());
        }
        putText(kOption, "TempDir", t);
    }
    putText(kOption, "CurSkin", CurSkin);
    putInt(kOption, "AutoHideTools", AutoHideTools);
    putInt(kOption, "PlayLoop", PlayLoop);
    putInt(kOption, "ShowInfo", ShowInfo);
    putInt(kOption, "CastWhileShow", CastWhileShow);
    putInt(kOption, "SendScrBlockByBlock", SendScrBlockByBlock);
    putInt(kOption, "FastCapScr", FastCapScr);

    putInt(kFormat, "VoiceCompressStyle", VoiceCompressStyle);
    putInt(kFormat, "WaveFormat", WaveFormat);
    putInt(kFormat, "WavePlayDevice", WavePlayDevice);
    putInt(kFormat, "WaveRecordDevice", WaveRecordDevice);
    putInt(kFormat, "VocPack", VocPack);
    putInt(kFormat, "VocPlayBuf", VocPlayBuf);
    putInt(kFormat, "MixByHardwave", MixByHardwave);
    putInt(kFormat, "ImageCompressionStyle", ImageCompressionStyle);
    putInt(kFormat, "ImageFormat", ImageFormat);
    putInt(kFormat, "ImageQuality", ImageQuality);
    putInt(kFormat, "ImageFPS", ImageFPS);
    putInt(kFormat, "VideoWidth", VideoWidth);
    putInt(kFormat, "VideoHeight", VideoHeight);
    putInt(kFormat, "VideoQuality", VideoQuality);
    putInt(kFormat, "VideoCompressionStyle", VideoCompressionStyle);
    putInt(kFormat, "VideoFPS", VideoFPS);
    putInt(kFormat, "VideoDriver", VideoDriver);
    putInt(kFormat, "FrameBeforeShow", FrameBeforeShow);
    putInt(kFormat, "SendMpg4Head", SendMpg4Head);
    putInt(kFormat, "RcvBufSize", RcvBufSize);
    putInt(kFormat, "DecompressBufSize", DecompressBufSize);
    putInt(kFormat, "CompressBufSize", CompressBufSize);
    putInt(kFormat, "ShowVolumn", ShowVolumn);
    putInt(kFormat, "DelayTime", DelayTime);
    putInt(kFormat, "NetMoviePackSize", NetMoviePackSize);
    putInt(kFormat, "NetMovieSendSpeed", NetMovieSendSpeed);
    putInt(kFormat, "ScrBandWidth", ScrBandWidth);
    putInt(kFormat, "VideoBandWidth", VideoBandWidth);
    putInt(kFormat, "AudioBandWidth", AudioBandWidth);

    putInt(kDisplay, "MonitorIndex", MonitorIndex);

    for (int i = 0; i < EventSoundCount; ++i) {
        const EventSoundEntry& sound = m_sounds[static_cast<size_t>(i)];
        putText(kSound, kSoundKeys[i].fileKey, sound.path);
        putInt(kSound, kSoundKeys[i].playKey, static_cast<int>(sound.play));
    }

    SaveHistory();
}

// ---- skins ----

namespace {

const char kFailedGraph[] = "Failed to initialize the graph interface!";

// Reads a skin value of numbers followed by words. A number the value does not give (missing, or
// after a field that does not convert) keeps the default value's number; the words start empty, so
// a value without names gives empty names.
void ReadSkinValue(const std::string& file, std::string_view section, std::string_view key, const char* def,
                   std::span<int> numbers, std::span<std::string> words)
{
    std::vector<std::string> defWords(words.size());
    ScanSkinValue(def, numbers, defWords);
    for (std::string& w : words)
        w.clear();
    ScanSkinValue(ProfileGetString(file, section, key, def, kSkinValueBuffer), numbers, words);
}

int ClampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

QRect SkinQRect(int left, int top, int right, int bottom)
{
    return QRect(left, top, ClampToInt(int64_t{right} - left), ClampToInt(int64_t{bottom} - top));
}

// Every value and picture that a skin load may change, to be put back when a switch fails.
struct SkinSnapshot
{
    explicit SkinSnapshot(const CClientEnv& e)
        : curSkin(e.CurSkin), skinIniPath(e.m_skinIniPath), skinLoaded(e.m_skinLoaded), frameSize(e.m_frameSize),
          topRect(e.m_topRect), bottomRect(e.m_bottomRect), listRect(e.m_listRect), topHot(e.m_topHot),
          topCold(e.m_topCold), bottomHot(e.m_bottomHot), bottomCold(e.m_bottomCold), listHot(e.m_listHot),
          listCold(e.m_listCold), splitColor(e.m_splitColor), videoBarBack(e.m_videoBarBack),
          captionStretch(e.m_captionStretch), levelRect(e.m_levelRect), captionInner(e.m_captionInner),
          captionTextColor(e.m_captionTextColor), captionFontSize(e.m_captionFontSize), toolBarHot(e.m_toolBarHot),
          toolBarCold(e.m_toolBarCold), toolBarStretchFrom(e.m_toolBarStretchFrom),
          toolBarStretchTo(e.m_toolBarStretchTo)
    {
    }

    void RestoreTo(CClientEnv& e) const
    {
        e.CurSkin = curSkin;
        e.m_skinIniPath = skinIniPath;
        e.m_skinLoaded = skinLoaded;
        e.m_frameSize = frameSize;
        e.m_topRect = topRect;
        e.m_bottomRect = bottomRect;
        e.m_listRect = listRect;
        // The panes hold pointers to these images: their contents go back, the objects stay.
        e.m_topHot = topHot;
        e.m_topCold = topCold;
        e.m_bottomHot = bottomHot;
        e.m_bottomCold = bottomCold;
        e.m_listHot = listHot;
        e.m_listCold = listCold;
        e.m_splitColor = splitColor;
        e.m_videoBarBack = videoBarBack;
        e.m_captionStretch = captionStretch;
        e.m_levelRect = levelRect;
        e.m_captionInner = captionInner;
        e.m_captionTextColor = captionTextColor;
        e.m_captionFontSize = captionFontSize;
        e.m_toolBarHot = toolBarHot;
        e.m_toolBarCold = toolBarCold;
        e.m_toolBarStretchFrom = toolBarStretchFrom;
        e.m_toolBarStretchTo = toolBarStretchTo;
    }

    std::string curSkin;
    std::string skinIniPath;
    uint32_t skinLoaded;
    QSize frameSize;
    QRect topRect, bottomRect, listRect;
    QImage topHot, topCold, bottomHot, bottomCold, listHot, listCold;
    uint32_t splitColor;
    QImage videoBarBack;
    std::array<int32_t, 2> captionStretch;
    QRect levelRect, captionInner;
    uint32_t captionTextColor;
    int32_t captionFontSize;
    QImage toolBarHot, toolBarCold;
    int32_t toolBarStretchFrom, toolBarStretchTo;
};

// Puts the values of "%s" patterns in order; the values are never read as patterns themselves.
std::string FillPattern(std::string pattern, std::initializer_list<std::string_view> values)
{
    size_t at = 0;
    for (std::string_view value : values) {
        at = pattern.find("%s", at);
        if (at == std::string::npos)
            break;
        pattern.replace(at, 2, value);
        at += value.size();
    }
    return pattern;
}

} // namespace

void CClientEnv::ReportSkinFailure() const
{
    if (!m_skinSwitching)
        LangMessageBox(nullptr, kFailedGraph, "Error", MB_OK | MB_ICONERROR);
}

bool CClientEnv::LoadSkinPictures(const std::string& hotName, const std::string& coldName, QImage& hot, QImage& cold)
{
    if (!LoadSkinPicture(SkinFilePath(hotName), hot)) {
        m_skinFailure = hotName;
        return false;
    }
    if (!LoadSkinPicture(SkinFilePath(coldName), cold)) {
        m_skinFailure = coldName;
        return false;
    }
    return true;
}

std::string CClientEnv::SkinFolder() const
{
    std::string folder = ResolvePathCaseInsensitive(m_programDir + "Skin/" + CurSkin);
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string CClientEnv::SkinFilePath(const std::string& name) const
{
    if (name.empty())
        return {};
    const std::string native = ToNativePath(name);
    if (IsAbsolute(native))
        return native;
    return ResolvePathCaseInsensitive(SkinFolder() + native);
}

std::string CClientEnv::SkinLayoutPath() const
{
    return ResolvePathCaseInsensitive(m_programDir + "Skin/" + CurSkin + "/" + SkinLayoutFileName(SkinScreenWidth()));
}

void CClientEnv::ReadFrameSize()
{
    std::array<int, 2> size{};
    ReadSkinValue(m_skinIniPath, "Main", "size", "800 600", size, {});
    m_frameSize = QSize(size[0], ClampToInt(int64_t{size[1]} - 28));
}

void CClientEnv::ScanSkins()
{
    m_skinNames.clear();
    bool found = false;
    std::error_code ec;
    const std::filesystem::path skinRoot = ResolvePathCaseInsensitive(m_programDir + "Skin");
    for (const auto& entry : std::filesystem::directory_iterator(skinRoot, ec)) {
        std::error_code typeError;
        if (!entry.is_directory(typeError))
            continue;
        m_skinNames.push_back(entry.path().filename().string());
    }
    std::sort(m_skinNames.begin(), m_skinNames.end());
    for (const std::string& name : m_skinNames) {
        if (QString::fromStdString(name).compare(QString::fromStdString(CurSkin), Qt::CaseInsensitive) == 0) {
            CurSkin = name;
            found = true;
            break;
        }
    }
    if (!found && !m_skinNames.empty())
        CurSkin = m_skinNames.front();
    m_skinIniPath = SkinLayoutPath();
    ReadFrameSize();
}

bool CClientEnv::LoadSkinPane(const std::string& section, const char* key, const char* def, QRect& rect, QImage& hot,
                              QImage& cold)
{
    // The four numbers are read for the format's sake; the pane takes its hot picture's size.
    std::array<int, 4> unused{};
    std::array<std::string, 2> names;
    ReadSkinValue(m_skinIniPath, section, key, def, unused, names);
    QImage newHot;
    QImage newCold;
    if (!LoadSkinPictures(names[0], names[1], newHot, newCold))
        return false;
    rect = QRect(0, 0, newHot.width(), newHot.height());
    hot = std::move(newHot);
    cold = std::move(newCold);
    return true;
}

void CClientEnv::LoadSkinLayout(bool teacher)
{
    if (m_skinLoaded)
        return;
    m_skinIniPath = SkinLayoutPath();
    ReadFrameSize();
    SetCurrentDir(SkinFolder());
    const std::string role = teacher ? "Teacher" : "Student";
    const std::string& file = m_skinIniPath;

    if (!LoadSkinPane(role, "top", "0 0 800 80 Skin\\TopHot.jpg Skin\\TopCold.jpg", m_topRect, m_topHot, m_topCold))
        return ReportSkinFailure();

    {
        std::array<int, 2> stretch{};
        std::array<std::string, 2> names;
        ReadSkinValue(file, role, "toolBar", "0 0 Skin\\ToolHot.jpg Skin\\ToolCold.jpg", stretch, names);
        QImage hot;
        QImage cold;
        if (!LoadSkinPictures(names[0], names[1], hot, cold))
            return ReportSkinFailure();
        if (int64_t{stretch[1]} - stretch[0] <= 0) {
            stretch[1] = hot.width();
            stretch[0] = hot.width() - 2;
        }
        m_toolBarStretchFrom = stretch[0];
        m_toolBarStretchTo = stretch[1];
        m_toolBarHot = std::move(hot);
        m_toolBarCold = std::move(cold);
    }

    {
        std::array<int, 4> volume{};
        ReadSkinValue(file, "VideoBar", "Volume", "25 8 10 40", volume, {});
        m_levelRect = SkinQRect(volume[0], volume[1], volume[2], volume[3]);

        std::array<int, 4> font{};
        ReadSkinValue(file, "VideoBar", "Font", "12 0 0 255", font, {});
        m_captionFontSize = font[0];
        m_captionTextColor = SkinColor(font[1], font[2], font[3]);

        std::array<int, 6> back{};
        std::array<std::string, 1> name;
        ReadSkinValue(file, "VideoBar", "back", "25 8 8 10 40 40 Skin\\bar.jpg", back, name);
        QImage picture;
        if (!LoadSkinPicture(SkinFilePath(name[0]), picture)) {
            m_skinFailure = name[0];
            return ReportSkinFailure();
        }
        m_captionInner = SkinQRect(back[0], back[1], back[2], back[3]);
        m_captionStretch = {back[4], back[5]};
        m_videoBarBack = std::move(picture);
    }

    {
        std::array<int, 3> split{};
        ReadSkinValue(file, "Color", "Split", "34 123 158", split, {});
        m_splitColor = SkinColor(split[0], split[1], split[2]);
    }

    if (!LoadSkinPane(role, "list", "0 64 110 710 Skin\\listH.jpg Skin\\listC.jpg", m_listRect, m_listHot, m_listCold))
        return ReportSkinFailure();
    if (!LoadSkinPane(role, "bottom", "0 520 800 600 Skin\\TopHot.jpg Skin\\TopCold.jpg", m_bottomRect, m_bottomHot,
                      m_bottomCold))
        return ReportSkinFailure();

    m_skinLoaded = 1;
}

bool CClientEnv::SetSkin(bool teacher, const std::string& skinName)
{
    const SkinSnapshot before(*this);
    const std::string folderBefore = SkinFolder();
    CurSkin = skinName;
    m_skinLoaded = 0;
    m_skinFailure.clear();
    m_skinSwitching = true;
    LoadSkinLayout(teacher);
    m_skinSwitching = false;
    if (m_skinLoaded)
        return true;

    // Half a skin is worse than the old one: everything goes back, and the name saved at exit
    // stays the one that works.
    before.RestoreTo(*this);
    SetCurrentDir(folderBefore);
    const std::string reason = FillPattern(
        LangString(
            "The skin %s cannot be used: its picture %s is missing or is not a JPEG picture. The skin %s stays."),
        {skinName, m_skinFailure.empty() ? std::string("-") : m_skinFailure, CurSkin});
    LangMessageBox(nullptr, LangString(kFailedGraph) + "\n" + reason, "Error", MB_OK | MB_ICONERROR);
    return false;
}

// ---- per-user options ----

std::string CClientEnv::UserOptionsPath() const
{
    const std::string name = UserOptionsFileName(m_self.loginName);
    return name.empty() ? std::string() : m_programDir + name;
}

void CClientEnv::LoadUserOptions()
{
    const std::string file = UserOptionsPath();
    if (m_userOptionsLoaded) {
        // A reconnect gives a second login reply: the options in memory (settings sheet, class
        // parameters, remote command dialog) stay, and the command list is not appended twice.
        if (file == m_userOptionsFile)
            return;
        SaveUserOptions();
    }
    m_remoteCommands.RemoveAll();
    m_userOptionsLoaded = true;
    m_userOptionsFile = file;

    // The file lies in the program folder by its absolute path; the current directory stays the skin
    // folder that the skin layout made it.
    auto getInt = [&file](const char* section, const char* key, int def) {
        return file.empty() ? def : ProfileGetInt(file, section, key, def);
    };
    auto getText = [&file](const char* section, const char* key, const char* def, size_t capacity) {
        return file.empty() ? CutText(def, capacity) : ProfileGetString(file, section, key, def, capacity);
    };
    auto orDefault = [](int value, int def) { return value != 0 ? value : def; };

    KickoutTime = orDefault(getInt(kFormat, "KickoutTime", 20), 5);
    ScreenNOVideo = getInt(kFormat, "ScreenNOVideo", 1);
    PasteBmpScale = getInt(kFormat, "PasteBmpScale", 0);
    PasteBmpLimit = getInt(kFormat, "PasteBmpLimit", 1);
    SeatColor = static_cast<uint32_t>(orDefault(getInt(kFormat, "SeatColor", 0xFF8000), 0xFF8000));
    WBColor = static_cast<uint32_t>(orDefault(getInt(kFormat, "WBColor", 0xFFFFFF), 0xFFFFFF));
    TVoiceStopS = getInt(kFormat, "TVoiceStopS", 0);
    AutoAuthoizeCastVideo = getInt(kFormat, "AutoAuthoizeCastVideo", 0);
    AutoAuthoizeCastVoice = getInt(kFormat, "AutoAuthoizeCastVoice", 0);
    AutoAuthoizeCastScr = getInt(kFormat, "AutoAuthoizeCastScr", 0);
    AutoAuthoizeRunCourse = getInt(kFormat, "AutoAuthoizeRunCourse", 0);
    AutoAuthoizeControlStu = getInt(kFormat, "AutoAuthoizeControlStu", 0);
    m_courseDir = CourseDirFromOption(getText(kFormat, "CourseName", "", kPathField), m_programDir);
    {
        std::array<int, 2> size{};
        ScanSkinValue(getText(kFormat, "SizePasteBmp", "320 240", kTextBuffer), size, {});
        SizePasteBmp = QSize(orDefault(size[0], 320), orDefault(size[1], 240));
    }
    Kickout = orDefault(getInt("SCORE", "Kickout", 5), 5);

    const int count = std::min(getInt("REMOTECMD", "COUNT", 0), kMaxRemoteCommands);
    for (int i = 0; i < count; ++i) {
        const std::string key = "CMD" + std::to_string(i);
        std::string name;
        std::string program;
        std::string parameter;
        std::string directory;
        uint16_t runMode = 0;
        ParseRemoteCommand(getText("REMOTECMD", key.c_str(), "", kRemoteCommandLine), name, program, parameter,
                           directory, runMode);
        m_remoteCommands.Add(std::make_unique<CRemoteCommand>(std::move(name), std::move(program), std::move(parameter),
                                                              std::move(directory), runMode));
    }
}

void CClientEnv::SaveUserOptions()
{
    if (!m_userOptionsLoaded || m_userOptionsFile.empty())
        return;
    const std::string& file = m_userOptionsFile;
    auto putInt = [&file](const char* section, const char* key, int value) {
        ProfileWriteInt(file, section, key, value);
    };
    auto putText = [&file](const char* section, const char* key, const std::string& value) {
        ProfileWriteString(file, section, key, value);
    };

    putInt(kFormat, "PasteBmpScale", PasteBmpScale);
    putInt(kFormat, "KickoutTime", KickoutTime);
    putInt(kFormat, "ScreenNOVideo", ScreenNOVideo);
    putInt(kFormat, "PasteBmpLimit", PasteBmpLimit);
    putInt(kFormat, "SeatColor", static_cast<int>(SeatColor));
    putInt(kFormat, "WBColor", static_cast<int>(WBColor));
    putText(kFormat, "SizePasteBmp",
            std::to_string(SizePasteBmp.width()) + " " + std::to_string(SizePasteBmp.height()));
    putInt(kFormat, "AutoAuthoizeCastVideo", AutoAuthoizeCastVideo);
    putInt(kFormat, "AutoAuthoizeCastVoice", AutoAuthoizeCastVoice);
    putInt(kFormat, "AutoAuthoizeCastScr", AutoAuthoizeCastScr);
    putInt(kFormat, "AutoAuthoizeRunCourse", AutoAuthoizeRunCourse);
    putInt(kFormat, "AutoAuthoizeControlStu", AutoAuthoizeControlStu);
    putText(kFormat, "CourseName", CourseDirToOption(m_courseDir, m_programDir));
    putInt("SCORE", "Kickout", Kickout);
    putInt(kFormat, "TVoiceStopS", TVoiceStopS);
    putInt("REMOTECMD", "COUNT", m_remoteCommands.GetSize());
    for (int i = 0; i < m_remoteCommands.GetSize(); ++i)
        putText("REMOTECMD", ("CMD" + std::to_string(i)).c_str(), FormatRemoteCommand(*m_remoteCommands.GetAt(i)));
}

// ---- login history, event sounds ----

void CClientEnv::LoadHistory()
{
    LoadLoginHistory(SystemProfilePath(), DataProtector(), m_serverHistory, m_userHistory, m_passwordHistory, RemPass);
}

void CClientEnv::SaveHistory()
{
    SaveLoginHistory(SystemProfilePath(), DataProtector(), m_serverHistory, m_userHistory, m_passwordHistory, RemPass);
}

void CClientEnv::PlayEventSound(int index, bool loop)
{
    std::lock_guard<std::mutex> lock(g_soundSemaphore);
    if (index < 0 || index >= EventSoundCount || !m_mciWnd || !m_mciWnd->HasWindow())
        return;
    const EventSoundEntry& sound = m_sounds[static_cast<size_t>(index)];
    if (sound.play != 0)
        m_mciWnd->Open(sound.path, loop ? IMCIWnd::kPlayLoop : IMCIWnd::kPlayOnce);
}
