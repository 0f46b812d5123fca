#include "core/wire/VoteFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A vote file as the format gives it, field by field.
Bytes VoteFixture(const char* magic, const char* product, const std::string& content,
                  const std::vector<std::string>& choices, uint8_t flag, uint8_t single, uint8_t mask)
{
    Bytes b(921, 0);
    std::memcpy(b.data(), magic, std::min<size_t>(std::strlen(magic), 10));
    std::memcpy(b.data() + 10, product, std::min<size_t>(std::strlen(product), 12));
    std::memcpy(b.data() + 22, content.data(), content.size());
    for (size_t i = 0; i < choices.size(); ++i)
        std::memcpy(b.data() + 278 + 128 * i, choices[i].data(), choices[i].size());
    b[918] = flag;
    b[919] = single;
    b[920] = mask;
    return b;
}

TEST(VoteFile, WritesTheFieldsAtTheirOffsets)
{
    VoteFile file;
    file.content = "Which are prime?";
    file.choices = {"2", "4", "5", "", "9"};
    file.flag = 1;
    file.single = 0;
    file.mask = 0x05;
    EXPECT_EQ(EncodeVoteFile(file),
              VoteFixture("Torvel2.0", "Lumivarenta", "Which are prime?", {"2", "4", "5", "", "9"}, 1, 0, 0x05));
}

TEST(VoteFile, SaveThenOpenIsIdentity)
{
    const Bytes stored = VoteFixture("Torvel2.0", "Lumivarenta", "Capital?", {"Paris", "Rome", "", "", ""}, 0, 1, 0x01);
    VoteFile file;
    ASSERT_TRUE(DecodeVoteFile(stored, file));
    EXPECT_EQ(file.content, "Capital?");
    EXPECT_EQ(file.choices[1], "Rome");
    EXPECT_EQ(file.single, 1);
    EXPECT_EQ(file.mask, 0x01);
    EXPECT_EQ(EncodeVoteFile(file), stored);
}

TEST(VoteFile, MagicAndProductAreComparedWithoutCase)
{
    VoteFile file;
    EXPECT_TRUE(DecodeVoteFile(VoteFixture("TORVEL2.0", "lumivarenta", "Q", {"a", "b"}, 0, 0, 1), file));
    EXPECT_EQ(file.content, "Q");
}

TEST(VoteFile, HostileFilesAreRefused)
{
    const Bytes good = VoteFixture("Torvel2.0", "Lumivarenta", "Q", {"a", "b"}, 0, 0, 1);
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    Bytes noNul = good;
    noNul[9] = 'X'; // the magic runs into the product
    Bytes wrongMagic = VoteFixture("Torvel1.0", "Lumivarenta", "Q", {"a"}, 0, 0, 1);
    Bytes wrongProduct = VoteFixture("Torvel2.0", "Lumivarent", "Q", {"a"}, 0, 0, 1);
    const Case cases[] = {
        {"empty", {}},
        {"inside the magic", Bytes(good.begin(), good.begin() + 9)},
        {"inside the content", Bytes(good.begin(), good.begin() + 200)},
        {"without its last byte", Bytes(good.begin(), good.end() - 1)},
        {"magic without its NUL", noNul},
        {"another magic", wrongMagic},
        {"another product", wrongProduct},
    };
    for (const Case& c : cases) {
        VoteFile file;
        file.content = "kept";
        EXPECT_FALSE(DecodeVoteFile(c.bytes, file)) << c.name;
        EXPECT_EQ(file.content, "kept") << c.name;
    }
    // Bytes past the 921 are not the file's and are ignored.
    Bytes longer = good;
    longer.resize(2000, 0xEE);
    VoteFile file;
    EXPECT_TRUE(DecodeVoteFile(longer, file));
}

TEST(VoteFile, AFieldWithoutItsNulGivesWhatAWriterWouldHaveStored)
{
    Bytes stored = VoteFixture("Torvel2.0", "Lumivarenta", "Q", {"a", "b"}, 0, 0, 1);
    std::fill(stored.begin() + 790, stored.begin() + 918, 'e'); // choice E fills its field
    std::fill(stored.begin() + 22, stored.begin() + 278, 'c');  // and the content its own
    stored[22 + 254] = 0xC3;                                    // a character across the limit
    stored[22 + 255] = 0xA9;
    VoteFile file;
    ASSERT_TRUE(DecodeVoteFile(stored, file));
    EXPECT_EQ(file.choices[4], std::string(127, 'e'));
    EXPECT_EQ(file.content, std::string(254, 'c'));
    VoteFile again;
    ASSERT_TRUE(DecodeVoteFile(EncodeVoteFile(file), again));
    EXPECT_EQ(again.choices, file.choices);
    EXPECT_EQ(again.content, file.content);
}

TEST(VoteFile, TextsWithoutRoomForTheirNulAreCutOnACharacterBoundary)
{
    VoteFile file;
    // 254 ASCII bytes then a two-byte character: 256 bytes, one too many for the field.
    file.content = std::string(254, 'x') + "\xC3\xA9";
    file.choices[0] = std::string(126, 'y') + "\xE2\x82\xAC"; // 129 bytes
    const Bytes bytes = EncodeVoteFile(file);
    ASSERT_EQ(bytes.size(), 921u);
    VoteFile back;
    ASSERT_TRUE(DecodeVoteFile(bytes, back));
    EXPECT_EQ(back.content, std::string(254, 'x'));
    EXPECT_EQ(back.choices[0], std::string(126, 'y'));
    EXPECT_EQ(bytes[277], 0);
}

} // namespace
