#include "core/frame/SplashWnd.h"

#include "core/settings/Language.h"
#include "platform/framework/FilePath.h"
#include "platform/framework/Profile.h"
#include "platform/jpeg/Jpeg.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

CSplashWnd::CSplashWnd() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {}

CSplashWnd::~CSplashWnd() = default;

std::string CSplashWnd::SplashPicturePath(const std::string& programDir, int screenWidth)
{
    std::string dir = programDir;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    std::string skin = ProfileGetString(dir + "VelClt.dat", "Option", "CurSkin", "Normal", 128);
    std::string skinFile = dir + "Skin\\" + skin + "\\" + (screenWidth > 800 ? "1024.ini" : "800.ini");
    skinFile = ResolvePathCaseInsensitive(skinFile);
    std::string picture = ProfileGetString(skinFile, "Main", "Splash", "Skin\\splash.jpg", 260);
    return ResolvePathCaseInsensitive(dir + "Skin\\" + skin + "\\" + picture);
}

bool CSplashWnd::Create(QWidget* parent)
{
    if (parent)
        setParent(parent, windowFlags());
    m_picture = std::make_unique<CJpeg>();
    QScreen* screen = QGuiApplication::primaryScreen();
    int width = screen ? screen->geometry().width() : 800;
    std::string path = SplashPicturePath(ProgramDir(), width);
    if (!m_picture->Load(path.c_str(), 0))
        return false;

    setWindowTitle(LangQString("Ready to connect the server"));
    setFixedSize(static_cast<int>(m_picture->GetWidth()), static_cast<int>(m_picture->GetHeight()));
    if (screen) {
        QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    show();
    return true;
}

void CSplashWnd::paintEvent(QPaintEvent*)
{
    if (!m_picture || !m_picture->IsOpen())
        return;
    QPainter painter(this);
    m_picture->Draw(&painter, QRect(), QRect());
}
