// The session layer's decoders under hostile bytes: the input's first byte picks the decoder, the
// rest is its payload (for a whole packet: routed first, as the network window does). What a
// decoder takes, its writer writes again and the decoder reads the same.
#include "core/session/SessionCommands.h"
#include "core/wire/ClassroomRecord.h"
#include "core/wire/Login.h"
#include "core/wire/PasswordChange.h"
#include "core/wire/Protocol.h"
#include "core/wire/UserRecord.h"
#include "platform/framework/ByteStream.h"

#include <cstdlib>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The record lists as the user and classroom lists carry them: u32 count, then the records.
template <class Record, class Parse, class Pack>
void RecordList(const uint8_t* data, size_t size, size_t recordSize, Parse parse, Pack pack)
{
    ByteReader r(data, size);
    const uint32_t count = r.U32();
    std::vector<Record> records;
    if (!r.Ok() || !parse(r, count, records))
        return;
    Check(records.size() == count && count * recordSize <= size);
    ByteWriter w;
    for (const Record& record : records)
        pack(w, record);
    Check(w.Size() == count * recordSize);
    ByteReader again(w.Buffer().data(), w.Size());
    std::vector<Record> reread;
    Check(parse(again, count, reread));
    // A second pass is stable: names are cut and zero-filled once.
    ByteWriter w2;
    for (const Record& record : reread)
        pack(w2, record);
    Check(w2.Buffer() == w.Buffer());
}

void Session(CommandWord word, const uint8_t* data, size_t size)
{
    const SessionCommand cmd = DecodeSessionCommand(word, data, size);
    Check(cmd.payload.size() == size);
    if (cmd.kind == SessionKind::ClassText)
        Check(cmd.text.size() <= kMaxClassText);
    if (cmd.kind == SessionKind::EnterReply) {
        for (bool withParams : {false, true}) {
            EnterClassroomReply reply;
            if (ParseEnterClassroomReply(data, size, withParams, reply)) {
                Check(reply.bandwidth >= 0 && reply.fileServer.size() < 256 && reply.welcome.size() < kMaxClassText);
                Check(reply.classParams.size() <= kClassParamsWidth);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    const uint8_t* p = data + 1;
    const size_t n = size - 1;
    switch (pick % 10) {
    case 0: {
        // A whole packet from the server: routed, then decoded where the route sends it.
        const PacketRoute route = RoutePacket(p, n);
        if (route.target == PacketTarget::Drop)
            break;
        Check(route.dataOffset <= n && route.word.HasMarker());
        if (route.target == PacketTarget::Session)
            Session(route.word, p + route.dataOffset, n - route.dataOffset);
        break;
    }
    case 1:
        // A session command by its command byte and sub-code, the payload after them.
        if (n >= 2)
            Session(CommandWord::Make(0, kClassSession, p[0], p[1]), p + 2, n - 2);
        break;
    case 2: {
        EnterClassroomReply reply;
        (void)ParseEnterClassroomReply(p, n, pick & 0x80, reply);
        uint32_t id = 0;
        Check(PeekEnterClassroomId(p, n, id) == (n >= 4));
        break;
    }
    case 3: {
        UserFlagsChange change;
        if (ParseUserFlagsChange(p, n, change))
            Check(9 + change.ids.size() * 4 <= n);
        break;
    }
    case 4: {
        ScoreChange change;
        if (ParseScoreChange(p, n, change))
            Check(12 + change.ids.size() * 4 <= n);
        break;
    }
    case 5: {
        CastComputerOffer offer;
        if (ParseCastComputerOffer(p, n, offer))
            Check(offer.name.size() + 8 <= n);
        break;
    }
    case 6: {
        LoginReply reply;
        if (LoginReply::Parse(p, n, reply)) {
            Check(n >= kLoginReplySize);
            ByteWriter w;
            reply.Pack(w);
            LoginReply again;
            Check(LoginReply::Parse(w.Buffer().data(), w.Size(), again));
            ByteWriter w2;
            again.Pack(w2);
            Check(w2.Buffer() == w.Buffer());
        }
        break;
    }
    case 7:
        RecordList<UserRecord>(p, n, kUserRecordWireSize, ParseUserRecords, PackUserRecord);
        break;
    case 8:
        RecordList<ClassroomRecord>(p, n, kClassroomRecordWireSize, ParseClassroomRecords, PackClassroomRecord);
        break;
    case 9: {
        // The password change as the server reads it (after the word), written again.
        const std::optional<PasswordChangeRequest> request = PasswordChangeRequest::ReadPayload(p, n);
        if (request) {
            Check(n + 4 >= PasswordChangeRequest::kSize);
            ByteWriter w;
            request->Write(w);
            Check(w.Size() == PasswordChangeRequest::kSize);
            // Fields without their terminator are cut once; written again they stay as they are.
            const auto again = PasswordChangeRequest::ReadPayload(w.Buffer().data() + 4, w.Size() - 4);
            Check(again && again->userId == request->userId && again->role == request->role &&
                  again->attribute == request->attribute);
            ByteWriter w2;
            again->Write(w2);
            Check(w2.Buffer() == w.Buffer());
        }
        break;
    }
    }
    return 0;
}
