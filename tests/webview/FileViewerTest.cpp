#include "board/FileViewer.h"
#include "tests/common/WaitUntil.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <optional>

namespace {

class FileViewerTest : public ::testing::Test
{
protected:
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QString Picture()
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = m_dir.filePath(QStringLiteral("picture.png"));
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QString Pdf()
    {
        const QString path = m_dir.filePath(QStringLiteral("paper.pdf"));
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("Question one"));
        return path;
    }
    // Shows path and waits for its page to load; its result, none when it never ended.
    std::optional<bool> ShowAndLoad(const QString& path, CFileViewerWindow** shown = nullptr)
    {
        m_viewer.Show(path.toStdString(), "shown here: " + path.toStdString(), nullptr);
        auto* window = qobject_cast<CFileViewerWindow*>(m_viewer.Window());
        EXPECT_NE(window, nullptr);
        if (!window)
            return std::nullopt;
        if (shown)
            *shown = window;
        std::optional<bool> loaded;
        QObject::connect(window->View(), &QWebEngineView::loadFinished, window, [&](bool ok) { loaded = ok; });
        WaitUntil([&] { return loaded.has_value(); });
        return loaded;
    }
    void TearDown() override
    {
        if (QWidget* w = m_viewer.Window())
            w->close();
        WaitUntil([&] { return m_viewer.Window() == nullptr; }, 5000);
    }

    QTemporaryDir m_dir;
    CFileViewer m_viewer;
};

TEST_F(FileViewerTest, ShowsWebPagesPicturesTextAndPdfButNotOtherFiles)
{
    struct Case
    {
        QString path;
        bool shown;
    };
    const Case cases[] = {
        {Write(QStringLiteral("page.htm"), "<html><head><title>Help</title></head><body>Help</body></html>"), true},
        {Write(QStringLiteral("notes.txt"), "plain notes"), true},
        {Picture(), true},
        {Pdf(), true},
        {Write(QStringLiteral("paper.odt"), QByteArray("PK\x03\x04", 4) + QByteArray(200, '\0')), false},
        {Write(QStringLiteral("program.bin"), QByteArray("\x7f"
                                                         "ELF\x02\x01\x01",
                                                         7) +
                                                  QByteArray(200, '\0')),
         false},
        {m_dir.filePath(QStringLiteral("missing.htm")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(m_viewer.CanShow(c.path.toStdString()), c.shown);
        if (!c.shown || !QFile::exists(c.path))
            continue;
        CFileViewerWindow* window = nullptr;
        const std::optional<bool> loaded = ShowAndLoad(c.path, &window);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_TRUE(*loaded);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->Note()->text(), QStringLiteral("shown here: ") + c.path);
        EXPECT_EQ(window->View()->url(), QUrl::fromLocalFile(c.path));
        window->close();
        ASSERT_TRUE(WaitUntil([&] { return m_viewer.Window() == nullptr; }, 5000));
    }
}

TEST_F(FileViewerTest, AShownPageRunsNoScriptAndLoadsNothingFromTheNetwork)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int requests = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            ++requests;
            s->close();
        }
    });
    const QByteArray remote = "http://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/x.png";
    const QString page =
        Write(QStringLiteral("received.htm"), "<html><head><title>Received</title></head><body><img src='" + remote +
                                                  "'><script>document.title = 'ran';</script></body></html>");
    CFileViewerWindow* window = nullptr;
    const std::optional<bool> loaded = ShowAndLoad(page, &window);
    ASSERT_TRUE(loaded.has_value());
    // A moment more for anything the page might still ask for.
    WaitUntil([] { return false; }, 500);
    EXPECT_EQ(window->View()->title(), QStringLiteral("Received"));
    EXPECT_EQ(requests, 0);
}

} // namespace
