#include "classroom/DlgVote.h"

#include "classroom/DialogWindow.h"
#include "classroom/VoteCommands.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/Protocol.h"
#include "platform/desktop/MessageBox.h"
#include "ui_DlgVote.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTreeWidgetItem>

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

constexpr const char* kVoteFilter = "Vote Files (*.vot)";

uint32_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Picture 2 of the list's pictures: a student at a desk, 16 x 16.
QIcon StudentRowIcon()
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 110, 190));
    p.drawEllipse(QRectF(5, 1, 6, 6));
    QPainterPath body;
    body.moveTo(2, 15);
    body.cubicTo(2, 9, 14, 9, 14, 15);
    body.closeSubpath();
    p.drawPath(body);
    return QIcon(picture);
}

void Centre(QWidget& window)
{
    const QWidget* parent = window.parentWidget();
    const QRect area = parent ? parent->frameGeometry() : window.screen()->availableGeometry();
    window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

} // namespace

CDlgVote::CDlgVote(CClientEnv& env, SessionSender send)
    : m_env(env), m_send(std::move(send)), m_clock(SteadyMilliseconds)
{
}

CDlgVote::~CDlgVote() = default;

void CDlgVote::SetStudents(std::span<const uint32_t> ids)
{
    m_participants.clear();
    m_answers.clear();
    m_answered.clear();
    for (uint32_t id : ids) {
        // A teacher-role member's client takes no question, nor does a seat that only casts, so the
        // vote waits for the students alone.
        const UserPtr user = m_env.m_userList.FindUser(id);
        if (id == m_env.m_self.id || !user || user->role != UserRoleStudent)
            continue;
        m_participants.push_back(id);
        m_answers.push_back(0);
        m_answered.push_back(false);
    }
}

void CDlgVote::DestroyWindow()
{
    CModelessDialog::DestroyWindow();
    m_ui.reset();
    m_running = false;
}

bool CDlgVote::Create(QWidget* parent)
{
    if (!NewWindow(parent))
        return false;
    m_wnd->setAttribute(Qt::WA_DeleteOnClose, false);
    m_ui = std::make_unique<Ui::DlgVote>();
    m_ui->setupUi(m_wnd);
    m_wnd->onCancel = [this] { OnClose(); };

    Ui::DlgVote& ui = *m_ui;
    const std::array<QCheckBox*, kVoteChoiceCount> boxes = {ui.answerACheck, ui.answerBCheck, ui.answerCCheck,
                                                            ui.answerDCheck, ui.answerECheck};
    for (int i = 0; i < static_cast<int>(boxes.size()); ++i)
        QObject::connect(boxes[size_t(i)], &QCheckBox::clicked, m_wnd, [this, i] { OnAnswerCheck(i); });
    for (QLineEdit* edit : {ui.choiceAEdit, ui.choiceBEdit, ui.choiceCEdit, ui.choiceDEdit, ui.choiceEEdit})
        edit->setMaxLength(kMaxChoiceChars);
    QObject::connect(ui.contentEdit, &QPlainTextEdit::textChanged, m_wnd, [this] {
        QPlainTextEdit* edit = m_ui->contentEdit;
        const QString text = edit->toPlainText();
        if (text.size() <= kMaxContentChars)
            return;
        edit->setPlainText(text.left(kMaxContentChars));
        edit->moveCursor(QTextCursor::End);
    });
    QObject::connect(ui.singleCheck, &QCheckBox::clicked, m_wnd, [this] {
        ReadControls();
        EnforceSingleChoice();
    });
    QObject::connect(ui.saveButton, &QPushButton::clicked, m_wnd, [this] { SaveVoteFile(); });
    QObject::connect(ui.openButton, &QPushButton::clicked, m_wnd, [this] { OpenVoteFile(); });
    QObject::connect(ui.startButton, &QPushButton::clicked, m_wnd, [this] { OnStart(); });
    QObject::connect(ui.stopButton, &QPushButton::clicked, m_wnd, [this] { OnStop(); });
    QObject::connect(ui.cancelButton, &QPushButton::clicked, m_wnd, [this] { OnClose(); });

    // OnInitDialog.
    m_running = false;
    m_question = VoteFile{};

    ShowControls();
    ui.stopButton->setEnabled(false);
    QTreeWidget* list = ui.studentList;
    list->setIconSize(QSize(16, 16));
    const int widths[] = {100, 80, 100, 100};
    for (int c = 0; c < 4; ++c) {
        list->header()->resizeSection(c, widths[c]);
        list->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    }
    FillList();
    Centre(*m_wnd);
    m_startTime = 0;
    LangTranslateWindow(m_wnd, true);
    ui.typeCombo->clear();
    ui.typeCombo->addItem(LangQString("Muti-choice"));
    ui.typeCombo->addItem(LangQString("Single-choice"));
    ui.typeCombo->setCurrentIndex(0);
    QObject::connect(ui.typeCombo, &QComboBox::activated, m_wnd, [this](int index) { OnQuestionType(index); });
    return true;
}

void CDlgVote::FillList()
{
    QTreeWidget* list = m_ui->studentList;
    list->clear();
    const QIcon icon = StudentRowIcon();
    for (uint32_t id : m_participants) {
        const UserPtr user = m_env.m_userList.FindUser(id);
        if (!user || id == m_env.m_self.id)
            continue;
        auto* row = new QTreeWidgetItem(list);
        row->setText(ColumnStudent, QString::fromStdString(user->loginName));
        row->setIcon(ColumnStudent, icon);
        row->setData(ColumnStudent, Qt::UserRole, id);
        for (int c = 0; c < 4; ++c)
            row->setTextAlignment(c, Qt::AlignCenter);
    }
}

QTreeWidgetItem* CDlgVote::RowOf(uint32_t userId) const
{
    if (!m_ui)
        return nullptr;
    QTreeWidget* list = m_ui->studentList;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (row->data(ColumnStudent, Qt::UserRole).toUInt() == userId)
            return row;
    }
    return nullptr;
}

bool CDlgVote::IsCorrect(int box) const
{
    return (m_question.mask >> box) & 1;
}

void CDlgVote::SetCorrect(int box, bool on)
{
    const auto bit = static_cast<uint8_t>(1u << box);
    m_question.mask = on ? (m_question.mask | bit) : (m_question.mask & ~bit);
}

void CDlgVote::ReadControls()
{
    if (!m_ui)
        return;
    Ui::DlgVote& ui = *m_ui;
    m_question.content = ui.contentEdit->toPlainText().left(kMaxContentChars).toStdString();
    const QLineEdit* edits[] = {ui.choiceAEdit, ui.choiceBEdit, ui.choiceCEdit, ui.choiceDEdit, ui.choiceEEdit};
    const QCheckBox* boxes[] = {ui.answerACheck, ui.answerBCheck, ui.answerCCheck, ui.answerDCheck, ui.answerECheck};
    m_question.mask = 0;
    for (int i = 0; i < static_cast<int>(kVoteChoiceCount); ++i) {
        m_question.choices[size_t(i)] = edits[i]->text().left(kMaxChoiceChars).toStdString();
        SetCorrect(i, boxes[i]->isChecked());
    }
    m_question.flag = ui.flagCheck->isChecked() ? 1 : 0;
    m_question.single = ui.singleCheck->isChecked() ? 1 : 0;
}

void CDlgVote::ShowControls()
{
    if (!m_ui)
        return;
    Ui::DlgVote& ui = *m_ui;
    const QString content = QString::fromStdString(m_question.content);
    if (ui.contentEdit->toPlainText() != content)
        ui.contentEdit->setPlainText(content);
    QLineEdit* edits[] = {ui.choiceAEdit, ui.choiceBEdit, ui.choiceCEdit, ui.choiceDEdit, ui.choiceEEdit};
    QCheckBox* boxes[] = {ui.answerACheck, ui.answerBCheck, ui.answerCCheck, ui.answerDCheck, ui.answerECheck};
    for (int i = 0; i < static_cast<int>(kVoteChoiceCount); ++i) {
        edits[i]->setText(QString::fromStdString(m_question.choices[size_t(i)]));
        boxes[i]->setChecked(IsCorrect(i));
    }
    ui.flagCheck->setChecked(m_question.flag != 0);
    ui.singleCheck->setChecked(m_question.single != 0);
    if (ui.typeCombo->count() > 1)
        ui.typeCombo->setCurrentIndex(m_question.single ? 1 : 0);
}

void CDlgVote::SelectTab(int tab)
{
    if (m_ui)
        m_ui->tabs->setCurrentIndex(tab);
}

void CDlgVote::EnforceSingleChoice()
{
    if (!m_question.single)
        return;
    for (int i = 0; i < static_cast<int>(kVoteChoiceCount); ++i) {
        if (IsCorrect(i)) {
            m_question.mask = static_cast<uint8_t>(1u << i);
            break;
        }
    }
    ShowControls();
}

void CDlgVote::OnAnswerCheck(int box)
{
    if (!m_ui || box < 0 || box >= static_cast<int>(kVoteChoiceCount))
        return;
    ReadControls();
    if (m_question.single && IsCorrect(box)) {
        m_question.mask = static_cast<uint8_t>(1u << box);
        ShowControls();
    }
}

void CDlgVote::OnQuestionType(int index)
{
    if (!m_ui)
        return;
    ReadControls();
    m_question.single = index == 1 ? 1 : 0;
    ShowControls();
    EnforceSingleChoice();
}

void CDlgVote::OnStart()
{
    if (!m_ui)
        return;
    ReadControls();
    const auto filled = std::count_if(m_question.choices.begin(), m_question.choices.end(),
                                      [](const std::string& c) { return !c.empty(); });
    const char* problem = nullptr;
    if (m_question.content.empty())
        problem = "Please input the content of the paper!";
    else if (filled < 2)
        problem = "Please input the at least two selections!";
    else if ((m_question.mask & kAnswerMaskAll) == 0)
        problem = "Please input the selection!";
    if (problem) {
        LangMessageBox(m_wnd, problem, "Information", MB_OK | MB_ICONINFORMATION);
        return;
    }

    VoteQuestion question;
    question.flag = m_question.flag;
    question.single = m_question.single;
    question.mask = m_question.mask & kAnswerMaskAll;
    question.content = m_question.content;
    question.choices = m_question.choices;
    const std::vector<uint8_t> packet = BuildVoteQuestion(m_env.m_self.id, question);
    if (m_send)
        m_send(packet);

    m_ui->startButton->setEnabled(false);
    m_ui->stopButton->setEnabled(true);
    m_running = true;
    // A new question: every participant answers it afresh.
    std::fill(m_answers.begin(), m_answers.end(), uint8_t{0});
    std::fill(m_answered.begin(), m_answered.end(), false);
    QTreeWidget* list = m_ui->studentList;
    const QString answering = LangQString("Answering");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        list->topLevelItem(i)->setText(ColumnStatus, answering);
        list->topLevelItem(i)->setText(ColumnResult, QString());
    }
    m_startTime = m_clock();
}

void CDlgVote::OnStop()
{
    if (!m_ui)
        return;
    if (LangMessageBox(m_wnd, "Would you like to stop the test!", "Information", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (m_send)
        m_send(BuildVoteStop(m_env.m_self.id));
    m_ui->startButton->setEnabled(true);
    m_ui->stopButton->setEnabled(false);
    m_running = false;
}

void CDlgVote::OnClose()
{
    if (!m_wnd)
        return;
    if (m_running &&
        LangMessageBox(m_wnd, "Would you like to stop the test!", "Information", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (m_send)
        m_send(BuildVoteStop(m_env.m_self.id));
    DestroyWindow();
}

void CDlgVote::OnStudentAnswer(std::span<const uint8_t> payload)
{
    if (!m_ui || !m_running || payload.size() < 4)
        return;
    const uint32_t sender = LoadU32(payload.data());
    const std::optional<uint8_t> mask = ParseVoteAnswer(payload.subspan(4));
    if (!mask)
        return;
    QTreeWidgetItem* row = RowOf(sender);
    const auto it = std::find(m_participants.begin(), m_participants.end(), sender);
    if (!row || it == m_participants.end())
        return;
    const auto index = static_cast<size_t>(it - m_participants.begin());
    if (m_answered[index])
        return;
    m_answered[index] = true;
    const auto answer = static_cast<uint8_t>(*mask & kAnswerMaskAll);
    m_answers[index] = answer;
    row->setText(ColumnStatus, LangQString("Complete"));
    if (answer == 0) {
        row->setText(ColumnStatus, LangQString("Waive"));
        return;
    }
    row->setText(ColumnResult, QString::fromStdString(AnswerMaskText(answer)));
    row->setText(ColumnTimeUsed, QString::fromStdString(TimeUsedText(m_clock() - m_startTime)));
}

std::optional<QString> CDlgVote::ChooseVoteFile(bool save)
{
    QFileDialog dialog(m_wnd);
    dialog.setObjectName(save ? QStringLiteral("VoteSaveDialog") : QStringLiteral("VoteOpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!save)
        dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromLatin1(kVoteFilter));
    dialog.setDefaultSuffix(QStringLiteral("vot"));
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) {
        LangMessageBox(m_wnd, "The file name can not be empty!", "Information", MB_OK | MB_ICONINFORMATION);
        return std::nullopt;
    }
    return chosen.front();
}

void CDlgVote::SaveVoteFile()
{
    if (!m_ui)
        return;
    ReadControls();
    const bool noChoice = std::all_of(m_question.choices.begin(), m_question.choices.end(),
                                      [](const std::string& c) { return c.empty(); });
    if (m_question.content.empty()) {
        LangMessageBox(m_wnd, "Please input the content of the paper!", "Information", MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (noChoice) {
        LangMessageBox(m_wnd, "Please input the selection!", "Information", MB_OK | MB_ICONINFORMATION);
        return;
    }
    const std::optional<QString> path = ChooseVoteFile(true);
    if (!path)
        return;
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LangMessageBox(m_wnd, "Failed to open the file!", "Error", MB_OK | MB_ICONERROR);
        return;
    }
    const std::vector<uint8_t> bytes = EncodeVoteFile(m_question);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

void CDlgVote::OpenVoteFile()
{
    if (!m_ui)
        return;
    const std::optional<QString> path = ChooseVoteFile(false);
    if (!path)
        return;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        LangMessageBox(m_wnd, "Failed to open the file!", "Error", MB_OK | MB_ICONERROR);
        return;
    }
    const QByteArray bytes = file.read(static_cast<qint64>(kVoteFileSize));
    file.close();
    VoteFile read;
    if (!DecodeVoteFile(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), read)) {
        LangMessageBox(m_wnd, "Unknown format of the file!", "Informatioin", MB_OK | MB_ICONINFORMATION);
        return;
    }
    read.single = read.single ? 1 : 0;
    read.mask &= kAnswerMaskAll;
    m_question = std::move(read);
    ShowControls();
}
