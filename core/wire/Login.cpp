#include "core/wire/Login.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

std::vector<uint8_t> LoginRequest::Pack() const
{
    ByteWriter w(kLoginRequestSize);
    w.U32(kCmdLogin)
        .FixedText(loginName, kLoginTextWidth)
        .FixedText(password, kLoginTextWidth)
        .U8(static_cast<uint8_t>(networkSpeed))
        .U8(static_cast<uint8_t>((connectType & 0x0F) << 4 | (receiveProtocol & 0x0F)))
        .U32(localAddress)
        .U16(localPort)
        .U8(4);
    return w.Take();
}

bool LoginReply::Parse(const uint8_t* data, size_t len, LoginReply& out)
{
    ByteReader r(data, len);
    if (!r.Has(kLoginReplySize))
        return false;
    LoginReply reply;
    reply.serverUdpPort = r.U16();
    reply.role = r.U8();
    reply.userId = r.U32();
    reply.displayName = r.FixedText(kLoginTextWidth);
    reply.displayName.resize(Utf8PrefixLength(reply.displayName, kLoginTextWidth - 1));
    reply.ownAddress = r.U32();
    reply.serverScreenPort = r.U16();
    reply.keepAliveMs = r.U32();
    reply.packSize = r.U16();
    reply.newestVersion = r.U16();
    reply.forceUpdate = r.U8();
    if (!r.Ok())
        return false;
    out = std::move(reply);
    return true;
}

void LoginReply::Pack(ByteWriter& w) const
{
    w.U16(serverUdpPort)
        .U8(role)
        .U32(userId)
        .FixedText(displayName, kLoginTextWidth)
        .U32(ownAddress)
        .U16(serverScreenPort)
        .U32(keepAliveMs)
        .U16(packSize)
        .U16(newestVersion)
        .U8(forceUpdate);
}

LoginResult LoginResultFromReply(uint32_t replyCode)
{
    switch (replyCode) {
    case LoginReplyAccepted:
        return LoginResultOk;
    case LoginReplyBadPassword:
        return LoginResultBadPassword;
    case LoginReplyAlreadyLoggedIn:
        return LoginResultAlreadyLoggedIn;
    case LoginReplyVersionRefused:
        return LoginResultVersionRefused;
    default:
        return LoginResultBadReply;
    }
}

std::string LoginResultText(uint32_t result)
{
    switch (result) {
    case LoginResultConnectFailed:
        return "Can not connect the server!";
    case LoginResultAlreadyLoggedIn:
        return "The user has logined!";
    case LoginResultBadPassword:
        return "Incorrect user name or password!";
    case LoginResultTimeOut:
        return "Time out to connect the server!";
    case LoginResultVersionRefused:
        return "The version you used is not accord with the server!";
    case LoginResultBadReply:
        return "The server sent an invalid reply!";
    case LoginResultLinkClosed:
        return "The server closed the connection!";
    default:
        return {};
    }
}

bool IsNewerVersion(uint32_t newest, int versionId)
{
    return static_cast<int64_t>(newest) > versionId && newest < 256;
}

bool StartUpdater(const std::string& programDir)
{
    const QString dir = QString::fromStdString(programDir);
    const QString program = dir + QLatin1Char('/') + QLatin1String(kUpdaterProgram);
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable())
        return false;
    return QProcess::startDetached(program, QStringList(), dir);
}
