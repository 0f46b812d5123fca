#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>
#include <mutex>
#include <string>

namespace mci {
class CMciPlayer;
}

// A movie or sound course in the course page view: the browser has no player for these files (an
// MPEG-1 movie, a video-CD file, MP3), so the view lays this pane over its page and plays the file
// here, its pictures scaled into the pane on black, its sound to the sound server.
//
// UI thread only; the player's pictures arrive on its streaming thread and are handed over under
// the pane's lock, and Stop (and the destructor) ends that thread before it returns.
class CCourseMoviePane : public QWidget
{
public:
    explicit CCourseMoviePane(QWidget* parent);
    ~CCourseMoviePane() override;

    // Whether the view plays an address of this kind here rather than in the browser.
    static bool IsMovieAddress(const std::string& address);

    // Opens the local file and plays it once from the start; false (and nothing shown) when it
    // cannot be played.
    bool Play(const std::string& path);
    // Closes any file and shows why a movie is not there instead of a blank page, until the next
    // Play or Stop.
    void ShowNotice(const QString& text);
    // Closes the file and hides the pane.
    void Stop();
    // As the media player window's state: a file is open; it plays (and sounds) until its end.
    // After the end the file stays open and its last picture shows.
    bool IsOpen() const;
    bool IsPlaying() const { return m_playing; }
    // Pictures shown since the last Play.
    int PicturesShown() const { return m_pictures; }
    // The notice shown in place of a movie, empty for none.
    const QString& Notice() const { return m_notice; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<mci::CMciPlayer> m_player;
    std::mutex m_lock;
    QImage m_picture; // the newest picture, under m_lock
    QString m_notice;
    bool m_playing = false;
    int m_pictures = 0;
    unsigned m_generation = 0; // pictures of an earlier file are dropped
};
