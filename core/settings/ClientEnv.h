#pragma once

#include "core/services/BoardServices.h"
#include "core/services/MediaServices.h"
#include "core/settings/AssistantGreeting.h"
#include "core/settings/ClassSettings.h"
#include "core/wire/ClassroomList.h"
#include "core/wire/ClassroomRecord.h"
#include "core/wire/RemoteCommand.h"
#include "core/wire/UserList.h"
#include "core/wire/UserRecord.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Event sounds, the index of CClientEnv::m_sounds.
enum EventSound : int {
    EventSoundRcvHandup = 0,
    EventSoundStartVoiceCast = 1,
    EventSoundAskForTalk = 2,
    EventSoundRcvRequest = 3,
    EventSoundStartClass = 4,
    EventSoundRcvMsg = 5,
    EventSoundCount = 6,
};

struct EventSoundEntry
{
    std::string path; // resolved against the program folder, at most 259 bytes
    uint32_t play = 0;
};

// The one environment of the client: every setting of VelClt.dat and of the per-user options,
// the login history, the current skin, the session state every subsystem reads, and the
// long-lived engines of the media, courseware and interaction subsystems (built through the
// registered services, destroyed in the reverse order).
//
// Fields are public and read and written directly by every subsystem. Threads: the UI thread
// writes most fields; the receive thread reads the closing flag, the own record, the roster and
// the modes, and some immediate handlers write session ids. Those shared words are atomic; the own
// flag word lives in m_self.flags and is read and written across threads through OwnFlags() and
// SetOwnFlags(). The roster and classroom list publish immutable snapshots of their own.
class CClientEnv
{
public:
    // programDir: the program folder (a trailing '/' is added); empty takes ProgramDir(), which
    // honours ORVANTA_PROGRAM_DIR. Reads the settings file and the login history.
    explicit CClientEnv(std::string programDir = {});
    // Writes the settings file, and the per-user options when a login happened.
    ~CClientEnv();
    CClientEnv(const CClientEnv&) = delete;
    CClientEnv& operator=(const CClientEnv&) = delete;

    // Settings file VelClt.dat in the program folder.
    void LoadSettings();
    void SaveSettings();
    std::string SettingsFilePath() const { return m_programDir + "VelClt.dat"; }

    // Per-user options file of the own login name. Loading reads the file once per login name: a
    // later login reply for the same name (a reconnect) keeps what memory holds, and one for another
    // name first writes the options back to the file they came from. Saving writes them to the file
    // they were loaded from, so nothing is written before a load.
    void LoadUserOptions();
    void SaveUserOptions();
    // The program folder, the own login name made safe as a file name, ".dat"; empty when the name
    // would give the settings file (such a name keeps its options in memory only).
    std::string UserOptionsPath() const;

    // Login history in the system profile, section SysParam.
    void LoadHistory();
    void SaveHistory();

    // Skin layout of the current skin: loads once (until SetSkin) the frame size, pane pictures and
    // rectangles, button bar and caption skin values and the splitter colour of the role's sections
    // ("Teacher" or "Student"). A picture that cannot be loaded shows "Failed to initialize the
    // graph interface!" and leaves the rest of the layout as it was, to be tried again next time.
    // Afterwards the skin folder is the current directory.
    void LoadSkinLayout(bool teacher);
    // Switches to the skin folder skinName and reads its layout for the role. A skin whose layout
    // does not load leaves the current one wholly in place (its name, layout file, every value and
    // picture, the current directory), says which picture failed, and returns false.
    bool SetSkin(bool teacher, const std::string& skinName);
    // The current skin's folder under the program folder, ending with '/'.
    std::string SkinFolder() const;
    // A picture or file name of the layout file (relative to the skin folder, '\' allowed) as a path
    // that opens here; empty for an empty name.
    std::string SkinFilePath(const std::string& name) const;

    // Plays event sound index through the media window; loop repeats it until the next sound.
    void PlayEventSound(int index, bool loop);

    // Own role 1 (teacher) or 3 (assistant teacher).
    bool IsTeacher() const;
    // Own flag word has the speaker bit.
    bool IsSpeaker() const;
    uint32_t OwnFlags() const;
    void SetOwnFlags(uint32_t flags);

    void LoadSpeedPresets();
    // 0 <= p < 7; other values change nothing.
    void ApplyPreset(int p);
    // A block shorter than 15 bytes, or with a value out of range, changes nothing.
    void ApplySettingsBlock(const uint8_t* data, size_t len);
    // Reads the nine class parameters from the 250-byte text; an empty text changes nothing.
    void ParseClassParams(const uint8_t* text);
    // Writes them into 250 bytes; returns 250.
    int FormatClassParams(uint8_t* out) const;

    // Resolves path against the program folder: empty and absolute paths stay as they are; a
    // leading backslash joins with one separator; backslashes become '/'.
    std::string MakeAbsolutePath(const std::string& path) const;

    // ---- members, in the order they are built ----

    std::atomic<uint32_t> m_autoReconnect{0};
    std::string m_programDir; // ends with '/'
    std::string m_skinIniPath;
    std::string CurSkin;

    std::unique_ptr<IWaveRecord> m_waveRecorder;
    std::unique_ptr<IVoiceWnd> m_voiceWnd;
    std::unique_ptr<IDlgPlaySlider> m_playSlider;
    std::unique_ptr<IMCIWnd> m_mciWnd;
    int32_t MixByHardwave = 0;
    int32_t MaxVocChannel = 8;
    int32_t MaxVidChannel = 8;
    std::unique_ptr<ICourseRecorder> m_recorder;
    std::unique_ptr<ICoursePlayer> m_player;
    int32_t PlayLoop = 0;
    int32_t ShowVolumn = 0;
    std::unique_ptr<IVoiceSender> m_voiceSender;
    std::unique_ptr<IScreenSender> m_screenSender;
    std::unique_ptr<IVidCodec> m_vidCodec;

    CClassroomList m_classroomList;
    CUserList m_userList;
    UserRecord m_self;
    UserRecord m_teacher; // id 0: no teacher
    UserRecord m_assistant;
    ClassroomRecord m_classroom; // id kNoClassroomId: in no classroom

    std::string ServerListenIP;
    std::atomic<uint32_t> m_serverAddr{0};
    std::atomic<uint32_t> m_ownAddr{0};
    std::string MulticastBindIP;
    uint32_t AssisSearchPort = 0;
    std::string m_castComputer;
    std::string m_fileServerUrl;
    int32_t NetSendSpeed = 0;
    std::atomic<int32_t> m_classBandwidth{0};
    int32_t ScrBandWidth = 0;
    int32_t VideoBandWidth = 0;
    int32_t AudioBandWidth = 0;
    int32_t FileSendSpeed = 0;
    int32_t m_maxSendFileMB = 20;
    int32_t ServerListenPort = 0;
    int32_t NetworkSpeed = 0;
    int32_t ReceiveProtocol = 0;
    int32_t Connect = 0;
    std::atomic<int32_t> m_serverUdpPort{0}; // read by the receive path
    std::atomic<int32_t> m_serverScreenPort{0};
    int32_t PollingLink = 0;
    std::atomic<uint32_t> m_lastServerTick{0};
    int32_t ListenPort = 0;
    int32_t DistributeByMulti = 0;
    std::string ProxyServerIP;
    uint32_t m_proxyAddr = 0; // network order, 0xFFFFFFFF when ProxyServerIP is no address
    int32_t ProxyServerPort = 0;
    std::string ProxyServerUSERNAME;
    std::string ProxyServerPASSWORD; // in memory only; the file holds it sealed
    int32_t NetMoviePackSize = 0;
    int32_t NetMovieSendSpeed = 0;
    std::atomic<uint32_t> m_multicastGroup{0};
    std::atomic<uint32_t> m_multicastPort{0};
    int32_t RelayMultiData = 0;

    int32_t VoiceCompressStyle = 0;
    int32_t WaveFormat = 0;
    int32_t DSV = 0;
    int32_t VoiceTalkStyle = 0;
    int32_t WavePlayDevice = 0;
    int32_t WaveRecordDevice = 0;
    int32_t VocPack = 0;
    std::atomic<int32_t> m_screenCastKind{0};
    int32_t ImageCompressionStyle = 0;
    int32_t ImageFormat = 0;
    int32_t ImageQuality = 0;
    int32_t ImageFPS = 0;
    int32_t CastWhileShow = 0;
    int32_t SendScrBlockByBlock = 1;
    int32_t FastCapScr = 0;
    std::atomic<int32_t> m_shareTarget{-1};
    std::atomic<int32_t> m_tutorPartner{-1};
    int32_t VideoWidth = 0;
    int32_t VideoHeight = 0;
    int32_t VideoCompressionStyle = 0;
    int32_t VideoQuality = 0;
    int32_t VideoFPS = 0;
    int32_t VideoDriver = 0;
    int32_t FrameBeforeShow = 0;
    int32_t SendMpg4Head = 0;

    int32_t Kickout = 0;
    int32_t KickoutTime = 0;
    int32_t ScreenNOVideo = 0;
    int32_t TVoiceStopS = 0;
    int32_t PasteBmpScale = 0;
    QSize SizePasteBmp{0, 0};
    int32_t PasteBmpLimit = 0;
    std::string m_homePage;
    std::string m_courseDir;
    CRemoteCommandArray m_remoteCommands;

    std::atomic<uint32_t> m_classEnterTime{0};
    std::atomic<uint32_t> m_masterMode{0};
    std::atomic<uint32_t> m_freeSpeakMode{0};
    int32_t EnableSeat = 0;

    uint32_t m_skinLoaded = 0;
    QSize m_frameSize; // the skin's size, 28 pixels taken from its height
    // (0, 0, width, height) of each pane's hot picture.
    QRect m_topRect;
    QRect m_bottomRect;
    QRect m_listRect;
    QImage m_topHot;
    QImage m_topCold;
    QImage m_bottomHot;
    QImage m_bottomCold;
    QImage m_listHot;
    QImage m_listCold;
    uint32_t m_splitColor = 0; // 0x00BBGGRR
    QImage m_videoBarBack;
    std::array<int32_t, 2> m_captionStretch{};
    // Skin rectangles (left, top, right, bottom) as QRects whose width and height are right - left
    // and bottom - top.
    QRect m_levelRect;
    QRect m_captionInner;
    uint32_t m_captionTextColor = 0;
    int32_t m_captionFontSize = 0;
    QImage m_toolBarHot;
    QImage m_toolBarCold;
    int32_t m_toolBarStretchFrom = 0;
    int32_t m_toolBarStretchTo = 0;
    std::vector<std::string> m_skinNames;
    uint32_t m_meterColor1 = 0;
    uint32_t m_meterColor2 = 0;
    uint32_t WBColor = 0;
    uint32_t SeatColor = 0;
    int32_t MonitorIndex = 0;
    int32_t AutoHideTools = 0;

    std::string m_recvDir; // no trailing '/'
    int32_t DelayTime = 0;
    int32_t RcvBufSize = 0;
    int32_t DecompressBufSize = 0;
    int32_t CompressBufSize = 0;
    int32_t VocPlayBuf = 0;

    std::string m_commandLine;
    int32_t m_cmdClassroom = -1;
    std::atomic<uint32_t> m_closing{0};
    int32_t ShowInfo = 1;
    std::string m_classText;
    int32_t ShowWebFirst = 0;
    int32_t VersionID = 0;
    std::string VersionStr;

    std::vector<std::string> m_serverHistory;
    std::vector<std::string> m_userHistory;
    std::vector<std::string> m_passwordHistory;
    int32_t RemPass = 1;
    std::atomic<uint32_t> m_assistantPowers{0};
    // On the teacher: whose powers word is taken as the greeting of its entry (UI thread).
    CAssistantGreeting m_assistantGreeting;
    int32_t AutoAuthoizeCastVideo = 0;
    int32_t AutoAuthoizeCastVoice = 0;
    int32_t AutoAuthoizeCastScr = 0;
    int32_t AutoAuthoizeRunCourse = 0;
    int32_t AutoAuthoizeControlStu = 0;
    std::array<SpeedPreset, kSpeedPresetCount> m_speedPresets{};
    std::array<EventSoundEntry, EventSoundCount> m_sounds{};

    // The language file chosen by CurLanguage.
    std::string m_languageFile;

    std::unique_ptr<IZipArchive> m_archive;
    std::unique_ptr<IOfficeConverter> m_converter;

private:
    void ScanSkins();
    std::string SkinLayoutPath() const;
    void ReadFrameSize();
    // Reads one pane key ("%d %d %d %d %s %s") of section and loads its two pictures; false, with
    // nothing changed, when either picture does not load.
    bool LoadSkinPane(const std::string& section, const char* key, const char* def, QRect& rect, QImage& hot,
                      QImage& cold);
    // Loads two pictures of the layout; false, keeping the name that failed, when either does not.
    bool LoadSkinPictures(const std::string& hotName, const std::string& coldName, QImage& hot, QImage& cold);
    void ReportSkinFailure() const;

    // The picture name the last skin load failed on, and whether the failure is told by the
    // caller (a skin switch says more than the plain message).
    std::string m_skinFailure;
    bool m_skinSwitching = false;

    // The per-user options in memory came from m_userOptionsFile (empty: a refused login name).
    bool m_userOptionsLoaded = false;
    std::string m_userOptionsFile;

    // A sealed proxy password this user cannot open (written by another user of the machine):
    // written back unchanged until a new password is set, so it is never lost.
    std::string m_foreignProxyPassword;
};

// The environment of the running client, set by whoever builds it (after the application object
// and the network object) and cleared when it is destroyed.
extern CClientEnv* g_env;
