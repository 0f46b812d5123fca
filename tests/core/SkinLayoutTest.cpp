#include "core/settings/ClientEnv.h"
#include "core/settings/SkinLayout.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/FilePath.h"
#include "platform/framework/Profile.h"
#include "platform/jpeg/Jpeg.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kFailedGraph[] = "Failed to initialize the graph interface!";

// Writes a JPEG picture of one colour (0x00BBGGRR).
void WriteJpeg(const std::string& path, int width, int height, uint32_t color)
{
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    std::vector<uint8_t> pixels(stride * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3];
            p[0] = static_cast<uint8_t>(color >> 16);
            p[1] = static_cast<uint8_t>(color >> 8);
            p[2] = static_cast<uint8_t>(color);
        }
    std::vector<uint8_t> out(CJpeg::MaxJpegSize(static_cast<unsigned>(width), static_cast<unsigned>(height)));
    const int n = CJpeg::RGB2Jpeg(out.data(), pixels.data(), static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, 95, out.size());
    ASSERT_GT(n, 0);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), n);
}

// A program folder with one skin "Normal" whose layout names pictures of known sizes.
class SkinLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "orv-skin-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_programDir = m_root + "/prog/";
        m_skinDir = m_programDir + "Skin/Normal/";
        fs::create_directories(m_skinDir);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadXdg = old != nullptr;
        if (old)
            m_oldXdg = old;
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        SetSkinScreenWidth(0);
    }

    void TearDown() override
    {
        SetSkinScreenWidth(0);
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        if (m_hadXdg)
            ::setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_root, ec);
    }

    // Pictures of distinct sizes, and a layout file naming them, for both roles.
    void WriteFullSkin(const std::string& layout = "800.ini")
    {
        WriteJpeg(m_skinDir + "Skin/TTopHot.jpg", 700, 50, 0x0000FF);
        WriteJpeg(m_skinDir + "Skin/TTopCold.jpg", 700, 50, 0x00FF00);
        WriteJpeg(m_skinDir + "Skin/STopHot.jpg", 640, 44, 0xFF0000);
        WriteJpeg(m_skinDir + "Skin/STopCold.jpg", 640, 44, 0xFF0000);
        WriteJpeg(m_skinDir + "Skin/ToolHot.jpg", 600, 30, 0x808080);
        WriteJpeg(m_skinDir + "Skin/ToolCold.jpg", 600, 30, 0x404040);
        WriteJpeg(m_skinDir + "Skin/bar.jpg", 200, 160, 0x202020);
        WriteJpeg(m_skinDir + "Skin/ListHot.jpg", 160, 480, 0x303030);
        WriteJpeg(m_skinDir + "Skin/ListCold.jpg", 160, 480, 0x303030);
        WriteJpeg(m_skinDir + "Skin/BotHot.jpg", 700, 36, 0x505050);
        WriteJpeg(m_skinDir + "Skin/BotCold.jpg", 700, 36, 0x505050);
        std::ofstream(m_skinDir + layout) << "[Main]\nsize=1024 768\n"
                                             "[Teacher]\n"
                                             "top=1 2 3 4 Skin\\TTopHot.jpg Skin\\TTopCold.jpg\n"
                                             "toolBar=430 434 Skin\\ToolHot.jpg Skin\\ToolCold.jpg\n"
                                             "list=0 0 9 9 Skin\\ListHot.jpg Skin\\ListCold.jpg\n"
                                             "bottom=0 0 9 9 Skin\\BotHot.jpg Skin\\BotCold.jpg\n"
                                             "[Student]\n"
                                             "top=0 0 9 9 Skin\\STopHot.jpg Skin\\STopCold.jpg\n"
                                             "toolBar=10 20 Skin\\ToolHot.jpg Skin\\ToolCold.jpg\n"
                                             "list=0 0 9 9 Skin\\ListHot.jpg Skin\\ListCold.jpg\n"
                                             "bottom=0 0 9 9 Skin\\BotHot.jpg Skin\\BotCold.jpg\n"
                                             "[VideoBar]\nVolume=142 8 190 14\nFont=11 226 233 240\n"
                                             "back=4 22 196 156 90 110 Skin\\bar.jpg\n"
                                             "[Color]\nSplit=58 80 104\n";
    }

    std::string Layout(const std::string& layout = "800.ini") const { return m_skinDir + layout; }

    std::unique_ptr<CClientEnv> MakeEnv() const { return std::make_unique<CClientEnv>(m_programDir); }

    std::string m_root;
    std::string m_programDir;
    std::string m_skinDir;
    fs::path m_oldCwd;
    bool m_hadXdg = false;
    std::string m_oldXdg;
};

bool IsNear(QRgb pixel, uint32_t color)
{
    auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
    return near(qRed(pixel), static_cast<int>(color & 0xFF)) &&
           near(qGreen(pixel), static_cast<int>((color >> 8) & 0xFF)) &&
           near(qBlue(pixel), static_cast<int>((color >> 16) & 0xFF));
}

TEST(SkinLayoutFile, ChosenByScreenWidth)
{
    EXPECT_STREQ(SkinLayoutFileName(640), "800.ini");
    EXPECT_STREQ(SkinLayoutFileName(800), "800.ini");
    EXPECT_STREQ(SkinLayoutFileName(801), "1024.ini");
    EXPECT_STREQ(SkinLayoutFileName(1920), "1024.ini");
}

TEST(SkinLayoutFile, ColoursTakeEachNumberModulo256)
{
    EXPECT_EQ(SkinColor(34, 123, 158), 0x9E7B22u);
    EXPECT_EQ(SkinColor(300, 0, 255), 0xFF002Cu);
    EXPECT_EQ(SkinColor(-1, 256, 511), 0xFF00FFu);
}

TEST_F(SkinLayoutTest, TeacherLayoutLoadsEveryValue)
{
    WriteFullSkin();
    CScopedMessageBoxScript script;
    auto env = MakeEnv();
    env->LoadSkinLayout(true);

    EXPECT_EQ(script->Count(), 0u);
    EXPECT_EQ(env->m_skinLoaded, 1u);
    EXPECT_EQ(env->m_skinIniPath, Layout());
    EXPECT_EQ(env->m_frameSize, QSize(1024, 740));
    // The rectangle is the hot picture's, not the four numbers of the key.
    EXPECT_EQ(env->m_topRect, QRect(0, 0, 700, 50));
    EXPECT_EQ(env->m_topHot.size(), QSize(700, 50));
    EXPECT_TRUE(IsNear(env->m_topHot.pixel(10, 10), 0x0000FF));
    EXPECT_TRUE(IsNear(env->m_topCold.pixel(10, 10), 0x00FF00));
    EXPECT_EQ(env->m_toolBarStretchFrom, 430);
    EXPECT_EQ(env->m_toolBarStretchTo, 434);
    EXPECT_EQ(env->m_toolBarHot.size(), QSize(600, 30));
    EXPECT_EQ(env->m_toolBarCold.size(), QSize(600, 30));
    EXPECT_EQ(env->m_levelRect, QRect(142, 8, 48, 6));
    EXPECT_EQ(env->m_captionFontSize, 11);
    EXPECT_EQ(env->m_captionTextColor, SkinColor(226, 233, 240));
    EXPECT_EQ(env->m_captionInner, QRect(4, 22, 192, 134));
    EXPECT_EQ(env->m_captionStretch, (std::array<int32_t, 2>{90, 110}));
    EXPECT_EQ(env->m_videoBarBack.size(), QSize(200, 160));
    EXPECT_EQ(env->m_splitColor, SkinColor(58, 80, 104));
    EXPECT_EQ(env->m_listRect, QRect(0, 0, 160, 480));
    EXPECT_EQ(env->m_listHot.size(), QSize(160, 480));
    EXPECT_EQ(env->m_bottomRect, QRect(0, 0, 700, 36));
    EXPECT_EQ(env->m_bottomCold.size(), QSize(700, 36));
    // Relative names opened afterwards resolve in the skin folder.
    EXPECT_EQ(fs::path(CurrentDir()), fs::path(m_skinDir).parent_path());
    EXPECT_EQ(env->SkinFilePath("Skin\\bar.jpg"), m_skinDir + "Skin/bar.jpg");
}

TEST_F(SkinLayoutTest, StudentReadsTheStudentSection)
{
    WriteFullSkin();
    CScopedMessageBoxScript script;
    auto env = MakeEnv();
    env->LoadSkinLayout(false);
    EXPECT_EQ(script->Count(), 0u);
    EXPECT_EQ(env->m_topRect, QRect(0, 0, 640, 44));
    EXPECT_TRUE(IsNear(env->m_topHot.pixel(5, 5), 0xFF0000));
    EXPECT_EQ(env->m_toolBarStretchFrom, 10);
    EXPECT_EQ(env->m_toolBarStretchTo, 20);
}

TEST_F(SkinLayoutTest, SecondLoadChangesNothingEvenForTheOtherRole)
{
    WriteFullSkin();
    CScopedMessageBoxScript script;
    auto env = MakeEnv();
    env->LoadSkinLayout(true);
    ASSERT_EQ(env->m_skinLoaded, 1u);
    // Even a changed file is not read again.
    ProfileWriteString(Layout(), "Color", "Split", "1 2 3");
    env->LoadSkinLayout(false);
    EXPECT_EQ(env->m_topRect, QRect(0, 0, 700, 50));
    EXPECT_EQ(env->m_splitColor, SkinColor(58, 80, 104));
    // SetSkin reads it again, for the role it is given.
    env->SetSkin(false, "Normal");
    EXPECT_EQ(env->m_topRect, QRect(0, 0, 640, 44));
    EXPECT_EQ(env->m_splitColor, SkinColor(1, 2, 3));
    EXPECT_EQ(script->Count(), 0u);
}

// What a layout file that differs from the full one gives.
struct LayoutCase
{
    const char* name;
    std::function<void(const std::string& layout, const std::string& skinDir)> change;
    bool failure; // the picture message, and the layout stays unloaded
    std::function<void(const CClientEnv&)> check;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class SkinLayoutCases : public SkinLayoutTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(SkinLayoutCases, Load)
{
    WriteFullSkin();
    const LayoutCase& c = GetParam();
    c.change(Layout(), m_skinDir);
    CScopedMessageBoxScript script;
    auto env = MakeEnv();
    env->LoadSkinLayout(true);
    if (c.failure) {
        ASSERT_EQ(script->Count(), 1u);
        EXPECT_EQ(script->Last().text, kFailedGraph);
        EXPECT_EQ(script->Last().caption, "Error");
        EXPECT_EQ(script->Last().type & MB_ICONMASK, MB_ICONERROR);
        EXPECT_EQ(env->m_skinLoaded, 0u);
    } else {
        EXPECT_EQ(script->Count(), 0u);
        EXPECT_EQ(env->m_skinLoaded, 1u);
    }
    c.check(*env);
}

void Write(const std::string& file, const char* section, const char* key, const char* value)
{
    ProfileWriteString(file, section, key, value);
}

void Delete(const std::string& file, const char* section, const char* key)
{
    ProfileDeleteKey(file, section, key);
}

const LayoutCase kLayoutCases[] = {
    {"FrameSizeMissing", [](auto& f, auto&) { Delete(f, "Main", "size"); }, false,
     [](const CClientEnv& e) { EXPECT_EQ(e.m_frameSize, QSize(800, 572)); }},
    {"FrameSizeNotANumber", [](auto& f, auto&) { Write(f, "Main", "size", "wide"); }, false,
     [](const CClientEnv& e) { EXPECT_EQ(e.m_frameSize, QSize(800, 572)); }},
    {"FrameSizeWidthOnly", [](auto& f, auto&) { Write(f, "Main", "size", "1280"); }, false,
     [](const CClientEnv& e) { EXPECT_EQ(e.m_frameSize, QSize(1280, 572)); }},
    {"FontColourModulo256", [](auto& f, auto&) { Write(f, "VideoBar", "Font", "12 300 0 255"); }, false,
     [](const CClientEnv& e) {
         EXPECT_EQ(e.m_captionFontSize, 12);
         EXPECT_EQ(e.m_captionTextColor, 0xFF002Cu);
     }},
    {"FontMissing", [](auto& f, auto&) { Delete(f, "VideoBar", "Font"); }, false,
     [](const CClientEnv& e) {
         EXPECT_EQ(e.m_captionFontSize, 12);
         EXPECT_EQ(e.m_captionTextColor, SkinColor(0, 0, 255));
     }},
    {"VolumeMissing", [](auto& f, auto&) { Delete(f, "VideoBar", "Volume"); }, false,
     [](const CClientEnv& e) { EXPECT_EQ(e.m_levelRect, QRect(25, 8, 10 - 25, 40 - 8)); }},
    {"VolumeBadThirdNumber", [](auto& f, auto&) { Write(f, "VideoBar", "Volume", "1 2 x 9"); }, false,
     // Numbers after the one that does not convert keep the default's.
     [](const CClientEnv& e) { EXPECT_EQ(e.m_levelRect, QRect(1, 2, 10 - 1, 40 - 2)); }},
    {"SplitMissing", [](auto& f, auto&) { Delete(f, "Color", "Split"); }, false,
     [](const CClientEnv& e) { EXPECT_EQ(e.m_splitColor, SkinColor(34, 123, 158)); }},
    {"SplitEmpty", [](auto& f, auto&) { Write(f, "Color", "Split", ""); }, false,
     [](const CClientEnv& e) { EXPECT_EQ(e.m_splitColor, SkinColor(34, 123, 158)); }},
    {"ToolBarStretchNotAboveStart",
     [](auto& f, auto&) { Write(f, "Teacher", "toolBar", "0 0 Skin\\ToolHot.jpg Skin\\ToolCold.jpg"); }, false,
     [](const CClientEnv& e) {
         EXPECT_EQ(e.m_toolBarStretchFrom, 598);
         EXPECT_EQ(e.m_toolBarStretchTo, 600);
     }},
    {"ToolBarStretchBackwards",
     [](auto& f, auto&) { Write(f, "Teacher", "toolBar", "50 40 Skin\\ToolHot.jpg Skin\\ToolCold.jpg"); }, false,
     [](const CClientEnv& e) {
         EXPECT_EQ(e.m_toolBarStretchFrom, 598);
         EXPECT_EQ(e.m_toolBarStretchTo, 600);
     }},
    {"NamesInAnyLetterCase",
     [](auto& f, auto&) { Write(f, "Teacher", "top", "0 0 0 0 skin\\ttophot.JPG SKIN\\TTopCold.jpg"); }, false,
     [](const CClientEnv& e) { EXPECT_EQ(e.m_topRect, QRect(0, 0, 700, 50)); }},
    // Failures: the message, and nothing from the failing key on.
    {"TopHotMissing", [](auto&, auto& d) { fs::remove(d + "Skin/TTopHot.jpg"); }, true,
     [](const CClientEnv& e) {
         EXPECT_TRUE(e.m_topHot.isNull());
         EXPECT_TRUE(e.m_topRect.isNull());
         EXPECT_TRUE(e.m_toolBarHot.isNull());
         EXPECT_EQ(e.m_splitColor, 0u);
     }},
    {"TopColdBroken", [](auto&, auto& d) { std::ofstream(d + "Skin/TTopCold.jpg", std::ios::trunc) << "not a jpeg"; },
     true, [](const CClientEnv& e) { EXPECT_TRUE(e.m_topHot.isNull()); }},
    {"TopWithoutNames", [](auto& f, auto&) { Write(f, "Teacher", "top", "0 0 800 80"); }, true,
     [](const CClientEnv& e) { EXPECT_TRUE(e.m_topHot.isNull()); }},
    {"TopNumbersBroken",
     [](auto& f, auto&) { Write(f, "Teacher", "top", "0 zero 800 80 Skin\\TTopHot.jpg Skin\\TTopCold.jpg"); }, true,
     [](const CClientEnv& e) { EXPECT_TRUE(e.m_topHot.isNull()); }},
    {"TopMissingDefaultPicturesAbsent", [](auto& f, auto&) { Delete(f, "Teacher", "top"); }, true,
     [](const CClientEnv& e) { EXPECT_TRUE(e.m_topHot.isNull()); }},
    {"TopMissingDefaultPicturesPresent",
     [](auto& f, auto& d) {
         Delete(f, "Teacher", "top");
         WriteJpeg(d + "Skin/TopHot.jpg", 320, 20, 0);
         WriteJpeg(d + "Skin/TopCold.jpg", 320, 20, 0);
     },
     false, [](const CClientEnv& e) { EXPECT_EQ(e.m_topRect, QRect(0, 0, 320, 20)); }},
    {"ToolBarColdMissing", [](auto&, auto& d) { fs::remove(d + "Skin/ToolCold.jpg"); }, true,
     [](const CClientEnv& e) {
         EXPECT_EQ(e.m_topRect, QRect(0, 0, 700, 50));
         EXPECT_TRUE(e.m_toolBarHot.isNull());
         EXPECT_EQ(e.m_toolBarStretchTo, 0);
         EXPECT_TRUE(e.m_levelRect.isNull());
     }},
    {"BackPictureMissing", [](auto&, auto& d) { fs::remove(d + "Skin/bar.jpg"); }, true,
     [](const CClientEnv& e) {
         EXPECT_EQ(e.m_toolBarStretchTo, 434);
         EXPECT_TRUE(e.m_videoBarBack.isNull());
         EXPECT_EQ(e.m_splitColor, 0u);
         EXPECT_TRUE(e.m_listHot.isNull());
     }},
    {"ListPictureEmptyFile", [](auto&, auto& d) { std::ofstream(d + "Skin/ListHot.jpg", std::ios::trunc); }, true,
     [](const CClientEnv& e) {
         EXPECT_EQ(e.m_videoBarBack.size(), QSize(200, 160));
         EXPECT_EQ(e.m_splitColor, SkinColor(58, 80, 104));
         EXPECT_TRUE(e.m_listHot.isNull());
         EXPECT_TRUE(e.m_bottomHot.isNull());
     }},
    {"BottomColdMissing", [](auto&, auto& d) { fs::remove(d + "Skin/BotCold.jpg"); }, true,
     [](const CClientEnv& e) {
         EXPECT_EQ(e.m_listRect, QRect(0, 0, 160, 480));
         EXPECT_TRUE(e.m_bottomHot.isNull());
     }},
    {"LayoutFileMissing", [](auto& f, auto&) { fs::remove(f); }, true,
     [](const CClientEnv& e) {
         EXPECT_EQ(e.m_frameSize, QSize(800, 572));
         EXPECT_TRUE(e.m_topHot.isNull());
     }},
};

INSTANTIATE_TEST_SUITE_P(Layouts, SkinLayoutCases, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(SkinLayoutTest, FailedLoadIsTriedAgain)
{
    WriteFullSkin();
    fs::remove(m_skinDir + "Skin/BotHot.jpg");
    CScopedMessageBoxScript script;
    auto env = MakeEnv();
    env->LoadSkinLayout(true);
    EXPECT_EQ(env->m_skinLoaded, 0u);
    WriteJpeg(m_skinDir + "Skin/BotHot.jpg", 700, 36, 0);
    env->LoadSkinLayout(true);
    EXPECT_EQ(env->m_skinLoaded, 1u);
    EXPECT_EQ(env->m_bottomRect, QRect(0, 0, 700, 36));
    EXPECT_EQ(script->Count(), 1u);
}

TEST_F(SkinLayoutTest, NoSkinFolderReportsAndKeepsTheName)
{
    fs::remove_all(m_programDir + "Skin");
    CScopedMessageBoxScript script;
    auto env = MakeEnv();
    EXPECT_EQ(env->CurSkin, "Normal");
    env->LoadSkinLayout(false);
    EXPECT_EQ(script->Count(), 1u);
    EXPECT_EQ(env->m_skinLoaded, 0u);
    EXPECT_EQ(env->m_frameSize, QSize(800, 572));
}

TEST_F(SkinLayoutTest, ScreenWidthChoosesTheLayoutFile)
{
    WriteFullSkin("800.ini");
    WriteFullSkin("1024.ini");
    ProfileWriteString(Layout("800.ini"), "Main", "size", "800 600");
    CScopedMessageBoxScript script;
    {
        // The offscreen screen the tests run on is 800 pixels wide.
        ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width(), 800);
        auto env = MakeEnv();
        env->LoadSkinLayout(true);
        EXPECT_EQ(env->m_skinIniPath, Layout("800.ini"));
        EXPECT_EQ(env->m_frameSize, QSize(800, 572));
    }
    SetSkinScreenWidth(801);
    auto env = MakeEnv();
    EXPECT_EQ(env->m_skinIniPath, Layout("1024.ini"));
    env->LoadSkinLayout(true);
    EXPECT_EQ(env->m_skinIniPath, Layout("1024.ini"));
    EXPECT_EQ(env->m_frameSize, QSize(1024, 740));
    EXPECT_EQ(script->Count(), 0u);
}

TEST_F(SkinLayoutTest, SetSkinSwitchesFolder)
{
    WriteFullSkin();
    const std::string blue = m_programDir + "Skin/Blue/";
    WriteJpeg(blue + "p/hot.jpg", 300, 30, 0);
    WriteJpeg(blue + "p/cold.jpg", 300, 30, 0);
    WriteJpeg(blue + "p/bar.jpg", 100, 100, 0);
    std::ofstream(blue + "800.ini")
        << "[Main]\nsize=900 700\n[Teacher]\ntop=0 0 0 0 p\\hot.jpg p\\cold.jpg\n"
           "toolBar=1 5 p\\hot.jpg p\\cold.jpg\nlist=0 0 0 0 p\\hot.jpg p\\cold.jpg\n"
           "bottom=0 0 0 0 p\\hot.jpg p\\cold.jpg\n[VideoBar]\nback=1 1 2 2 3 3 p\\bar.jpg\n";
    CScopedMessageBoxScript script;
    auto env = MakeEnv();
    env->LoadSkinLayout(true);
    env->SetSkin(true, "Blue");
    EXPECT_EQ(script->Count(), 0u);
    EXPECT_EQ(env->CurSkin, "Blue");
    EXPECT_EQ(env->m_skinIniPath, blue + "800.ini");
    EXPECT_EQ(env->m_frameSize, QSize(900, 672));
    EXPECT_EQ(env->m_topRect, QRect(0, 0, 300, 30));
    EXPECT_EQ(env->m_splitColor, SkinColor(34, 123, 158));
    EXPECT_EQ(fs::path(CurrentDir()), fs::path(blue).parent_path());
}

// The default skin the build makes loads without a message, for both roles and both layout files.
TEST_F(SkinLayoutTest, DefaultSkinOfTheBuildLoads)
{
    const fs::path built = fs::path(ORVANTA_BUILD_DIR) / "bin" / "Skin" / "Normal";
    if (!fs::exists(built / "800.ini") || !fs::exists(built / "1024.ini"))
        GTEST_SKIP() << "no default skin staged in " << built;
    fs::remove_all(m_skinDir);
    fs::copy(built, m_skinDir, fs::copy_options::recursive);
    for (int width : {800, 1024}) {
        SetSkinScreenWidth(width);
        for (bool teacher : {true, false}) {
            CScopedMessageBoxScript script;
            auto env = MakeEnv();
            env->LoadSkinLayout(teacher);
            EXPECT_EQ(script->Count(), 0u) << width << " " << teacher;
            EXPECT_EQ(env->m_skinLoaded, 1u);
            EXPECT_EQ(env->m_frameSize.width(), width);
            EXPECT_FALSE(env->m_topHot.isNull());
            EXPECT_FALSE(env->m_toolBarCold.isNull());
            EXPECT_FALSE(env->m_videoBarBack.isNull());
            EXPECT_FALSE(env->m_bottomCold.isNull());
        }
    }
}

} // namespace
