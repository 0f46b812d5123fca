#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <map>
#include <string>
#include <vector>

// One button key of a pane section: "command left top right bottom kind reserved enabled tooltip".
struct SkinButtonSpec
{
    int command = 0;
    QRect rect;
    int kind = 0;
    std::string tooltip;
};

// What a pane section of a layout file places on its picture.
struct PaneSpec
{
    std::string section;
    QSize size;
    std::vector<SkinButtonSpec> buttons;
    QRect browser;
    QRect nickName, className, loginTime;
    QRect mic, wave, banner;
    QRect scrollUp, scrollDown, listRect;
    std::string micThumb, waveThumb, bannerFile;
    // Toolbar only: the columns the bar stretches.
    int stretchFrom = 0, stretchTo = 0;
};

// Draws the pictures one layout file names and writes them below the skin folder.
class CSkinPainter
{
public:
    // layoutFile: the 800.ini or 1024.ini to draw for; skinFolder: the skin's folder in the
    // program folder, which the picture names of the layout are relative to.
    CSkinPainter(std::string layoutFile, QString skinFolder);

    // Draws and writes every picture; false (with a message on stderr) on the first failure.
    bool Run();

    // A picture of the whole window made of the cold pictures with sample texts, then every
    // hot picture, for looking at the result.
    QImage Preview() const;

private:
    enum class Surface { Dark, Light };
    enum class Look { Cold, Hot };

    bool ReadPane(const std::string& section, PaneSpec& pane) const;
    bool ReadRoleKey(const std::string& role, const std::string& key, QSize& size, std::string& hot,
                     std::string& cold) const;

    QImage DrawTop(const PaneSpec& pane, Look look) const;
    QImage DrawBottom(const PaneSpec& pane, Look look) const;
    QImage DrawList(const PaneSpec& pane, Look look) const;
    QImage DrawToolBar(const PaneSpec& pane, Look look) const;
    QImage DrawVideoBar() const;
    QImage DrawSplash(QSize size) const;
    QImage DrawThumb(const QImage& track, QSize size) const;
    std::vector<QImage> DrawBannerSteps(const QImage& base, std::vector<int>& delays) const;

    void DrawButtons(QImage& image, const PaneSpec& pane, Surface surface, Look look) const;
    void DrawKey(QPainter& p, const SkinButtonSpec& button, Surface surface, Look look) const;
    void DrawSeparators(QPainter& p, const PaneSpec& pane, Surface surface) const;

    // Writes a picture once; a second write of the same name must hold the same picture.
    bool Save(const QImage& image, const std::string& name);
    QString PathOf(const std::string& name) const;

    std::string m_layout;
    QString m_skinFolder;
    double m_scale = 1.0; // 1 for the 800 layout, larger for wider screens
    std::map<std::string, QImage> m_written;
    std::map<std::string, PaneSpec> m_panes;
    std::vector<QImage> m_bannerSteps;
};
