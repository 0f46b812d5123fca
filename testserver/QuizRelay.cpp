#include "testserver/QuizRelay.h"

#include "core/wire/PathHelpers.h"
#include "core/wire/Protocol.h"
#include "platform/framework/ByteStream.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

constexpr uint32_t kAnnounceWord = 0x01311600;
constexpr uint32_t kBlockWord = 0x01211601;
constexpr uint32_t kCompleteWord = 0x01311605;
// Distributions hold at most this much (1.1 x 20 MiB), as senders check.
constexpr size_t kMaxSize = 23068672;

} // namespace

CQuizRelay::CQuizRelay(uint32_t classroom, std::string fileName, std::vector<uint8_t> bytes)
    : m_classroom(classroom), m_fileName(std::move(fileName)), m_bytes(std::move(bytes))
{
}

bool CQuizRelay::Read(const std::string& path, std::vector<uint8_t>* bytes, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the quiz file " + path;
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes->empty() || bytes->size() > kMaxSize) {
        *error = "the quiz file " + path + " is empty or larger than a distribution may be";
        return false;
    }
    return true;
}

std::string CQuizRelay::RemoteName(const std::string& teacherLogin) const
{
    return MakeShortFileName(teacherLogin) + "\\" + MakeShortFileName(GetFileNameOfPath(m_fileName));
}

std::vector<std::vector<uint8_t>> CQuizRelay::Packets(uint32_t fileId, bool multicast, uint32_t teacherId,
                                                      const std::string& teacherLogin) const
{
    const std::string name = RemoteName(teacherLogin);
    const auto fileAnnounce = [&](uint32_t word) {
        ByteWriter w;
        CommandHeader::ToGroup(kGroupWholeClass, teacherId, CommandWord(word)).Write(w);
        w.U32(fileId).U32(static_cast<uint32_t>(name.size())).Bytes(name.data(), name.size());
        w.U32(static_cast<uint32_t>(m_bytes.size())).U8(kKindTestPaper);
        return w.Take();
    };
    std::vector<std::vector<uint8_t>> packets;
    packets.push_back(fileAnnounce(kAnnounceWord));
    if (multicast) {
        for (size_t offset = 0; offset < m_bytes.size(); offset += kBlockSize) {
            const size_t len = std::min(kBlockSize, m_bytes.size() - offset);
            ByteWriter w(16 + len);
            w.U32(kBlockWord).U32(fileId).U32(static_cast<uint32_t>(offset)).U32(static_cast<uint32_t>(len));
            w.Bytes(m_bytes.data() + offset, len);
            packets.push_back(w.Take());
        }
    }
    packets.push_back(fileAnnounce(kCompleteWord));
    return packets;
}

void CQuizRelay::Hand(uint32_t link, bool multicast, uint32_t teacherId, const std::string& teacherLogin,
                      const std::function<void(uint32_t, const std::vector<uint8_t>&)>& send)
{
    if (!m_served.insert(link).second)
        return;
    for (const std::vector<uint8_t>& packet : Packets(m_nextFileId++, multicast, teacherId, teacherLogin))
        send(link, packet);
}
