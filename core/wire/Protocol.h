#pragma once

#include "platform/framework/ByteStream.h"

#include <cstddef>
#include <cstdint>

// The command word that opens every packet, the two headers that routed and direct packets carry in
// front of it, and the group targets of routed packets.

// Delivery modes: which thread of the receiver handles a command.
constexpr uint8_t kModeImmediateLossy = 0; // media frames that may be lost
constexpr uint8_t kModeImmediate = 1;      // chat, whiteboard, voice, pointer, movie data
constexpr uint8_t kModeQueued = 2;         // session traffic, commands to the whole class
constexpr uint8_t kModeQueuedChosen = 3;   // requests to chosen users; never relayed to the multicast group

// Command classes.
constexpr uint8_t kClassSession = 1;
constexpr uint8_t kClassToUser = 2;
constexpr uint8_t kClassToGroup = 3;
constexpr uint8_t kClassFeature = 4;

constexpr uint8_t kCommandMarker = 0x01;

// u32 command word: marker (byte 3), delivery mode (bits 20-23), class (bits 16-19), command byte (byte 1),
// sub-code (byte 0).
struct CommandWord
{
    uint32_t value = 0;

    constexpr CommandWord() = default;
    constexpr explicit CommandWord(uint32_t v) : value(v) {}

    static constexpr CommandWord Make(uint8_t mode, uint8_t cls, uint8_t command, uint8_t subCode)
    {
        return CommandWord(static_cast<uint32_t>(kCommandMarker) << 24 | static_cast<uint32_t>(mode & 0x0F) << 20 |
                           static_cast<uint32_t>(cls & 0x0F) << 16 | static_cast<uint32_t>(command) << 8 | subCode);
    }

    constexpr uint8_t Marker() const { return static_cast<uint8_t>(value >> 24); }
    constexpr uint8_t Mode() const { return static_cast<uint8_t>((value >> 20) & 0x0F); }
    constexpr uint8_t Class() const { return static_cast<uint8_t>((value >> 16) & 0x0F); }
    constexpr uint8_t Command() const { return static_cast<uint8_t>(value >> 8); }
    constexpr uint8_t SubCode() const { return static_cast<uint8_t>(value); }
    constexpr bool HasMarker() const { return Marker() == kCommandMarker; }
    // Modes 0 and 1 may be handled on the receive thread.
    constexpr bool IsImmediate() const { return Mode() <= kModeImmediate; }

    // The same word with another sub-code (on/off, kind, mode value).
    constexpr CommandWord WithSubCode(uint8_t subCode) const { return CommandWord((value & 0xFFFFFF00u) | subCode); }

    constexpr bool operator==(const CommandWord&) const = default;
};

// Routing words of the addressed header.
constexpr uint32_t kRouteToUser = 0x01220000;
constexpr uint32_t kRouteToGroup = 0x01230000;

// Target of a group-routed packet.
using GroupId = uint32_t;
constexpr GroupId kGroupWholeClass = 0xFFFFFFFD; // -3: every member of the current classroom

// Send groups registered at the server by their users.
constexpr GroupId kGroupVoiceListeners = 1;
constexpr GroupId kGroupScreenViewers = 2;
constexpr GroupId kGroupKickOut = 5;
constexpr GroupId kGroupComputerCommand = 6;
constexpr GroupId VideoViewersGroup(uint32_t ownId)
{
    return ownId << 8;
}
constexpr GroupId ChosenUsersGroup(uint32_t ownId)
{
    return ownId << 24 | 3;
}

// User ids with a fixed meaning.
constexpr uint32_t kUserIdServer = 0; // the server in the UDP peer table

// 20-byte header in front of every packet that the server routes. Its last two dwords have the form of a
// ShortCommandHeader: the receiver hands on the inner command from offset 16.
struct CommandHeader
{
    static constexpr size_t kSize = 20;
    static constexpr size_t kInnerWordOffset = 12;
    static constexpr size_t kInnerCommandOffset = 16;

    uint32_t routingWord = 0;
    uint32_t target = 0;
    uint32_t sender = 0;
    CommandWord innerWord;
    uint32_t innerSender = 0;

    static CommandHeader ToUser(uint32_t userId, uint32_t ownId, CommandWord inner)
    {
        return {kRouteToUser, userId, ownId, inner, ownId};
    }
    static CommandHeader ToGroup(GroupId group, uint32_t ownId, CommandWord inner)
    {
        return {kRouteToGroup, group, ownId, inner, ownId};
    }

    void Write(ByteWriter& w) const
    {
        w.U32(routingWord).U32(target).U32(sender).U32(innerWord.value).U32(innerSender);
    }
    // False when fewer than 20 bytes remain; nothing is consumed past the end.
    bool Read(ByteReader& r)
    {
        routingWord = r.U32();
        target = r.U32();
        sender = r.U32();
        innerWord = CommandWord(r.U32());
        innerSender = r.U32();
        return r.Ok();
    }
};

// 8-byte header in front of a feature command sent straight to a peer.
struct ShortCommandHeader
{
    static constexpr size_t kSize = 8;

    CommandWord word;
    uint32_t sender = 0;

    void Write(ByteWriter& w) const { w.U32(word.value).U32(sender); }
    bool Read(ByteReader& r)
    {
        word = CommandWord(r.U32());
        sender = r.U32();
        return r.Ok();
    }
};

// Stores v little-endian at p (the header builders write into a caller's buffer).
inline void StoreU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t LoadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Where a received command came from. Only the session link carries senders the server vouches for;
// on the other paths the network window checks the sender against the roster first.
enum class CommandPath : uint8_t {
    Session,      // the session link to the server, which stamps the senders of routed packets
    ServerMedia,  // the server's other paths: datagrams from its UDP ports, the second link
    PeerDatagram, // a datagram straight from another member to the own UDP socket
    PeerLink,     // a TCP link between this client and another member (own listener, screen links)
    Multicast,    // the class multicast group, fed by the members that relay group packets
    Replay,       // a lesson played back on this machine (sender 0); never from the network
};

// Where a received packet goes, read from its headers without reading past its end.
enum class PacketTarget {
    Drop,    // wrong marker, unknown class or shorter than its headers
    Session, // to the session handler
    Feature, // to the feature dispatcher
};

struct PacketRoute
{
    PacketTarget target = PacketTarget::Drop;
    CommandWord outerWord; // the word at offset 0
    CommandWord word;      // the command that counts: the inner word of a routed packet, else the outer word
    size_t dataOffset = 0; // where the handler's data starts (the sender dword for feature commands)

    // Mode and class of the command that counts decide the thread.
    bool IsImmediateFeature() const { return target == PacketTarget::Feature && word.IsImmediate(); }
};

inline PacketRoute RoutePacket(const uint8_t* data, size_t length)
{
    PacketRoute route;
    if (!data || length < 4)
        return route;
    route.outerWord = CommandWord(LoadU32(data));
    if (!route.outerWord.HasMarker())
        return route;
    switch (route.outerWord.Class()) {
    case kClassSession:
        route.word = route.outerWord;
        route.dataOffset = 4;
        route.target = PacketTarget::Session;
        break;
    case kClassFeature:
        if (length < ShortCommandHeader::kSize)
            return route;
        route.word = route.outerWord;
        route.dataOffset = 4;
        route.target = PacketTarget::Feature;
        break;
    case kClassToUser:
    case kClassToGroup: {
        if (length < CommandHeader::kInnerCommandOffset)
            return route;
        route.word = CommandWord(LoadU32(data + CommandHeader::kInnerWordOffset));
        route.dataOffset = CommandHeader::kInnerCommandOffset;
        if (!route.word.HasMarker())
            return route;
        if (route.word.Class() == kClassSession) {
            route.target = PacketTarget::Session;
        } else if (route.word.Class() == kClassFeature && length >= CommandHeader::kSize) {
            route.target = PacketTarget::Feature;
        }
        break;
    }
    default:
        break;
    }
    return route;
}
