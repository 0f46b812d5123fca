// The picture chosen by the file's extension.

#include "controls/ImageDIB.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ImageDIB, ExtensionTableIgnoresCase)
{
    struct Case
    {
        const char* path;
        PictureType type;
    } cases[] = {
        {"a.bmp", PictureBmp},           {"A.BMP", PictureBmp},     {"x/y.dib", PictureDib},
        {"p.GIF", PictureGif},           {"p.JPG", PictureJpg},     {"p.jpeg", PictureUnknown},
        {"p.tif", PictureTif},           {"noext", PictureUnknown}, {"dir.jpg/file", PictureUnknown},
        {"c:\\pics\\a.Jpg", PictureJpg},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CImageDIB::TypeOfPath(c.path), c.type) << c.path;
}

TEST(ImageDIB, LoadsByTypeAndReportsSizes)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        GTEST_SKIP();
    QTemporaryDir dir;
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const std::string bmp = (dir.path() + "/a.bmp").toStdString();
    const std::string jpg = (dir.path() + "/b.JPG").toStdString();
    ASSERT_TRUE(image.save(QString::fromStdString(bmp), "BMP"));
    ASSERT_TRUE(image.save(QString::fromStdString(jpg), "JPG"));

    CImageDIB picture;
    // Before any load nothing is there and drawing does nothing.
    EXPECT_EQ(picture.GetWidth(), 0);
    EXPECT_EQ(picture.GetHeight(), 0);
    QImage canvas(40, 40, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        picture.Draw(&p, 0, 0, nullptr, QRect(), false);
    }
    EXPECT_EQ(canvas.pixelColor(5, 5), QColor(Qt::white));

    ASSERT_TRUE(picture.Load(bmp));
    EXPECT_EQ(picture.GetWidth(), 30);
    EXPECT_EQ(picture.GetHeight(), 20);
    {
        QPainter p(&canvas);
        picture.Draw(&p, 0, 0, nullptr, QRect(), false);
    }
    EXPECT_EQ(canvas.pixelColor(5, 5), QColor(Qt::blue));
    // After Free a bitmap's size is 0.
    picture.Free();
    EXPECT_EQ(picture.GetWidth(), 0);

    ASSERT_TRUE(picture.Load(jpg));
    EXPECT_EQ(picture.Type(), PictureJpg);
    EXPECT_EQ(picture.GetWidth(), 30);
    EXPECT_FALSE(picture.Load((dir.path() + "/c.tif").toStdString()));
    EXPECT_FALSE(picture.Load((dir.path() + "/missing.bmp").toStdString()));
}

} // namespace
