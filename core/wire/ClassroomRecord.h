#pragma once

#include "platform/framework/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Id of the current classroom while the client is in none.
constexpr uint32_t kNoClassroomId = 0xFFFFFFFFu;

constexpr size_t kClassroomNameWidth = 32;
constexpr size_t kClassroomRecordWireSize = 85;

// One classroom on the server. A default record is all zero.
struct ClassroomRecord
{
    uint32_t id = 0;
    std::string name;           // at most 31 bytes
    uint32_t owner = 0;         // user id of the classroom's teacher
    std::string name2;          // second name: kept, shown nowhere
    uint32_t teacherOnline = 0; // non-zero: the owner is logged in
    uint32_t onlineCount = 0;
    uint32_t capacity = 0;
    uint32_t lastValue = 0; // kept as received, used by nothing

    bool operator==(const ClassroomRecord&) const = default;
};

// Reads one 85-byte wire record; on a short input out is unchanged and false is returned.
bool ParseClassroomRecord(ByteReader& reader, ClassroomRecord& out);
// The same over a buffer: reads at data + offset and advances offset by 85 on success.
bool ParseClassroomRecord(const uint8_t* data, size_t len, size_t& offset, ClassroomRecord& out);
// Reads count records; a count the remaining bytes cannot hold rejects the whole list.
bool ParseClassroomRecords(ByteReader& reader, uint32_t count, std::vector<ClassroomRecord>& out);

void PackClassroomRecord(ByteWriter& writer, const ClassroomRecord& record);
