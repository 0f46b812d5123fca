#pragma once

#include "classroom/FileSender.h"
#include "tests/common/WaitUntil.h"
#include "tests/testserver/ServerPeer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <string>

// A file sender's session link that is a scripted peer's link to the test server.
class PeerLink : public IFileSendLink
{
public:
    explicit PeerLink(ServerPeer& peer) : m_peer(peer) {}
    bool Send(std::span<const uint8_t> packet) override
    {
        return m_peer.Send(ServerPeer::Packet(packet.begin(), packet.end()));
    }
    int RemainSize() const override { return 0; }

private:
    ServerPeer& m_peer;
};

// The body the file server answers for url; empty when it answers with an error.
inline std::string HttpGet(const std::string& url)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QString::fromStdString(url))));
    WaitUntil([&] { return reply->isFinished(); }, 60000);
    const std::string body = reply->error() == QNetworkReply::NoError ? reply->readAll().toStdString() : "";
    reply->deleteLater();
    return body;
}
