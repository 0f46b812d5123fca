// Writes the seed corpora of the network, session, server and file fuzz targets from the packets
// the programs themselves build: the requests of the server suites' scripted peer, what the test
// server answers them, the layer's own fragments and calls, the shipped ini files.
//
//   orv_fuzz_seeds SOURCE_DIR CORPUS_DIR
#include "classroom/ControlCommands.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/Login.h"
#include "core/wire/NetMoviePacket.h"
#include "core/wire/PasswordChange.h"
#include "core/wire/Protocol.h"
#include "core/wire/UserRecord.h"
#include "media/ScreenPayload.h"
#include "platform/framework/ByteStream.h"
#include "platform/net/NetWire.h"
#include "tests/testserver/ServerPeer.h"
#include "tests/testserver/fuzz/FuzzServer.h"
#include "testserver/ClassroomServer.h"
#include "testserver/ServerCommands.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

fs::path g_corpus;

void Write(const std::string& target, const std::string& name, const Bytes& bytes)
{
    const fs::path dir = g_corpus / target;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The first lines of a shipped ini file, its comments left out, up to most bytes.
Bytes ReadFile(const fs::path& path, size_t most)
{
    std::ifstream in(path, std::ios::binary);
    Bytes b;
    std::string line;
    while (std::getline(in, line) && b.size() + line.size() + 1 <= most) {
        if (line.empty() || line[0] == ';')
            continue;
        b.insert(b.end(), line.begin(), line.end());
        b.push_back('\n');
    }
    return b;
}

// One record {u8 op, u16 n, n bytes} of the targets that take runs of them.
void Rec(Bytes& out, uint8_t op, const Bytes& bytes)
{
    out.push_back(op);
    out.push_back(uint8_t(bytes.size()));
    out.push_back(uint8_t(bytes.size() >> 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes Cat(uint8_t first, const Bytes& rest)
{
    Bytes b{first};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

// The server, captured: every packet it sends, in order.
class Capture : public IServerLinks
{
public:
    void SendToLink(uint32_t, const Bytes& packet) override { packets.push_back(packet); }
    void SendUdp(uint32_t, uint16_t, const Bytes& packet) override { packets.push_back(packet); }
    void RunOutside(std::function<bool()>, std::function<void(bool)> done) override { done(false); }
    std::vector<Bytes> packets;
};

const uint32_t kWholeClass = 0xFFFFFFFD;

UserRecord Student(uint32_t id, const std::string& login)
{
    UserRecord user;
    user.id = id;
    user.loginName = login;
    user.displayName = "Student One";
    user.role = UserRoleStudent;
    return user;
}

void NetLink()
{
    const Bytes login = LoginRequest("teacher", "t-pass", 4, 0x0100007F, 4000);
    Bytes stream;
    net::AppendFrame(stream, login.data(), login.size());
    const Bytes keepAlive = WordAndU32(testserver::kReqKeepAlive, 101);
    net::AppendFrame(stream, keepAlive.data(), keepAlive.size());
    Bytes frames;
    Rec(frames, 0, Bytes(stream.begin(), stream.begin() + 30));
    Rec(frames, 0, Bytes(stream.begin() + 30, stream.end()));
    Write("net_link", "frames", frames);

    const Bytes big = Pattern(900, 3);
    Bytes fragments;
    const auto parts = net::SplitPacket(big.data(), big.size(), 300, 42);
    for (size_t i = parts.size(); i-- > 0;)
        Rec(fragments, 1 | 4, parts[i]);
    Rec(fragments, 2 | 40 << 2, {});
    Rec(fragments, 3 | 0x80 | 5 << 2, Pattern(200, 9));
    Write("net_link", "fragments", fragments);

    Bytes calls;
    Rec(calls, 3, net::EncodeCall({net::kKindCall, 5, 7, 0x1234567}));
    Rec(calls, 3, net::EncodeCall({net::kKindAnswer, 7, 5, 0x1234567}));
    Write("net_link", "calls", calls);
}

void UdpIntake()
{
    const Bytes chat = Routed(kRouteToGroup, kWholeClass, 5, 0x01240000, Text("hello"));
    Bytes plain;
    Rec(plain, 0, chat);
    const Bytes big = Pattern(3000, 1);
    for (const Bytes& part : net::SplitPacket(big.data(), big.size(), 1400, 9))
        Rec(plain, 0, part);
    Rec(plain, 0, net::EncodeCall({net::kKindCall, 5, 7, 99}));
    Rec(plain, 2, net::EncodeCall({net::kKindAnswer, 7, 5, 0}));
    Write("udp_intake", "plain", plain);

    // Behind the relay: RSV, FRAG 0, ATYP 1, the sender's address and port, then the datagram.
    Bytes relayed;
    for (const Bytes& datagram : {chat, net::EncodeCall({net::kKindAnswer, 7, 5, 0})}) {
        Bytes b = {0, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90};
        b.insert(b.end(), datagram.begin(), datagram.end());
        Rec(relayed, datagram.size() == net::kCallSize ? 3 : 1, b);
    }
    Write("udp_intake", "relayed", relayed);
}

// A short session at the server: the requests as records of the server's input target, and the
// server's answers as whole packets for the session target.
void Server()
{
    Capture capture;
    CClassroomServer server(FuzzServerConfig(), capture);
    PrepareFuzzServer(server);
    Bytes run;
    auto send = [&](uint32_t slot, const Bytes& packet) {
        Rec(run, uint8_t(slot << 2), packet);
        server.OnLinkPacket(slot + 1, packet.data(), packet.size());
    };
    server.OnLinkOpened(1, 0x0100007F, 40000);
    server.OnLinkOpened(2, 0x0100007F, 40001);
    send(0, LoginRequest("teacher", "t-pass", 4, 0x0100007F, 4000));
    send(1, LoginRequest("student", "s-pass", 4, 0x0100007F, 4001));
    send(0, WordAndU32(testserver::kReqEnterClassroom, 1));
    send(1, WordAndU32(testserver::kReqEnterClassroom, 1));
    Write("server_input", "login_enter", run);

    Bytes more = run;
    run.clear();
    send(0, IdListRequest(testserver::kReqCreateGroup, 6, {201}));
    send(0, FlagRequest(0x10, 1, {201}));
    send(0, ScoreRequest(1, 2, {201}));
    send(0, Routed(kRouteToGroup, kWholeClass, 101, 0x01240000, Text("hello class")));
    send(1, Routed(kRouteToUser, 101, 201, 0x01240400, Text("\0\0\0\0a message")));
    {
        ByteWriter w;
        PasswordChangeRequest::ForOwnRecord(Student(201, "student"), "s-new").Write(w);
        send(1, w.Take());
    }
    {
        ByteWriter w;
        w.U32(testserver::kReqClassText).U16(5).Bytes("notes", 5);
        send(0, w.Take());
    }
    send(0, WordAndU32(testserver::kReqLogout, 101));
    more.insert(more.end(), run.begin(), run.end());
    Write("server_input", "session", more);

    Bytes udp;
    Rec(udp, 0, LoginRequest("student2", "s2-pass", 4, 0x0100007F, 4000));
    Rec(udp, 0, WordAndU32(testserver::kReqEnterClassroom, 1));
    Rec(udp, 1 | 0x40, Routed(kRouteToGroup, kWholeClass, 202, 0x01040300, Pattern(40, 2)));
    Rec(udp, 3 | 60 << 2, {});
    Write("server_input", "udp", udp);

    // The server's answers: login reply, entry reply, rosters, lists, flags, scores, class text.
    int i = 0;
    for (const Bytes& packet : capture.packets) {
        if (packet.size() < 4 || packet.size() > 1500)
            continue;
        Write("session_commands", "server" + std::to_string(i++), Cat(0, packet));
    }
}

void Session()
{
    UserRecord user = Student(201, "student");
    ByteWriter users;
    users.U32(2);
    PackUserRecord(users, user);
    user.id = 202;
    PackUserRecord(users, user);
    Write("session_commands", "user_records", Cat(7, users.Take()));
    ByteWriter password;
    PasswordChangeRequest::ForOwnRecord(user, "new").Write(password);
    Bytes payload = password.Take();
    payload.erase(payload.begin(), payload.begin() + 4);
    Write("session_commands", "password_change", Cat(9, payload));
    ByteWriter offer;
    offer.U32(0x0100007F).U16(5000).U16(3).Bytes("pc", 3);
    Write("session_commands", "cast_offer", Cat(5, offer.Take()));
}

void ClassCommands()
{
    Bytes run{0x00};
    auto command = [&](uint8_t cmd, uint8_t sub, uint8_t who, const Bytes& payload) {
        run.push_back(cmd);
        run.push_back(sub);
        run.push_back(who);
        run.push_back(uint8_t(payload.size()));
        run.push_back(uint8_t(payload.size() >> 8));
        run.insert(run.end(), payload.begin(), payload.end());
    };
    command(ClassCommandChat, 0, 0, Text("good morning"));
    command(ClassCommandMessage, 0, 0, Text(std::string("\0\0\0\0read page 3", 15)));
    RemoteInputEvent cursor;
    cursor.lParam = 100 | 80 << 16;
    ByteWriter ev;
    cursor.Write(ev);
    command(ClassCommandCursor, 0, 0, ev.Take());
    command(ClassCommandPrivateTalk, 2, 0, {1});
    command(ClassCommandPrivateTalk, 3, 0, {1});
    command(ClassCommandNetMovie, 1, 0, {});
    static const char kExt[kNetMovieExtensionSize] = ".mpg";
    command(ClassCommandNetMovieOp, 0, 0, NetMoviePacket::HeadPiece(0, 0, 200000, 0, kExt, Pattern(64, 5)));
    command(ClassCommandNetMovieOp, 0, 0, NetMoviePacket::Control(NetMovieOpSeek, 100));
    command(ClassCommandAllowSpeaking, 1, 0, {});
    command(ClassCommandRemoteSettings, 0, 0, {2});
    Write("class_commands", "features", run);

    run = {0x10};
    Bytes remote(kRemoteCommandRunSize, 0);
    remote[0] = kRemoteCommandRun;
    const std::string file = "Tools/notes.txt";
    std::copy(file.begin(), file.end(), remote.begin() + 1);
    remote.back() = 1;
    command(ClassCommandRemoteCommand, 0, 0, remote);
    Bytes end(kRemoteCommandEndSize, 0);
    end[0] = kRemoteCommandEnd;
    std::copy(file.begin(), file.end(), end.begin() + 1);
    command(ClassCommandRemoteCommand, 0, 0, end);
    command(ClassCommandComputer, 0, 0, {ComputerLock, 0});
    command(ClassCommandComputer, 0, 0, {ComputerUnlock});
    command(ClassCommandComputer, 0, 0, {ComputerRestart});
    command(ClassCommandRemoteTutor, 1, 0, {1, 127, 0, 0, 1, 0x10, 0x27});
    command(ClassCommandAudition, 0, 0, {});
    command(ClassCommandKickOut, 0, 0, {5, 0, 0, 0});
    Write("class_commands", "control", run);
}

void Files(const fs::path& source)
{
    Write("ini_files", "profile",
          Cat(0, Text("; comment\n[Network]\nServerListenIP = 127.0.0.1\nPort=11015\n"
                      "[Format]\nKickoutTime=20\n")));
    Write("ini_files", "settings",
          Cat(1, Text("[Network]\nServerListenPort=11015\nNetworkSpeed=3\nUsername=Teacher\n"
                      "[Format]\nKickoutTime=20\nSeatColor=16744448\n[Skin]\nCurSkin=Normal\n")));
    Write("ini_files", "classroom", Cat(2, ReadFile(source / "testserver/classroom.ini", 600)));
    Write("ini_files", "skin", Cat(3, ReadFile(source / "skins/Normal/800.ini", 600)));
    Write("ini_files", "language", Cat(4, ReadFile(source / "lang/English.ini", 600)));
    Write("ini_files", "history",
          Cat(5, Text("[SysParam]\nRemPass=1\nServerCount=2\nserver0=127.0.0.1\nserver1=host\n"
                      "UserCount=1\nUser0=teacher\nPass0=\n")));

    Write("slide_pages", "export",
          Text("<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>"
               "<title>deck</title></head><body><h1 style=\"page-break-before:always;\">First</h1><p>one</p>"
               "<h1>Second &amp; last</h1><p>two</p></body></html>"));

    // A program stream pack header, an MP3 frame header, a video-CD sector.
    Bytes pack = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91};
    Write("movie_file", "mpeg", Cat(0xC0, Cat(0, pack)));
    Write("movie_file", "mp3", Cat(0xC2, Cat(0, Bytes{0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0})));
    Bytes sector(2352, 0);
    std::copy(pack.begin(), pack.end(), sector.begin() + 24);
    Write("movie_file", "vcd", Cat(0xC1, Cat(3, sector)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: orv_fuzz_seeds SOURCE_DIR CORPUS_DIR\n");
        return 2;
    }
    g_corpus = argv[2];
    NetLink();
    UdpIntake();
    Server();
    Session();
    ClassCommands();
    Files(argv[1]);
    return 0;
}
