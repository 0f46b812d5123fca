#pragma once

#include <QWidget>

#include <memory>
#include <string>

class CJpeg;

// The picture shown behind the login dialog while the user logs in.
class CSplashWnd : public QWidget
{
    Q_OBJECT

public:
    CSplashWnd();
    ~CSplashWnd() override;

    // Loads the skin's splash picture and shows the window centred on the screen; false (and no
    // window) when the picture is missing or unreadable.
    bool Create(QWidget* parent);

    // The splash picture of the current skin, from the settings file of programDir; screenWidth
    // chooses the skin file (800.ini up to 800 pixels, else 1024.ini).
    static std::string SplashPicturePath(const std::string& programDir, int screenWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<CJpeg> m_picture;
};
