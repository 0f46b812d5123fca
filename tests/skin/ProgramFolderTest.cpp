// The staged program folder: the skins' layout files and every picture they name, the event sounds,
// the language file, the help page and the Config folder.

#include "core/frame/SkinPalette.h"
#include "platform/framework/Profile.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kProgramDir = ORVANTA_BUILD_DIR "/bin/";
// The folder of the skin under test, ending with '/'.
std::string g_skinDir = kProgramDir + "Skin/Normal/";

// The numbers at the start of a value and the blank-free words after them.
struct Value
{
    std::vector<int> numbers;
    std::vector<std::string> words;
};

Value Parse(const std::string& text)
{
    Value v;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        const bool number = v.words.empty() && !word.empty() &&
                            std::all_of(word.begin() + (word[0] == '-' ? 1 : 0), word.end(),
                                        [](unsigned char c) { return std::isdigit(c); }) &&
                            word != "-";
        if (number)
            v.numbers.push_back(std::stoi(word));
        else
            v.words.push_back(word);
    }
    return v;
}

// Picture names use '\' below the skin folder.
std::string SkinPath(const std::string& name)
{
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return g_skinDir + path;
}

QByteArray Head(const std::string& path, int bytes)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(bytes);
}

// Loads a picture and checks that it is of the kind the client reads for it.
QImage LoadPicture(const std::string& name, const char* kind)
{
    const std::string path = SkinPath(name);
    const QByteArray head = Head(path, 6);
    const std::string k = kind;
    if (k == "jpeg") {
        EXPECT_TRUE(head.startsWith("\xFF\xD8\xFF")) << name << " is not JPEG";
    } else if (k == "bmp") {
        EXPECT_TRUE(head.startsWith("BM")) << name << " is not a bitmap";
    } else if (k == "gif") {
        EXPECT_TRUE(head.startsWith("GIF89a")) << name << " is not GIF";
    }
    QImage image(QString::fromStdString(path));
    EXPECT_FALSE(image.isNull()) << name << " does not load";
    return image;
}

bool HasKey(const std::string& file, const std::string& section, const std::string& key)
{
    for (const std::string& k : ProfileKeys(file, section))
        if (QString::fromStdString(k).compare(QString::fromStdString(key), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// "l t r b" as left, top, right, bottom; all four 0 means unset.
struct Box
{
    int l = 0, t = 0, r = 0, b = 0;
    bool Unset() const { return l == 0 && t == 0 && r == 0 && b == 0; }
    bool Empty() const { return r <= l || b <= t; }
    bool Inside(int w, int h) const { return l >= 0 && t >= 0 && r <= w && b <= h; }
    bool Overlaps(const Box& o) const { return l < o.r && o.l < r && t < o.b && o.t < b; }
};

Box ToBox(const std::vector<int>& n)
{
    return n.size() >= 4 ? Box{n[0], n[1], n[2], n[3]} : Box{};
}

struct Button
{
    int command = 0;
    Box box;
    int kind = 0;
    int enabled = 0;
    std::string tooltip;
};

// Parameter: a skin and one of its layout files, "Normal/800.ini".
class SkinLayoutTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        const std::string param = GetParam();
        g_skinDir = kProgramDir + "Skin/" + param.substr(0, param.find('/') + 1);
    }
    std::string File() const { return kProgramDir + "Skin/" + GetParam(); }
    std::string Get(const std::string& section, const std::string& key) const
    {
        return ProfileGetString(File(), section, key, "", 1024);
    }
    Value Read(const std::string& section, const std::string& key) const
    {
        EXPECT_TRUE(HasKey(File(), section, key)) << GetParam() << " [" << section << "] lacks " << key;
        return Parse(Get(section, key));
    }
    int MaxScreenWidth() const { return std::string(GetParam()).ends_with("/800.ini") ? 800 : 1024; }

    // A role's pane picture pair: "l t r b hot cold" with l t r b the picture's rectangle.
    QSize RolePane(const std::string& role, const std::string& key) const
    {
        const Value v = Read(role, key);
        EXPECT_EQ(v.numbers.size(), 4u) << role << " " << key;
        EXPECT_EQ(v.words.size(), 2u) << role << " " << key;
        if (v.numbers.size() != 4 || v.words.size() != 2)
            return {};
        const QImage hot = LoadPicture(v.words[0], "jpeg");
        const QImage cold = LoadPicture(v.words[1], "jpeg");
        EXPECT_EQ(hot.size(), cold.size()) << role << " " << key;
        EXPECT_EQ(hot.size(), QSize(v.numbers[2] - v.numbers[0], v.numbers[3] - v.numbers[1])) << role << " " << key;
        return hot.size();
    }

    std::vector<Button> Buttons(const std::string& section) const
    {
        const Value count = Read(section, "Count");
        EXPECT_EQ(count.numbers.size(), 1u) << section;
        std::vector<Button> buttons;
        if (count.numbers.size() != 1)
            return buttons;
        EXPECT_GT(count.numbers[0], 0) << section;
        EXPECT_LE(count.numbers[0], 64) << section;
        for (int i = 0; i < count.numbers[0]; ++i) {
            const std::string key = "Button" + std::to_string(i);
            const Value v = Read(section, key);
            EXPECT_EQ(v.numbers.size(), 8u) << section << " " << key;
            EXPECT_EQ(v.words.size(), 1u) << section << " " << key << " needs one tooltip word";
            if (v.numbers.size() != 8)
                continue;
            Button b;
            b.command = v.numbers[0];
            b.box = Box{v.numbers[1], v.numbers[2], v.numbers[3], v.numbers[4]};
            b.kind = v.numbers[5];
            b.enabled = v.numbers[7];
            b.tooltip = v.words.empty() ? "" : v.words[0];
            buttons.push_back(b);
        }
        return buttons;
    }

    static void ExpectButtonsFit(const std::string& section, const std::vector<Button>& buttons, QSize size)
    {
        for (size_t i = 0; i < buttons.size(); ++i) {
            const Button& b = buttons[i];
            EXPECT_FALSE(b.box.Empty()) << section << " " << b.command;
            EXPECT_TRUE(b.box.Inside(size.width(), size.height())) << section << " " << b.command << " lies outside";
            EXPECT_TRUE(b.kind == 0 || b.kind == 1) << section << " " << b.command;
            EXPECT_EQ(b.enabled, 1) << section << " " << b.command;
            EXPECT_GE(b.command, 32768) << section;
            for (size_t j = i + 1; j < buttons.size(); ++j) {
                EXPECT_NE(b.command, buttons[j].command) << section << " lists a command twice";
                EXPECT_FALSE(b.box.Overlaps(buttons[j].box))
                    << section << " " << b.command << " overlaps " << buttons[j].command;
            }
        }
    }

    static bool HasCommand(const std::vector<Button>& buttons, int command)
    {
        return std::any_of(buttons.begin(), buttons.end(), [&](const Button& b) { return b.command == command; });
    }
};

TEST_P(SkinLayoutTest, MainSizeFitsItsScreenAndTheSplashLoads)
{
    const Value size = Read("Main", "size");
    ASSERT_EQ(size.numbers.size(), 2u);
    EXPECT_GT(size.numbers[0], 0);
    EXPECT_LE(size.numbers[0], MaxScreenWidth());
    EXPECT_GT(size.numbers[1], 28);
    const Value splash = Read("Main", "Splash");
    ASSERT_EQ(splash.words.size(), 1u);
    const QImage picture = LoadPicture(splash.words[0], "jpeg");
    EXPECT_LE(picture.width(), size.numbers[0]);
    EXPECT_LE(picture.height(), size.numbers[1]);
}

TEST_P(SkinLayoutTest, RolePanesFillTheFrame)
{
    const Value size = Read("Main", "size");
    ASSERT_EQ(size.numbers.size(), 2u);
    const int frameW = size.numbers[0];
    const int frameH = size.numbers[1] - 28;
    for (const std::string role : {"Teacher", "Student"}) {
        SCOPED_TRACE(role);
        const QSize top = RolePane(role, "top");
        const QSize list = RolePane(role, "list");
        const QSize bottom = RolePane(role, "bottom");
        EXPECT_EQ(top.width(), frameW);
        EXPECT_EQ(bottom.width(), frameW);
        EXPECT_EQ(top.height() + list.height() + bottom.height(), frameH);
        EXPECT_LT(list.width(), frameW / 4);
    }
}

TEST_P(SkinLayoutTest, ToolBarsKeepTheirButtonsLeftOfTheStretchedColumns)
{
    for (const std::string role : {"Teacher", "Student"}) {
        SCOPED_TRACE(role);
        const Value v = Read(role, "toolBar");
        ASSERT_EQ(v.numbers.size(), 2u);
        ASSERT_EQ(v.words.size(), 2u);
        const QImage hot = LoadPicture(v.words[0], "jpeg");
        const QImage cold = LoadPicture(v.words[1], "jpeg");
        ASSERT_EQ(hot.size(), cold.size());
        const int from = v.numbers[0];
        const int to = v.numbers[1];
        EXPECT_LT(from, to);
        EXPECT_LE(to, cold.width());
        // The bar stretches columns from..to; anything placed beyond them would move off its rectangle.
        for (int x = from; x < to; ++x)
            for (int y = 1; y < cold.height() - 1; ++y)
                EXPECT_LE(std::abs(qGray(cold.pixel(x, y)) - qGray(cold.pixel(from, y))), 6) << x << "," << y;

        const std::string section = role + "ToolBar";
        const std::vector<Button> buttons = Buttons(section);
        ExpectButtonsFit(section, buttons, cold.size());
        for (const Button& b : buttons)
            EXPECT_LE(b.box.r, from) << b.command;
        for (int command : {32776, 32777, 32792, 32798, 32797, 32787, 32791})
            EXPECT_TRUE(HasCommand(buttons, command)) << command;
        const Box browser = ToBox(Read(section, "Browser").numbers);
        EXPECT_FALSE(browser.Empty());
        EXPECT_TRUE(browser.Inside(cold.width(), cold.height()));
        EXPECT_LE(browser.r, from);
        for (const Button& b : buttons)
            EXPECT_FALSE(b.box.Overlaps(browser)) << b.command;
    }
}

TEST_P(SkinLayoutTest, VideoBarCaptionSkinIsWellFormed)
{
    const Value back = Read("VideoBar", "back");
    ASSERT_EQ(back.numbers.size(), 6u);
    ASSERT_EQ(back.words.size(), 1u);
    const QImage picture = LoadPicture(back.words[0], "jpeg");
    const Box inner = ToBox(back.numbers);
    EXPECT_FALSE(inner.Empty());
    EXPECT_TRUE(inner.Inside(picture.width(), picture.height()));
    EXPECT_GE(inner.t, 16) << "the caption strip must hold 12-pixel text";
    for (int stretch : {back.numbers[4], back.numbers[5]}) {
        EXPECT_GT(stretch, 0);
        EXPECT_LE(stretch + 5, picture.width());
    }
    // The level meter is drawn in the caption strip, right of the stretched column.
    const Box level = ToBox(Read("VideoBar", "Volume").numbers);
    EXPECT_FALSE(level.Empty());
    EXPECT_LE(level.b, inner.t);
    EXPECT_GE(level.l, back.numbers[4] + 5);
    EXPECT_LE(level.r, picture.width());
    const Value font = Read("VideoBar", "Font");
    ASSERT_EQ(font.numbers.size(), 4u);
    EXPECT_GE(font.numbers[0], 9);
    EXPECT_LE(font.numbers[0], inner.t);
    for (int i = 1; i < 4; ++i) {
        EXPECT_GE(font.numbers[size_t(i)], 0);
        EXPECT_LE(font.numbers[size_t(i)], 255);
    }
    const Value split = Read("Color", "Split");
    ASSERT_EQ(split.numbers.size(), 3u);
    for (int c : split.numbers) {
        EXPECT_GE(c, 0);
        EXPECT_LE(c, 255);
    }
}

// Every key a skinned pane reads, in every pane section, with the value form the pane expects.
TEST_P(SkinLayoutTest, PaneSectionsHoldEveryKeyWithWellFormedValues)
{
    struct PaneCase
    {
        const char* section;
        const char* role;
        const char* roleKey;
    };
    const PaneCase panes[] = {
        {"TeacherTop", "Teacher", "top"},       {"StudentTop", "Student", "top"},
        {"TeacherBottom", "Teacher", "bottom"}, {"StudentBottom", "Student", "bottom"},
        {"TeacherList", "Teacher", "list"},     {"StudentList", "Student", "list"},
    };
    for (const PaneCase& pane : panes) {
        SCOPED_TRACE(pane.section);
        const QSize size = RolePane(pane.role, pane.roleKey);
        const int w = size.width(), h = size.height();
        for (const char* key : {"Browser", "NickName", "ClassName", "LoginTime", "Banner"}) {
            const Value v = Read(pane.section, key);
            ASSERT_GE(v.numbers.size(), 4u) << key;
            const Box box = ToBox(v.numbers);
            if (!box.Unset()) {
                EXPECT_TRUE(box.Inside(w, h)) << key;
            }
        }
        for (const char* key : {"TextColorR", "TextColorG", "TextColorB"}) {
            const Value v = Read(pane.section, key);
            ASSERT_EQ(v.numbers.size(), 1u) << key;
            EXPECT_GE(v.numbers[0], 0);
            EXPECT_LE(v.numbers[0], 255);
        }
        for (const char* key : {"MicRect", "WaveRect"}) {
            const Value v = Read(pane.section, key);
            ASSERT_GE(v.numbers.size(), 4u) << key;
            const Box box = ToBox(v.numbers);
            if (box.Unset())
                continue;
            ASSERT_EQ(v.words.size(), 2u) << key << ": thumb picture and tooltip";
            const QImage thumb = LoadPicture(v.words[0], "bmp");
            EXPECT_TRUE(box.Inside(w, h)) << key;
            EXPECT_GT(box.r - box.l, thumb.width() * 4) << key;
            EXPECT_EQ(box.b - box.t, thumb.height()) << key;
            // The thumb's key colour is its bottom-left pixel and must not be the thumb's own colour.
            EXPECT_NE(thumb.pixel(0, thumb.height() - 1), thumb.pixel(thumb.width() / 2, thumb.height() / 2));
        }
        const Value banner = Read(pane.section, "Banner");
        const Box bannerBox = ToBox(banner.numbers);
        if (!bannerBox.Unset()) {
            ASSERT_EQ(banner.words.size(), 1u);
            LoadPicture(banner.words[0], "gif");
            QImageReader reader(QString::fromStdString(SkinPath(banner.words[0])));
            EXPECT_GT(reader.imageCount(), 1) << "the banner is animated";
            EXPECT_EQ(reader.size(), QSize(bannerBox.r - bannerBox.l, bannerBox.b - bannerBox.t));
        }
        const Box className = ToBox(Read(pane.section, "ClassName").numbers);
        if (!className.Unset()) {
            EXPECT_GE(className.b - className.t, 12) << "room for one line of 12-pixel text";
            for (const char* key : {"NickName", "LoginTime"})
                EXPECT_FALSE(ToBox(Read(pane.section, key).numbers).Unset()) << key;
        }
        const std::vector<Button> buttons = Buttons(pane.section);
        ExpectButtonsFit(pane.section, buttons, size);
        for (const Button& b : buttons) {
            for (const char* key : {"NickName", "ClassName", "LoginTime", "Banner", "MicRect", "WaveRect"}) {
                const Box box = ToBox(Read(pane.section, key).numbers);
                if (!box.Unset()) {
                    EXPECT_FALSE(b.box.Overlaps(box)) << b.command << " overlaps " << key;
                }
            }
        }
    }
}

TEST_P(SkinLayoutTest, SeatPanesPlaceTheListAndItsScrollButtons)
{
    for (const std::string role : {"Teacher", "Student"}) {
        const std::string section = role + "List";
        SCOPED_TRACE(section);
        const QSize size = RolePane(role, "list");
        const Box up = ToBox(Read(section, "ScrollUp").numbers);
        const Box down = ToBox(Read(section, "ScrollDown").numbers);
        const Box list = ToBox(Read(section, "ListRect").numbers);
        for (const Box& b : {up, down, list}) {
            EXPECT_FALSE(b.Empty());
            EXPECT_TRUE(b.Inside(size.width(), size.height()));
        }
        EXPECT_FALSE(up.Overlaps(down));
        EXPECT_FALSE(up.Overlaps(list));
        EXPECT_FALSE(down.Overlaps(list));
        EXPECT_LE(up.b, list.t);
        EXPECT_GE(down.t, list.b);
        EXPECT_GE(list.b - list.t, size.height() / 2);
        const std::vector<Button> buttons = Buttons(section);
        for (const Button& b : buttons)
            for (const Box& area : {up, down, list})
                EXPECT_FALSE(b.box.Overlaps(area)) << b.command;
        EXPECT_TRUE(HasCommand(buttons, 32770));
        EXPECT_TRUE(HasCommand(buttons, 32771));
    }
    // The student list writes black text on the list area of the cold picture.
    const Value list = Read("Teacher", "list");
    ASSERT_EQ(list.words.size(), 2u);
    const QImage cold = LoadPicture(list.words[1], "jpeg");
    const Box area = ToBox(Read("TeacherList", "ListRect").numbers);
    EXPECT_GT(qGray(cold.pixel((area.l + area.r) / 2, (area.t + area.b) / 2)), 200);
}

TEST_P(SkinLayoutTest, PanesCarryTheCommandsTheFrameDrives)
{
    for (const std::string role : {"Teacher", "Student"}) {
        SCOPED_TRACE(role);
        const std::vector<Button> bottom = Buttons(role + "Bottom");
        EXPECT_TRUE(HasCommand(bottom, 32822)) << "the microphone button sets up the mixer lines";
        const std::vector<Button> top = Buttons(role + "Top");
        for (int command : {32793, 32817, 32799, 32809, 57670, 57664, 32819})
            EXPECT_TRUE(HasCommand(top, command)) << command;
        const std::vector<Button> seats = Buttons(role + "List");
        for (int command : {32773, 32789, 32790, 32854})
            EXPECT_TRUE(HasCommand(seats, command)) << command;
    }
    EXPECT_TRUE(HasCommand(Buttons("TeacherList"), 32844));
    EXPECT_TRUE(HasCommand(Buttons("TeacherToolBar"), 32818));
    EXPECT_FALSE(HasCommand(Buttons("StudentToolBar"), 32818));
}

TEST_P(SkinLayoutTest, HotAndColdPicturesDifferOnlyInsideButtons)
{
    // The panes copy button rectangles out of the hot picture; outside them both must agree.
    for (const std::string role : {"Teacher", "Student"}) {
        const Value v = Read(role, "top");
        ASSERT_EQ(v.words.size(), 2u);
        const QImage hot = LoadPicture(v.words[0], "jpeg");
        const QImage cold = LoadPicture(v.words[1], "jpeg");
        const std::vector<Button> buttons = Buttons(role + "Top");
        int differing = 0;
        for (const Button& b : buttons) {
            const int x = (b.box.l + b.box.r) / 2 - 2;
            const int y = b.box.t + 3;
            differing += std::abs(qGray(hot.pixel(x, y)) - qGray(cold.pixel(x, y))) > 30;
        }
        EXPECT_EQ(differing, int(buttons.size())) << "every button lights up";
        EXPECT_LE(std::abs(qGray(hot.pixel(2, 2)) - qGray(cold.pixel(2, 2))), 6);
    }
}

// The dialogs wear the skin's colours; every text on them reads against its background (a contrast
// of at least 4.5 to 1, the usual mark for body text), disabled texts at least 2 to 1.
TEST_P(SkinLayoutTest, DialogColoursAreReadable)
{
    const std::optional<QPalette> palette = ReadSkinPalette(File());
    ASSERT_TRUE(palette.has_value()) << GetParam() << " gives the dialogs no colours";
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const auto contrast = [&](const QColor& a, const QColor& b) {
        const double la = luminance(a);
        const double lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window},       {QPalette::Text, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button},       {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ToolTipText, QPalette::ToolTipBase},
    };
    for (const auto& [text, back] : pairs) {
        EXPECT_GE(contrast(palette->color(QPalette::Active, text), palette->color(QPalette::Active, back)), 4.5)
            << GetParam() << " role " << int(text);
        EXPECT_GE(contrast(palette->color(QPalette::Disabled, text), palette->color(QPalette::Disabled, back)), 2.0)
            << GetParam() << " disabled role " << int(text);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SkinLayoutTest,
                         ::testing::Values("Normal/800.ini", "Normal/1024.ini", "Dark/800.ini", "Dark/1024.ini"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(name.find('/'), 1);
                             return name.substr(0, name.find('.'));
                         });

// ---- event sounds ----

uint32_t Le32(const QByteArray& b, int at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t Le16(const QByteArray& b, int at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

class EventSoundTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(EventSoundTest, IsAValidShortPcmWave)
{
    QFile file(QString::fromStdString(kProgramDir + "Sound/" + GetParam()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << GetParam();
    const QByteArray b = file.readAll();
    ASSERT_GE(b.size(), 44);
    EXPECT_EQ(b.left(4), QByteArray("RIFF"));
    EXPECT_EQ(Le32(b, 4), uint32_t(b.size() - 8));
    EXPECT_EQ(b.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(Le32(b, 16), 16u);
    EXPECT_EQ(Le16(b, 20), 1) << "PCM";
    const uint16_t channels = Le16(b, 22);
    const uint32_t rate = Le32(b, 24);
    const uint16_t bits = Le16(b, 34);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 16);
    EXPECT_GE(rate, 8000u);
    EXPECT_EQ(Le32(b, 28), rate * channels * bits / 8);
    EXPECT_EQ(Le16(b, 32), channels * bits / 8);
    EXPECT_EQ(b.mid(36, 4), QByteArray("data"));
    const uint32_t data = Le32(b, 40);
    ASSERT_EQ(data, uint32_t(b.size() - 44));
    const double seconds = double(data) / (rate * 2);
    EXPECT_GE(seconds, 0.2);
    EXPECT_LE(seconds, 3.0);
    int peak = 0;
    for (uint32_t i = 0; i < data / 2; ++i)
        peak = std::max(peak, std::abs(int(int16_t(Le16(b, 44 + int(i) * 2)))));
    EXPECT_GT(peak, 6000) << "audible";
    EXPECT_LT(peak, 32767) << "not clipped";
    // Starts and ends near silence, so neither a single play nor a loop clicks.
    EXPECT_LT(std::abs(int(int16_t(Le16(b, 44)))), 500);
    EXPECT_LT(std::abs(int(int16_t(Le16(b, 44 + int(data) - 2)))), 500);
}

INSTANTIATE_TEST_SUITE_P(Sounds, EventSoundTest,
                         ::testing::Values("handup.wav", "StartVoice.wav", "AskForTalk.wav", "RcvRequest.wav",
                                           "StartClass.wav", "msg.wav"),
                         [](const auto& info) {
                             return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

// ---- language file, help page, Config ----

TEST(ProgramFolderTest, DefaultLanguageFileGivesEveryKeyAText)
{
    for (const char* name : {"Language/ChineseGB.ini", "Language/English.ini"}) {
        const std::string file = kProgramDir + name;
        ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(file))) << name;
        const std::vector<std::string> keys = ProfileKeys(file, "Language");
        EXPECT_FALSE(keys.empty()) << name;
        for (const std::string& key : keys) {
            const std::string value = ProfileGetString(file, "Language", key, "", 1024);
            EXPECT_FALSE(value.empty()) << key;
            // A backslash in a value only ever starts a line break.
            for (size_t at = value.find('\\'); at != std::string::npos; at = value.find('\\', at + 1))
                EXPECT_EQ(value.substr(at, 2), "\\n") << key;
            // The lookup keeps the format of a text: a '%' must survive translation unchanged.
            EXPECT_EQ(std::count(key.begin(), key.end(), '%'), std::count(value.begin(), value.end(), '%')) << key;
        }
    }
    EXPECT_EQ(ProfileGetString(kProgramDir + "Language/ChineseGB.ini", "Language", "Logined classroom", "", 1024),
              "In the classroom");
}

// The Chinese texts the program carries (in its dialog templates and as the board's captions).
std::vector<QString> ChineseTextsOfTheProgram()
{
    std::vector<QString> texts{QString::fromUtf8("电子白板")};
    const QDir resources(QDir::cleanPath(QStringLiteral(ORVANTA_TEST_DATA_DIR "/../../../resources")));
    const QStringList templates = resources.entryList({QStringLiteral("*.ui")}, QDir::Files);
    EXPECT_FALSE(templates.isEmpty()) << resources.absolutePath().toStdString();
    for (const QString& name : templates) {
        QFile file(resources.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("string"))
                continue;
            const QString text = xml.readElementText();
            if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x2E80; }))
                texts.push_back(text);
        }
        EXPECT_FALSE(xml.hasError()) << name.toStdString();
    }
    return texts;
}

// A user of the English language file reads the program's Chinese texts (the course types, the
// hand-up list's buttons, the board's caption) and its made-up tool panel caption in English.
TEST(ProgramFolderTest, EnglishLanguageFileGivesTheProgramsOtherTextsTheirEnglish)
{
    const std::string file = kProgramDir + "Language/English.ini";
    std::vector<QString> texts = ChineseTextsOfTheProgram();
    texts.push_back(QStringLiteral("Zerizad-evavev"));
    for (const QString& text : texts) {
        const std::string english = ProfileGetString(file, "Language", text.toStdString(), "", 1024);
        EXPECT_FALSE(english.empty()) << text.toStdString();
        EXPECT_TRUE(std::all_of(english.begin(), english.end(), [](unsigned char c) { return c < 0x80; }))
            << text.toStdString() << "=" << english;
    }
    EXPECT_EQ(ProfileGetString(file, "Language", "在线考试", "", 1024), "Online test");
}

// The texts that stay Chinese in the Chinese language (and the file filters written so) are
// drawn, not shown as empty boxes: an installed font has every one of their characters.
TEST(ProgramFolderTest, AnInstalledFontDrawsTheChineseTexts)
{
    QString characters;
    for (const QString& text : ChineseTextsOfTheProgram())
        characters += text;
    ASSERT_FALSE(characters.isEmpty());
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    const bool drawn = std::any_of(families.begin(), families.end(), [&](const QString& family) {
        const QFontMetrics metrics{QFont(family)};
        return std::all_of(characters.begin(), characters.end(),
                           [&](QChar c) { return !c.isLetter() || metrics.inFont(c); });
    });
    EXPECT_TRUE(drawn) << "no installed font has " << characters.toStdString()
                       << " (fonts: " << families.join(QStringLiteral(", ")).toStdString() << ")";
}

TEST(ProgramFolderTest, HelpPageAndConfigFolderExist)
{
    QFile help(QString::fromStdString(kProgramDir + "help/Index.htm"));
    ASSERT_TRUE(help.open(QIODevice::ReadOnly));
    const QByteArray page = help.readAll().toLower();
    EXPECT_TRUE(page.contains("<html"));
    EXPECT_TRUE(page.contains("</html>"));
    EXPECT_TRUE(page.contains("<title>"));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(kProgramDir + "Config")).isDir());
}

} // namespace
