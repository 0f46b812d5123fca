#include "media/DlgNetMovie.h"
#include "media/NetMovieSkin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

std::string WriteIni(const QTemporaryDir& dir, const QString& text)
{
    const QString path = dir.filePath(QStringLiteral("netmovie.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
    return path.toStdString();
}

TEST(NetMovieSkinFile, MissingFileGivesEveryDefault)
{
    NetMovieSkin skin;
    EXPECT_FALSE(skin.Load("/nonexistent/netmovie.ini"));
    EXPECT_EQ(skin.title, "NetMovie");
    EXPECT_EQ(skin.imageName, "NMBack.jpg");
    EXPECT_EQ(skin.imageHot, "NMHot.bmp");
    EXPECT_EQ(skin.video, RectFromLtrb(48, 70, 552, 391));
    EXPECT_TRUE(skin.buttons.empty());
    EXPECT_TRUE(skin.outline.empty());
    EXPECT_TRUE(skin.progress.rect.isEmpty());
}

TEST(NetMovieSkinFile, ButtonsSlidersAndOutline)
{
    QTemporaryDir dir;
    QString text = QStringLiteral("[Main]\nTitle=Film\nVideo=10 20 110 220\n[Slider]\nProgress=1 2 101 12 t.bmp Where\n"
                                  "Volume=5 5 50 15 v.bmp\n[Button]\nCount=12\n");
    for (int i = 1; i <= 12; ++i)
        text += QStringLiteral("Button%1=%2 0 %3 10 %4 Tip%1\n").arg(i).arg(i * 10).arg(i * 10 + 15).arg(4000 + i);
    text += QStringLiteral("[PolyPoint]\ncount=3\nPoint1=0 0\nPoint2=100 0\nPoint3=0 100\n");
    NetMovieSkin skin;
    ASSERT_TRUE(skin.Load(WriteIni(dir, text)));
    EXPECT_EQ(skin.title, "Film");
    EXPECT_EQ(skin.video, RectFromLtrb(10, 20, 110, 220));
    ASSERT_EQ(skin.buttons.size(), 8u) << "more than eight count as eight";
    EXPECT_EQ(skin.buttons[0].command, 4001);
    EXPECT_EQ(skin.progress.tooltip, "Where");
    EXPECT_EQ(skin.volume.tooltip, "") << "a line without its tooltip word";
    EXPECT_EQ(skin.volume.thumbImage, "v.bmp");
    // Overlapping buttons: the one listed first wins.
    EXPECT_EQ(skin.HitTestButton(22, 5), 0);
    EXPECT_EQ(skin.HitTestButton(26, 5), 1);
    EXPECT_EQ(skin.HitTestButton(500, 5), -1);
    const std::vector<QPoint> outline = {{3, 3}, {103, 3}, {3, 103}};
    EXPECT_EQ(skin.outline, outline);
}

TEST(NetMovieSkinFile, TooManyPointsGiveARectangleAndLongWordsAreCut)
{
    QTemporaryDir dir;
    const QString longWord(400, QLatin1Char('x'));
    NetMovieSkin skin;
    ASSERT_TRUE(skin.Load(WriteIni(
        dir, QStringLiteral("[Slider]\nBalance=0 0 10 10 %1 %1\n[PolyPoint]\ncount=201\nPoint1=1 1\n").arg(longWord))));
    EXPECT_TRUE(skin.outline.empty());
    EXPECT_EQ(skin.balance.thumbImage.size(), 259u);
    EXPECT_EQ(skin.balance.tooltip.size(), 255u);
}

struct VolumeCase
{
    uint16_t volume;
    uint16_t balance;
    uint32_t left;
    uint32_t right;
};

TEST(NetMovieVolume, SlidersGiveLeftAndRight)
{
    const VolumeCase cases[] = {
        {40000, 49151, 20000, 40000}, {40000, 16383, 40000, 19999}, {40000, 32767, 40001, 40000},
        {65535, 65535, 0, 65535},     {65535, 0, 65535, 0},         {0, 20000, 0, 0},
    };
    for (const VolumeCase& c : cases) {
        const uint32_t v = CDlgNetMovie::MixVolume(c.volume, c.balance);
        EXPECT_EQ(v & 0xFFFF, c.left) << c.volume << "/" << c.balance;
        EXPECT_EQ(v >> 16, c.right) << c.volume << "/" << c.balance;
    }
    EXPECT_EQ(CDlgNetMovie::InitialBalance(0x8000 | (0x4000u << 16)), 16384);
    EXPECT_EQ(CDlgNetMovie::InitialBalance(0), 32767);
    EXPECT_EQ(CDlgNetMovie::InitialBalance(0xFFFFFFFF), 32767);
}

} // namespace
