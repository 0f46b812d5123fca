#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

// A test paper that the server hands out itself, as a distribution of kind 2 from the classroom's
// teacher: once the teacher is in the classroom, each student in it (and each who enters later) gets
// the announce, the blocks (multicast-mode receivers only, who write the file themselves) and the
// file's completion, so that a quiz file reaches the students' answer sheets without a teacher
// client that sends files. Each member gets it once per entry.
class CQuizRelay
{
public:
    // File ids of these distributions, apart from those the server gives senders.
    static constexpr uint32_t kFirstFileId = 0x51000001;
    static constexpr size_t kBlockSize = 800;
    static constexpr uint8_t kKindTestPaper = 2;

    CQuizRelay(uint32_t classroom, std::string fileName, std::vector<uint8_t> bytes);

    // Reads the quiz file at path; false with a reason.
    static bool Read(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

    uint32_t Classroom() const { return m_classroom; }
    // The name the receivers store it under: the teacher's short login, a backslash, the short file
    // name, as a sender forms it.
    std::string RemoteName(const std::string& teacherLogin) const;

    // Hands the paper to the member on link unless it already has it; multicast says whether the
    // member receives the blocks itself.
    void Hand(uint32_t link, bool multicast, uint32_t teacherId, const std::string& teacherLogin,
              const std::function<void(uint32_t, const std::vector<uint8_t>&)>& send);
    // The member left the classroom: a new entry gets the paper again.
    void Forget(uint32_t link) { m_served.erase(link); }

    // The packets of one hand-out, in order.
    std::vector<std::vector<uint8_t>> Packets(uint32_t fileId, bool multicast, uint32_t teacherId,
                                              const std::string& teacherLogin) const;

private:
    uint32_t m_classroom;
    std::string m_fileName;
    std::vector<uint8_t> m_bytes;
    std::set<uint32_t> m_served;
    uint32_t m_nextFileId = kFirstFileId;
};
