#include "core/wire/VoteFile.h"

#include "platform/framework/ByteStream.h"

#include <algorithm>
#include <cctype>

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string FieldText(std::span<const uint8_t> field)
{
    const auto end = std::find(field.begin(), field.end(), uint8_t{0});
    return std::string(field.begin(), end);
}

std::string TextField(std::span<const uint8_t> field)
{
    std::string text = FieldText(field);
    if (!field.empty() && text.size() == field.size())
        text.resize(Utf8PrefixLength(text, field.size() - 1));
    return text;
}

bool HasFileSignature(std::span<const uint8_t> bytes)
{
    if (bytes.size() < kFileSignatureSize)
        return false;
    return SameIgnoringCase(FieldText(bytes.first(kFileMagicWidth)), kVoteFileMagic) &&
           SameIgnoringCase(FieldText(bytes.subspan(kFileMagicWidth, kFileProductWidth)), kVoteFileProduct);
}

std::vector<uint8_t> EncodeVoteFile(const VoteFile& file)
{
    ByteWriter w(kVoteFileSize);
    w.FixedText(kVoteFileMagic, kFileMagicWidth).FixedText(kVoteFileProduct, kFileProductWidth);
    w.FixedText(file.content, kVoteContentWidth);
    for (const std::string& choice : file.choices)
        w.FixedText(choice, kVoteChoiceWidth);
    w.U8(file.flag).U8(file.single).U8(file.mask);
    return w.Take();
}

bool DecodeVoteFile(std::span<const uint8_t> bytes, VoteFile& out)
{
    if (bytes.size() < kVoteFileSize || !HasFileSignature(bytes))
        return false;
    VoteFile file;
    size_t at = kFileSignatureSize;
    file.content = TextField(bytes.subspan(at, kVoteContentWidth));
    at += kVoteContentWidth;
    for (std::string& choice : file.choices) {
        choice = TextField(bytes.subspan(at, kVoteChoiceWidth));
        at += kVoteChoiceWidth;
    }
    file.flag = bytes[at];
    file.single = bytes[at + 1];
    file.mask = bytes[at + 2];
    out = std::move(file);
    return true;
}
