#pragma once

#include "classroom/ModelessDialog.h"
#include "classroom/SessionLink.h"

#include <QRect>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CClientEnv;
class QPainter;
namespace Ui {
class DlgAnswerSheet;
}

// The student's answer sheet of a received quiz (template 211): the quiz's title, its paper extracted
// into the receive folder and opened with the desktop's opener (OpenOrShowFile), a grid of circles A to E for ten
// questions a page, a countdown of the quiz's time limit, and one submission of the ticks to the
// teacher. The window is made anew for each quiz. UI thread only.
class CDlgAnswerSheet : public CModelessDialog
{
public:
    static constexpr int kRowsPerPage = 10;
    static constexpr int kColumns = 5;
    static constexpr int kCircleInset = 3;
    static constexpr int kCircleSize = 15;

    CDlgAnswerSheet(CClientEnv& env, SessionSender send);
    ~CDlgAnswerSheet() override;

    // Creates the window as the main frame's child window, topmost, and starts its countdown timer;
    // false when it exists.
    bool Create(QWidget* parent);

    void DestroyWindow() override;

    // Reads the quiz file at path into the sheet; a message tells what could not be read.
    void LoadQuizFile(const std::string& path);
    void OnPrevPage();
    void OnNextPage();
    void OnSubmit();
    // Sends the ticks to the teacher once.
    void SubmitAnswers();
    // One second of the countdown.
    void OnTimer();
    // Sub-code 0, the test's stop: the sheet closes, counting an unsent one as waived.
    void OnTestStopped(uint8_t subCode, std::span<const uint8_t> payload);
    // Escape, the close box and the stop's posted cancel.
    void OnCancel();
    // A click at point (window coordinates): the circle there is ticked or cleared.
    void OnGridClick(QPoint point);

    // The circle of row r (0 to 9) and column c (A = 0 to E = 4) on the page.
    QRect CircleRect(int row, int column) const;
    QRect GridRect() const { return m_grid; }

    const std::string& Title() const { return m_title; }
    uint32_t TimeLimit() const { return m_timeLimit; }
    int PageStart() const { return m_pageStart; }
    const std::vector<uint16_t>& CorrectAnswers() const { return m_correct; }
    const std::vector<uint16_t>& StudentAnswers() const { return m_answers; }
    const std::string& PaperPath() const { return m_paperPath; }
    int Elapsed() const { return m_elapsed; }
    bool IsSubmitted() const { return m_submitted; }
    bool IsCountdownRunning() const { return m_countdown; }

    // How the paper is opened (default: the desktop's opener, else the client's own viewer, else a
    // message that says where it is); false when nothing opened it.
    void SetOpener(std::function<bool(const std::string&)> opener) { m_opener = std::move(opener); }
    // Ticks come only from OnTimer calls, not from a timer of the window (tests).
    void SetManualTicks(bool manual) { m_manualTicks = manual; }

private:
    void Paint(QPainter& painter);
    void StartCountdown();
    void StopCountdown();
    void ShowTimeLimit();
    // Writes size bytes of the file at offset as the paper; false when it cannot be made.
    bool ExtractPaper(const uint8_t* bytes, size_t size, const std::string& name);

    CClientEnv& m_env;
    SessionSender m_send;
    std::function<bool(const std::string&)> m_opener;
    bool m_manualTicks = false;
    std::unique_ptr<Ui::DlgAnswerSheet> m_ui;
    QTimer* m_timer = nullptr; // a child of the window

    std::string m_title;
    uint32_t m_timeLimit = 0; // minutes
    int m_pageStart = 0;
    std::vector<uint16_t> m_correct;
    std::vector<uint16_t> m_answers;
    std::string m_paperName;
    std::string m_paperPath;
    QRect m_grid; // left, top, right, bottom in the window
    int m_elapsed = 0;
    bool m_submitted = false;
    bool m_countdown = false;
    bool m_timeOutShown = false;
};
