// The work-area view inside a window of its own beside a chat line: which keys reach the screen
// view, which system keys stop at the view, and the whiteboard page printed to a PDF file.

#include "tests/board/BoardTestUtil.h"

#include "board/DrawCanvasWnd.h"
#include "board/LumivarentaView.h"
#include "core/frame/ToolBarView.h"
#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "platform/desktop/MessageBox.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPrinter>
#include <QTabBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr uint32_t kOwnId = 101;

// A screen view that keeps the keys the work area passes on.
class KeyScreen : public QWidget, public IScreenWnd
{
public:
    explicit KeyScreen(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QWidget* Widget() override { return this; }
    int IsWindowed() const override { return 1; }
    void SetFullScreen(int) override {}
    int IsFit() const override { return 0; }
    void ToggleFit() override {}
    void OnScreenFrame(const uint8_t*, size_t) override {}
    void OnRemoteCursor(const uint8_t*, size_t) override {}
    void OnAnnotationRecord(const uint8_t*, size_t) override {}
    void StartRemoteControl(uint32_t) override {}
    void StopRemoteControl() override {}
    uint32_t ControlledUser() const override { return kNoUser; }
    void ForwardInput(QEvent* event) override
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        forwarded.push_back((event->type() == QEvent::KeyPress ? "down " : "up ") +
                            QKeySequence(key->keyCombination()).toString().toStdString());
    }
    std::vector<std::string> forwarded;
};

class KeyScreenMedia : public CNullMediaServices
{
public:
    std::unique_ptr<IScreenWnd> CreateScreenWnd(QWidget* parent) override
    {
        auto screen = std::make_unique<KeyScreen>(parent);
        made = screen.get();
        return screen;
    }
    KeyScreen* made = nullptr;
};

// The window: the work area above a chat line; it keeps the keys that reach it.
class Window : public QWidget
{
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

class WorkAreaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        m_oldCwd = std::filesystem::current_path();
        m_env = std::make_unique<CClientEnv>(m_dir.path().toStdString());
        m_env->m_self.id = kOwnId;
        m_env->m_self.role = UserRoleTeacher;
        m_env->m_classroom.id = 1;
        m_env->WBColor = 0xFFFFFF;
        auto media = std::make_unique<KeyScreenMedia>();
        m_media = media.get();
        RegisterMediaServices(std::move(media));
        window = std::make_unique<Window>();
        auto* layout = new QVBoxLayout(window.get());
        // The frame's button bar, as the frame gives the view one.
        RegisterWorkAreaBarMaker(&ToolBarViewMaker());
        view = new CLumivarentaView(*m_env, m_link, window.get());
        chat = new QLineEdit(window.get());
        layout->addWidget(view, 5);
        layout->addWidget(chat, 1);
        window->resize(800, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
        QCoreApplication::processEvents();
        screen = m_media->made;
    }

    void TearDown() override
    {
        window.reset();
        RegisterMediaServices(nullptr);
        m_env.reset();
        std::error_code ec;
        if (!m_oldCwd.empty())
            std::filesystem::current_path(m_oldCwd, ec);
    }

    // A key as the window system hands it over: to the window with the focus, or to the window
    // itself when none has it; from there it travels up the parents that ignore it.
    void Type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(to, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(to, &up);
    }

    QTemporaryDir m_dir;
    std::filesystem::path m_oldCwd;
    std::unique_ptr<CClientEnv> m_env;
    CNetLinkWnd m_link;
    KeyScreenMedia* m_media = nullptr;
    std::unique_ptr<Window> window;
    CLumivarentaView* view = nullptr;
    QLineEdit* chat = nullptr;
    KeyScreen* screen = nullptr;
};

struct KeyCase
{
    const char* what;
    bool screenShown;
    // Where the focus is: "canvas", "tabs", "bar", "chat", "screen" or "" for nowhere.
    std::string focus;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::vector<std::string> forwarded;
};

TEST_F(WorkAreaTest, KeysReachTheScreenViewOnlyWhileItShowsAndFromWhereTheyAreTyped)
{
    ASSERT_NE(screen, nullptr);
    const KeyCase cases[] = {
        {"screen view hidden", false, "canvas", Qt::Key_A, Qt::NoModifier, "a", {}},
        {"focus in the work area", true, "tabs", Qt::Key_A, Qt::NoModifier, "a", {"down A", "up A"}},
        {"focus on the button bar", true, "bar", Qt::Key_B, Qt::NoModifier, "b", {"down B", "up B"}},
        {"focus nowhere", true, "", Qt::Key_Return, Qt::NoModifier, "\r", {"down Return", "up Return"}},
        {"typed into the chat line", true, "chat", Qt::Key_C, Qt::NoModifier, "c", {}},
        {"a key the chat line leaves", true, "chat", Qt::Key_F5, Qt::NoModifier, {}, {"down F5", "up F5"}},
        {"with Alt", true, "tabs", Qt::Key_Tab, Qt::AltModifier, {}, {"down Alt+Tab", "up Alt+Tab"}},
        {"Alt+F4", true, "tabs", Qt::Key_F4, Qt::AltModifier, {}, {}},
        {"the screen view's own focus", true, "screen", Qt::Key_D, Qt::NoModifier, "d", {}},
    };
    for (const KeyCase& c : cases) {
        view->ShowScreenView(c.screenShown);
        QWidget* focus = c.focus == "canvas"   ? static_cast<QWidget*>(view->DrawCanvas())
                         : c.focus == "tabs"   ? static_cast<QWidget*>(view->PageTabs())
                         : c.focus == "bar"    ? static_cast<QWidget*>(view->ButtonBar())
                         : c.focus == "chat"   ? static_cast<QWidget*>(chat)
                         : c.focus == "screen" ? static_cast<QWidget*>(screen)
                                               : nullptr;
        if (focus) {
            focus->setFocusPolicy(Qt::StrongFocus);
            focus->setFocus();
        } else if (QApplication::focusWidget()) {
            QApplication::focusWidget()->clearFocus();
        }
        ASSERT_EQ(QApplication::focusWidget(), focus) << c.what;
        screen->forwarded.clear();
        Type(c.key, c.modifiers, c.text);
        EXPECT_EQ(screen->forwarded, c.forwarded) << c.what;
    }
}

TEST_F(WorkAreaTest, SystemKeysStopAtTheViewOtherKeysGoOn)
{
    view->PageTabs()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), view->PageTabs());
    Type(Qt::Key_X, Qt::AltModifier);
    Type(Qt::Key_F10);
    Type(Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(window->keys.empty());
    Type(Qt::Key_X, Qt::NoModifier, "x");
    Type(Qt::Key_F9);
    EXPECT_EQ(window->keys, (std::vector<int>{Qt::Key_X, Qt::Key_F9}));
}

// The JPEG of the first picture in a PDF file Qt wrote.
QImage FirstPicture(const QByteArray& pdf)
{
    const qsizetype image = pdf.indexOf("/Subtype /Image");
    if (image < 0 || pdf.indexOf("/DCTDecode", image) < 0)
        return {};
    const qsizetype start = pdf.indexOf("stream\n", image) + 7;
    const qsizetype end = pdf.indexOf("endstream", start);
    return QImage::fromData(pdf.mid(start, end - start), "JPG");
}

TEST_F(WorkAreaTest, PrintingPutsTheWhiteboardPageOnOnePage)
{
    // A red rectangle on the page shown.
    view->DrawCanvas()->SetPacketSink([](const std::vector<uint8_t>&) {});
    const std::vector<uint8_t> rect =
        Concat(Header(0, 9, 1, kShapeRect), ClosedBody(0xFF, 0, 1, 0xFF, 17, {{100, 100}, {400, 300}}));
    view->DrawCanvas()->Board().ApplyMessage(nullptr, rect.data(), rect.size(), 0);

    const QString pdf = m_dir.filePath("board.pdf");
    int asked = 0;
    view->SetPrinterChooser([&](QPrinter& printer) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return asked > 1; // the first time the user cancels
    });
    view->RouteCommand(ID_FILE_PRINT);
    EXPECT_FALSE(QFile::exists(pdf));
    view->RouteCommand(ID_FILE_PRINT);
    ASSERT_EQ(asked, 2);

    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(bytes.count("/Type /Page\n"), 1);
    // A page wider than high, holding the whole board page.
    const qsizetype box = bytes.indexOf("/MediaBox [");
    ASSERT_GE(box, 0);
    const QList<QByteArray> numbers = bytes.mid(box + 11, bytes.indexOf(']', box) - box - 11).simplified().split(' ');
    ASSERT_EQ(numbers.size(), 4);
    EXPECT_GT(numbers[2].toDouble(), numbers[3].toDouble());
    const QImage page = FirstPicture(bytes);
    ASSERT_EQ(page.size(), QSize(kPageWidth, kPageHeight));
    const QColor inside = page.pixelColor(250, 200);
    EXPECT_GT(inside.red(), 200);
    EXPECT_LT(inside.green(), 60);
    EXPECT_EQ(page.pixelColor(700, 600).lightness() > 240, true);
}

} // namespace
