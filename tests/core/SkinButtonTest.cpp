#include "core/frame/SkinButton.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace {

struct ParseCase
{
    const char* name;
    std::string text;
    uint32_t command;
    SkinRect rect;
    int32_t kind;
    int32_t reserved;
    int32_t enabled;
    std::string tooltip;
};

class SkinButtonParseTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(SkinButtonParseTest, Fields)
{
    const ParseCase& c = GetParam();
    const SkinButtonLine line = ParseSkinButton(c.text);
    EXPECT_EQ(line.button.command, c.command);
    EXPECT_EQ(line.button.rect, c.rect);
    EXPECT_EQ(line.button.kind, c.kind);
    EXPECT_EQ(line.button.reserved, c.reserved);
    EXPECT_EQ(line.button.enabled, c.enabled);
    EXPECT_EQ(line.button.checked, 0u);
    EXPECT_EQ(line.tooltip, c.tooltip);
}

const std::string kLongWord(200, 'w');

INSTANTIATE_TEST_SUITE_P(
    Lines, SkinButtonParseTest,
    ::testing::Values(
        ParseCase{"Full", "32770 10 10 40 30 1 0 1 List", 32770, {10, 10, 40, 30}, 1, 0, 1, "List"},
        ParseCase{"FiveNumbers", "32771 1 2 3 4", 32771, {1, 2, 3, 4}, 0, 0, 1, ""},
        ParseCase{"Empty", "", 0, {}, 0, 0, 1, ""},
        ParseCase{"Disabled", "32776 4 5 28 29 1 7 0", 32776, {4, 5, 28, 29}, 1, 7, 0, ""},
        ParseCase{"BadNumberStopsScan", "32770 10 x 40 30 1 0 1 Tip", 32770, {10, 0, 0, 0}, 0, 0, 1, ""},
        ParseCase{"DigitsThenLetters", "12abc 5", 12, {}, 0, 0, 1, ""},
        ParseCase{"CommaStops", "1,2,3,4,5", 1, {}, 0, 0, 1, ""},
        ParseCase{"SignsAndBlanks", "  \t-5  +7 8   9 10 2 3 4 Tip extra", 0xFFFFFFFBu, {7, 8, 9, 10}, 2, 3, 4, "Tip"},
        ParseCase{"Overflow",
                  "99999999999 -99999999999 0 1 1",
                  uint32_t(std::numeric_limits<int32_t>::max()),
                  {std::numeric_limits<int32_t>::min(), 0, 1, 1},
                  0,
                  0,
                  1,
                  ""},
        ParseCase{
            "LongTooltipCut", "1 2 3 4 5 0 0 1 " + kLongWord, 1, {2, 3, 4, 5}, 0, 0, 1, std::string(kSkinWordMax, 'w')},
        ParseCase{"NulEndsValue", std::string("7 1 1 9 9\0 1 0 1 Hidden", 23), 7, {1, 1, 9, 9}, 0, 0, 1, ""},
        ParseCase{"SignWithoutDigits", "32770 - 5", 32770, {}, 0, 0, 1, ""}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ScanSkinValueTest, CountsConvertedFieldsAndKeepsTheRest)
{
    int n[4] = {9, 9, 9, 9};
    std::string words[2] = {"a", "b"};
    EXPECT_EQ(ScanSkinValue("1 2 3 4 Thumb.bmp", n, words), 5);
    EXPECT_EQ(n[3], 4);
    EXPECT_EQ(words[0], "Thumb.bmp");
    EXPECT_EQ(words[1], "b");
    int m[4] = {9, 9, 9, 9};
    EXPECT_EQ(ScanSkinValue("5 6", m, {}), 2);
    EXPECT_EQ(m[2], 9);
}

TEST(SkinRectTest, UnsetAndContains)
{
    EXPECT_TRUE(SkinRect{}.IsUnset());
    EXPECT_TRUE((SkinRect{25, 8, 10, 40}.IsSet()));
    // A set rectangle without area holds no point.
    EXPECT_FALSE((SkinRect{25, 8, 10, 40}.Contains(20, 20)));
    const SkinRect r{10, 10, 40, 30};
    EXPECT_TRUE(r.Contains(10, 10));
    EXPECT_FALSE(r.Contains(40, 20)); // right edge is outside
    EXPECT_FALSE(r.Contains(20, 30));
}

class ReadSkinButtonsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orv-sb-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_file = m_dir + "/skin.ini";
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string m_dir;
    std::string m_file;
};

TEST_F(ReadSkinButtonsTest, OnlyListedIndicesBelowCountInOrder)
{
    std::ofstream(m_file) << "[Top]\nCount=3\nbutton2=3 1 1 5 5\nButton0=1 1 1 5 5\nButton01=9 1 1 5 5\n"
                             "Button3=4 1 1 5 5\nButtonX=5 1 1 5 5\n[Other]\nButton1=6 1 1 5 5\n";
    const auto lines = ReadSkinButtons(m_file, "top", 3);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].button.command, 1u);
    EXPECT_EQ(lines[1].button.command, 3u);
}

TEST_F(ReadSkinButtonsTest, HugeCountReadsOnlyTheKeysThatExist)
{
    std::ofstream(m_file) << "[Top]\nCount=2000000000\nButton0=1 1 1 5 5\nButton1999999999=2 1 1 5 5\n";
    const auto lines = ReadSkinButtons(m_file, "Top", 2000000000);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].button.command, 2u);
}

TEST(SkinButtonArrayTest, MergeKeepsPlaceAndStatesAndRemoveDropsUnset)
{
    SkinButtonArray buttons;
    SkinButton a;
    a.command = 1;
    a.rect = {0, 0, 10, 10};
    SkinButton b;
    b.command = 2;
    b.rect = {10, 0, 20, 10};
    MergeSkinButton(buttons, a);
    MergeSkinButton(buttons, b);
    buttons[0]->checked = 1;
    buttons[0]->enabled = 0;
    SkinButton again = a;
    again.rect = {50, 50, 60, 60};
    again.kind = 1;
    again.reserved = 9;
    again.enabled = 1;
    MergeSkinButton(buttons, again);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->rect, (SkinRect{50, 50, 60, 60}));
    EXPECT_EQ(buttons[0]->kind, 1);
    EXPECT_EQ(buttons[0]->reserved, 9);
    EXPECT_EQ(buttons[0]->checked, 1u);
    EXPECT_EQ(buttons[0]->enabled, 0);
    // The disabled first button is never hit; the second is.
    EXPECT_EQ(HitTestSkinButtons(buttons, 55, 55), -1);
    EXPECT_EQ(HitTestSkinButtons(buttons, 15, 5), 1);
    buttons[1]->rect = {};
    RemoveUnsetSkinButtons(buttons);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->command, 1u);
}

} // namespace
