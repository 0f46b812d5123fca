#pragma once

#include "classroom/FileDistribution.h"
#include "classroom/FileSender.h"
#include "tests/common/WaitUntil.h"
#include "tests/testserver/ServerPeer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <string>
#include <vector>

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

// Records what a member's client would open: a received file, its receive folder, an address.
struct RecordedOpener : public IFileOpener
{
    bool OpenFile(const std::string& path) override
    {
        files.push_back(path);
        return true;
    }
    bool OpenFolder(const std::string& path) override
    {
        folders.push_back(path);
        return true;
    }
    bool OpenUrl(const std::string& url) override
    {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> files, folders, urls;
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
