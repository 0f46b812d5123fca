#pragma once

#include "core/services/MediaServices.h"
#include "media/NetMovieSkin.h"
#include "media/NetMovieSource.h"
#include "platform/framework/MessageTarget.h"
#include "player/MpgStreamPlayer.h"

#include <QImage>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <string>

class CAdjustButton_NetVideo;
class QDialog;
class QPainter;
class QMouseEvent;

// Serialises, between the receive thread and the user-interface thread, the net movie window's
// playing flag, its head assembler and the calls into its player.
extern std::binary_semaphore g_netMovieSemaphore;

// The student's net movie window: a skinned, borderless window that plays the class's net movie
// through its stream player, with a progress slider, volume and balance sliders and skin buttons.
// The object lives as long as the main frame; its window is made and taken down many times.
//
// Threads: the window, its sliders and every member but OnNetMovieCommand belong to the
// user-interface thread. OnNetMovieCommand may also run on the receive thread; it then feeds the
// player there and posts whatever touches the window, and never waits for the user-interface thread.
class CDlgNetMovie : public IDlgNetMovie, public CMessageTarget
{
public:
    static constexpr UINT kTemplateId = 159;
    static constexpr UINT kIdFullScreen = 4004;
    static constexpr UINT kIdProgress = 4005;
    static constexpr UINT kIdVolume = 4006;
    static constexpr UINT kIdBalance = 4007;
    static constexpr uint32_t kUnknownLength = 0xFFFFFFFFu;
    static constexpr int kProgressEvery = 100;

    CDlgNetMovie();
    ~CDlgNetMovie() override;

    // IDlgNetMovie
    bool HasWindow() const override { return m_hasWindow.load(); }
    void OnNetMovieCommand(const uint8_t* data, size_t length) override;
    void SetPacketSize(int bytes) override;
    void StopAndClose() override;
    bool Create(QWidget* owner) override;
    void ShowWindow(bool show) override;
    void DestroyWindow() override;

    void StopPlayback();
    // Escape or the window manager's close: hides the window when no movie plays (it stays put
    // away until the next movie opens); ignored while one plays.
    void OnUserClose();
    bool IsPutAway() const { return m_putAway.load(); }
    void LoadSkin();
    int HitTestButton(int x, int y) const { return m_skin.HitTestButton(x, y); }

    // The sliders' volume arithmetic: wave-out volume (left low word, right high word) from the
    // volume and balance positions, and the balance position a volume starts at.
    static uint32_t MixVolume(uint16_t volume, uint16_t balance);
    static uint16_t InitialBalance(uint32_t waveOutVolume);

    // State the tests read back.
    bool IsPlaying() const { return m_playing.load(); }
    uint32_t TotalLength() const { return m_totalLength.load(); }
    CMpgStreamPlayer& Player() { return m_player; }
    CNetMovieSource& Source() { return m_source; }
    const NetMovieSkin& Skin() const { return m_skin; }
    QDialog* Window() const;
    CAdjustButton_NetVideo* Slider(UINT id) const;
    int HoveredButton() const { return m_hovered; }
    const QImage& Background() const { return m_background; }
    const std::string& SkinFolderUsed() const { return m_skinFolder; }
    // Chooses the skin folder instead of the environment's current skin (tests).
    void SetSkinFolder(const std::string& folder) { m_skinFolderOverride = folder; }

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    bool OnCommand(UINT id) override;

private:
    class CWindow;
    friend class CWindow;

    void OnInitDialog();
    void OnPaint(QPainter& painter);
    void CreateSliders();
    void OnSliderNotify(WPARAM wParam, LPARAM lParam);
    void OnFullScreen();
    void OnMouseMove(QMouseEvent* event);
    void OnLButtonDown(QMouseEvent* event);
    void OnLButtonUp(QMouseEvent* event);
    bool PreTranslateMouseDown();
    QString ButtonTooltip(const QPoint& at) const;
    void OpenMovie();
    void MoveProgress(uint32_t position);
    std::string ResolveSkinFolder() const;
    bool LoadSkinFrom(const std::string& folder);

    std::atomic<bool> m_hasWindow{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_putAway{false};
    std::atomic<uint32_t> m_totalLength{kUnknownLength};
    // What the receive thread posted and the window has not taken yet: one opening, the newest place.
    std::atomic<bool> m_openPosted{false};
    std::atomic<bool> m_progressPosted{false};
    std::atomic<uint32_t> m_postedPosition{0};
    bool m_fullScreen = false;
    int m_dataPieces = 0; // under g_netMovieSemaphore
    CNetMovieSource m_source;
    CMpgStreamPlayer m_player;
    NetMovieSkin m_skin;
    QImage m_background;
    QImage m_hot;
    int m_hovered = -1;
    std::string m_skinFolder;
    std::string m_skinFolderOverride;
    std::unique_ptr<CWindow> m_window;
    CAdjustButton_NetVideo* m_progress = nullptr; // children of the window
    CAdjustButton_NetVideo* m_volume = nullptr;
    CAdjustButton_NetVideo* m_balance = nullptr;
    bool m_slidersMade = false;
};
