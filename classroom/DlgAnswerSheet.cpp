#include "classroom/DlgAnswerSheet.h"

#include "classroom/DialogWindow.h"
#include "classroom/VoteCommands.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/QuizFile.h"
#include "platform/desktop/FileOpener.h"
#include "platform/desktop/MessageBox.h"
#include "ui_DlgAnswerSheet.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace {

// The wait cursor while a quiz loads.
class CWaitCursor
{
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

} // namespace

CDlgAnswerSheet::CDlgAnswerSheet(CClientEnv& env, SessionSender send) : m_env(env), m_send(std::move(send))
{
    // Without a program for the paper's type the sheet would show circles and no questions: the
    // client shows the paper itself, or says where it is.
    m_opener = [this](const std::string& paper) {
        OpenOrShowFile(paper, m_wnd,
                       {LangString("No program on this computer opens the test paper, so it is shown here. It is "
                                   "at: %s"),
                        LangString("No program on this computer opens the test paper. It is here:\n%s"),
                        LangString("Information")});
        return true;
    };
}

CDlgAnswerSheet::~CDlgAnswerSheet() = default;

void CDlgAnswerSheet::DestroyWindow()
{
    StopCountdown();
    CModelessDialog::DestroyWindow();
    m_ui.reset();
    m_timer = nullptr;
}

bool CDlgAnswerSheet::Create(QWidget* parent)
{
    if (!NewWindow(parent))
        return false;
    m_wnd->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_ui = std::make_unique<Ui::DlgAnswerSheet>();
    m_ui->setupUi(m_wnd);
    m_wnd->setFixedSize(m_wnd->size());
    m_wnd->onCancel = [this] { OnCancel(); };
    m_wnd->onPaint = [this](QPainter& p) { Paint(p); };
    m_wnd->onMouseUp = [this](QPoint point) { OnGridClick(point); };
    Ui::DlgAnswerSheet& ui = *m_ui;
    QObject::connect(ui.prevButton, &QPushButton::clicked, m_wnd, [this] { OnPrevPage(); });
    QObject::connect(ui.nextButton, &QPushButton::clicked, m_wnd, [this] { OnNextPage(); });
    QObject::connect(ui.submitButton, &QPushButton::clicked, m_wnd, [this] { OnSubmit(); });
    m_timer = new QTimer(m_wnd);
    m_timer->setInterval(1000);
    QObject::connect(m_timer, &QTimer::timeout, m_wnd, [this] { OnTimer(); });

    // OnInitDialog.
    m_pageStart = 0;
    const QRect frame = ui.gridFrame->geometry();
    m_grid = QRect(QPoint(ui.leftLine->geometry().left(), ui.topLine->geometry().top()),
                   QPoint(frame.x() + frame.width(), ui.bottomLine->geometry().y() + ui.bottomLine->height()));
    m_correct.clear();
    m_answers.clear();
    m_title.clear();
    m_timeLimit = 0;
    m_paperName.clear();
    m_paperPath.clear();
    StartCountdown();
    m_elapsed = 0;
    m_submitted = false;
    m_timeOutShown = false;
    LangTranslateWindow(m_wnd, true);
    return true;
}

void CDlgAnswerSheet::StartCountdown()
{
    m_countdown = true;
    if (m_timer && !m_manualTicks)
        m_timer->start();
}

void CDlgAnswerSheet::StopCountdown()
{
    m_countdown = false;
    if (m_timer)
        m_timer->stop();
}

void CDlgAnswerSheet::ShowTimeLimit()
{
    if (m_ui)
        m_ui->leftTimeText->setText(QString::number(m_timeLimit));
}

void CDlgAnswerSheet::LoadQuizFile(const std::string& path)
{
    if (!m_wnd)
        return;
    if (path.empty()) {
        LangMessageBox(m_wnd, "The file name can not be empty!", "Information", MB_OK | MB_ICONINFORMATION);
        return;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        LangMessageBox(m_wnd, "Failed to open the file!", "Error", MB_OK | MB_ICONERROR);
        return;
    }
    // The paper may be large: the file is mapped rather than read when it can be.
    QByteArray read;
    std::span<const uint8_t> bytes;
    if (uchar* mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr) {
        bytes = std::span<const uint8_t>(mapped, static_cast<size_t>(file.size()));
    } else {
        read = file.readAll();
        bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(read.constData()), size_t(read.size()));
    }
    QuizFile quiz;
    if (!DecodeQuizFile(bytes, quiz)) {
        LangMessageBox(m_wnd, "Unknown format of the file!", "Informatioin", MB_OK | MB_ICONINFORMATION);
        return;
    }

    m_title = quiz.title;
    m_ui->titleEdit->setPlainText(QString::fromStdString(m_title));
    m_answers.clear();
    CWaitCursor wait;
    m_correct = quiz.answers;
    m_answers.assign(m_correct.size(), 0);
    m_timeLimit = quiz.minutes;
    if (quiz.hasPaper) {
        m_paperName = quiz.paperName;
        // Only the stored name's file-name part, and only into the receive folder itself.
        const std::string name = PaperFileName(quiz.paperName);
        if (!name.empty() && !m_env.m_recvDir.empty()) {
            const std::string paper = m_env.m_recvDir + "/" + name;
            if (ExtractPaper(bytes.data() + quiz.paperOffset, quiz.paperSize, paper)) {
                m_paperPath = paper;
                if (m_opener)
                    m_opener(paper);
            }
        }
    }
    ShowTimeLimit();
    m_wnd->update();
}

bool CDlgAnswerSheet::ExtractPaper(const uint8_t* bytes, size_t size, const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // The paper is always made anew: an old file, or a link in its place, goes first (a link is
    // removed as a link), and the new one is created exclusively, so no link is ever followed.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!ec && fs::exists(status)) {
        if (fs::is_directory(status) || !fs::remove(path, ec))
            return false;
    }
    QFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const qint64 written = size ? out.write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(size)) : 0;
    out.close();
    if (written != static_cast<qint64>(size)) {
        fs::remove(path, ec);
        return false;
    }
    return true;
}

QRect CDlgAnswerSheet::CircleRect(int row, int column) const
{
    const int w = (m_grid.right() - m_grid.left()) / kColumns;
    const int h = (m_grid.bottom() - m_grid.top()) / kRowsPerPage;
    return QRect(m_grid.left() + column * w + kCircleInset, m_grid.top() + row * h + kCircleInset, kCircleSize,
                 kCircleSize);
}

void CDlgAnswerSheet::Paint(QPainter& painter)
{
    const int count = static_cast<int>(m_answers.size());
    if (m_pageStart < 0 || m_pageStart > count - 1)
        m_pageStart = 0;
    const int h = (m_grid.bottom() - m_grid.top()) / kRowsPerPage;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(QPen(Qt::black, 1));
    for (int r = 0; r < kRowsPerPage && m_pageStart + r < count; ++r) {
        const uint16_t word = m_answers[size_t(m_pageStart + r)];
        for (int c = 0; c < kColumns; ++c) {
            painter.setBrush((word >> c) & 1 ? Qt::black : Qt::white);
            painter.drawEllipse(QRectF(CircleRect(r, c)).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        painter.drawText(QRect(m_grid.left() - 16, m_grid.top() + r * h + kCircleInset, 16, h),
                         Qt::AlignLeft | Qt::AlignTop, QString::number(m_pageStart + r + 1));
    }
}

void CDlgAnswerSheet::OnGridClick(QPoint point)
{
    if (!m_wnd)
        return;
    const int count = static_cast<int>(m_answers.size());
    for (int r = 0; r < kRowsPerPage && m_pageStart >= 0 && m_pageStart + r < count; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const QRect circle = CircleRect(r, c);
            if (!circle.contains(point))
                continue;
            m_answers[size_t(m_pageStart + r)] ^= static_cast<uint16_t>(1u << c);
            m_wnd->update(circle.adjusted(-1, -1, 1, 1));
            return;
        }
    }
}

void CDlgAnswerSheet::OnPrevPage()
{
    if (!m_ui)
        return;
    m_pageStart = std::max(m_pageStart - kRowsPerPage, 0);
    if (m_pageStart == 0)
        m_ui->prevButton->setEnabled(false);
    m_ui->nextButton->setEnabled(static_cast<int>(m_answers.size()) - m_pageStart >= kRowsPerPage);
    m_wnd->update();
}

void CDlgAnswerSheet::OnNextPage()
{
    if (!m_ui)
        return;
    m_pageStart += kRowsPerPage;
    if (m_pageStart != 0)
        m_ui->prevButton->setEnabled(true);
    m_ui->nextButton->setEnabled(static_cast<int>(m_answers.size()) - m_pageStart >= kRowsPerPage);
    m_wnd->update();
}

void CDlgAnswerSheet::OnTimer()
{
    if (!m_ui || !m_countdown)
        return;
    ++m_elapsed;
    const int64_t limit = int64_t{m_timeLimit} * 60;
    m_ui->leftTimeText->setText(QString::fromStdString(CountdownText(limit - m_elapsed)));
    if (m_elapsed < limit)
        return;
    StopCountdown();
    SubmitAnswers();
    if (!m_timeOutShown) {
        m_timeOutShown = true;
        LangMessageBox(m_wnd, "Time out to answer the papaer!", "Information", MB_OK | MB_ICONINFORMATION);
    }
}

void CDlgAnswerSheet::OnSubmit()
{
    if (!m_ui)
        return;
    if (LangMessageBox(m_wnd, "You will can not modify the test paper after you submit it, would you like to submit?",
                       "Information", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    SubmitAnswers();
    if (m_ui)
        m_ui->submitButton->setEnabled(false);
}

void CDlgAnswerSheet::SubmitAnswers()
{
    if (m_submitted || m_answers.empty())
        return;
    StopCountdown();
    if (const auto packet = BuildQuizAnswers(m_env.m_self.id, m_env.m_teacher.id, m_answers); packet && m_send)
        m_send(*packet);
    m_submitted = true;
}

void CDlgAnswerSheet::OnTestStopped(uint8_t subCode, std::span<const uint8_t>)
{
    if (subCode != kQuizSubCodeStop || !m_wnd)
        return;
    if (m_submitted) {
        m_wnd->PostCancel();
        return;
    }
    m_submitted = true;
    m_wnd->PostCancel();
    LangMessageBox(m_wnd->parentWidget(), "Test is finished , you have be treated as waiver!", "Information",
                   MB_OK | MB_ICONINFORMATION);
}

void CDlgAnswerSheet::OnCancel()
{
    if (!m_wnd)
        return;
    if (!m_submitted) {
        if (LangMessageBox(m_wnd, "You have not submit the answer,would like to submit it?", "Information",
                           MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        SubmitAnswers();
    }
    m_submitted = true;
    StopCountdown();
    DestroyWindow();
}
