#include "classroom/ChatPackets.h"

#include "platform/framework/ByteStream.h"

#include <QString>

std::string TrimAndCut(const std::string& text, size_t maxChars)
{
    const QString trimmed = QString::fromStdString(text).trimmed();
    qsizetype n = 0;
    size_t chars = 0;
    while (n < trimmed.size() && chars < maxChars) {
        n += trimmed.at(n).isHighSurrogate() && n + 1 < trimmed.size() ? 2 : 1;
        ++chars;
    }
    return trimmed.left(n).toStdString();
}

std::string CutBytes(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t n = maxBytes;
    // Back to the start of the character the cut would split.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

std::string ClassChatLine(const std::string& ownName, const std::string& text)
{
    return ownName + ": " + text + "\r\n";
}

std::string UserChatLine(const std::string& ownName, const std::string& memberName, const std::string& text)
{
    return ownName + " ==> " + memberName + ": " + text + "\r\n";
}

namespace {

void PutText(ByteWriter& w, const std::string& text)
{
    w.Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    w.U8(0);
}

} // namespace

std::vector<uint8_t> ChatLinePacket(uint32_t ownId, uint32_t toUser, const std::string& line)
{
    ByteWriter w;
    const CommandHeader header = toUser != 0 ? CommandHeader::ToUser(toUser, ownId, kWordChatLine)
                                             : CommandHeader::ToGroup(kGroupWholeClass, ownId, kWordChatLine);
    header.Write(w);
    PutText(w, line);
    return w.Take();
}

std::vector<uint8_t> TalkLinePacket(uint32_t ownId, const std::string& text)
{
    ByteWriter w;
    ShortCommandHeader{kWordTalkLine, ownId}.Write(w);
    PutText(w, text);
    return w.Take();
}

std::vector<uint8_t> TalkCommandPacket(uint32_t ownId, uint32_t peer, CommandWord word, bool withFlag, uint8_t flag)
{
    ByteWriter w;
    CommandHeader::ToUser(peer, ownId, word).Write(w);
    if (withFlag)
        w.U8(flag);
    return w.Take();
}
