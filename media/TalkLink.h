#pragma once

#include "core/wire/Protocol.h"
#include "core/wire/UserRecord.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CUDPCastSocket;
class IVoiceSender;
class IWaveRecord;

// The voice settings a talk starts with (section "Format").
struct TalkSettings
{
    uint32_t codec = 0;               // `VoiceCompressStyle`
    uint32_t formatFlag = 0x10000000; // `WaveFormat`
    int32_t recordDevice = 0;         // `WaveRecordDevice`: 0 the default device, k the k-th source
    int32_t dsv = 1;                  // `DSV`
};

// What a talk window uses of the network object, the roster and the environment. The client's one
// is CTalkLink over the running client; tests give their own.
class ITalkLink
{
public:
    virtual ~ITalkLink() = default;
    virtual uint32_t OwnId() const = 0;
    virtual TalkSettings Settings() const = 0;
    // A control command on the session link.
    virtual void SendSession(std::span<const uint8_t> bytes) = 0;
    virtual void CreateGroup(GroupId group, std::span<const uint32_t> ids) = 0;
    virtual void DeleteGroup(GroupId group) = 0;
    virtual void AddGroupMembers(GroupId group, std::span<const uint32_t> ids) = 0;
    // The UDP socket and where the server takes voice (address in network order, host-order port).
    virtual CUDPCastSocket* UdpSocket() = 0;
    virtual uint32_t ServerAddress() const = 0;
    virtual uint32_t ServerUdpPort() const = 0;
    // The UDP socket's peer table.
    virtual void AddUdpUser(const UserRecord& user) = 0;
    virtual void CallUdpUser(uint32_t id) = 0;
    virtual void DeleteUdpUser(uint32_t id) = 0;
    // A roster member, none when not listed.
    virtual std::shared_ptr<const UserRecord> FindUser(uint32_t id) const = 0;
    // The microphone and the voice sender; none while the client has them not.
    virtual IWaveRecord* Microphone() = 0;
    virtual IVoiceSender* Sender() = 0;
};

// The running client's: g_env and g_netLink.
class CTalkLink : public ITalkLink
{
public:
    uint32_t OwnId() const override;
    TalkSettings Settings() const override;
    void SendSession(std::span<const uint8_t> bytes) override;
    void CreateGroup(GroupId group, std::span<const uint32_t> ids) override;
    void DeleteGroup(GroupId group) override;
    void AddGroupMembers(GroupId group, std::span<const uint32_t> ids) override;
    CUDPCastSocket* UdpSocket() override;
    uint32_t ServerAddress() const override;
    uint32_t ServerUdpPort() const override;
    void AddUdpUser(const UserRecord& user) override;
    void CallUdpUser(uint32_t id) override;
    void DeleteUdpUser(uint32_t id) override;
    std::shared_ptr<const UserRecord> FindUser(uint32_t id) const override;
    IWaveRecord* Microphone() override;
    IVoiceSender* Sender() override;
};
