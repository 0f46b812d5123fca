#include "classroom/DlgVoteAnswer.h"

#include "classroom/DialogWindow.h"
#include "classroom/VoteCommands.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/Protocol.h"
#include "platform/desktop/MessageBox.h"
#include "ui_DlgVoteAnswer.h"

#include <algorithm>

namespace {

constexpr const char* kWaiveQuestion = "You have not finished the test paper,would like to waive!";

} // namespace

CDlgVoteAnswer::CDlgVoteAnswer(CClientEnv& env, SessionSender send) : m_env(env), m_send(std::move(send)) {}

CDlgVoteAnswer::~CDlgVoteAnswer() = default;

void CDlgVoteAnswer::DestroyWindow()
{
    CModelessDialog::DestroyWindow();
    m_ui.reset();
}

bool CDlgVoteAnswer::Create(QWidget* parent)
{
    if (!NewWindow(parent))
        return false;
    m_ui = std::make_unique<Ui::DlgVoteAnswer>();
    m_ui->setupUi(m_wnd);
    m_wnd->onCancel = [this] { OnCancel(); };
    Ui::DlgVoteAnswer& ui = *m_ui;
    const QCheckBox* boxes[] = {ui.answerACheck, ui.answerBCheck, ui.answerCCheck, ui.answerDCheck, ui.answerECheck};
    for (int i = 0; i < static_cast<int>(kVoteChoiceCount); ++i)
        QObject::connect(boxes[i], &QCheckBox::clicked, m_wnd, [this, i] { OnAnswerCheck(i); });
    QObject::connect(ui.submitButton, &QPushButton::clicked, m_wnd, [this] { OnSubmit(); });
    QObject::connect(ui.waiveButton, &QPushButton::clicked, m_wnd, [this] { OnWaive(); });

    // OnInitDialog.
    m_answered = false;
    LangTranslateWindow(m_wnd, true);
    EnableChoiceBoxes();
    ShowControls();
    if (parent) {
        const QRect area = parent->frameGeometry();
        m_wnd->move(area.center() - QPoint(m_wnd->width() / 2, m_wnd->height() / 2));
    }
    return true;
}

void CDlgVoteAnswer::EnableChoiceBoxes()
{
    if (!m_ui)
        return;
    Ui::DlgVoteAnswer& ui = *m_ui;
    QCheckBox* boxes[] = {ui.answerACheck, ui.answerBCheck, ui.answerCCheck, ui.answerDCheck, ui.answerECheck};
    for (int i = 0; i < static_cast<int>(kVoteChoiceCount); ++i)
        boxes[i]->setEnabled(!m_choices[size_t(i)].empty());
}

void CDlgVoteAnswer::ReadControls()
{
    if (!m_ui)
        return;
    Ui::DlgVoteAnswer& ui = *m_ui;
    const QCheckBox* boxes[] = {ui.answerACheck, ui.answerBCheck, ui.answerCCheck, ui.answerDCheck, ui.answerECheck};
    for (int i = 0; i < static_cast<int>(kVoteChoiceCount); ++i)
        m_ticks[size_t(i)] = boxes[i]->isChecked();
}

void CDlgVoteAnswer::ShowControls()
{
    if (!m_ui)
        return;
    Ui::DlgVoteAnswer& ui = *m_ui;
    ui.contentEdit->setPlainText(QString::fromStdString(m_content));
    QLineEdit* edits[] = {ui.choiceAEdit, ui.choiceBEdit, ui.choiceCEdit, ui.choiceDEdit, ui.choiceEEdit};
    QCheckBox* boxes[] = {ui.answerACheck, ui.answerBCheck, ui.answerCCheck, ui.answerDCheck, ui.answerECheck};
    for (int i = 0; i < static_cast<int>(kVoteChoiceCount); ++i) {
        edits[i]->setText(QString::fromStdString(m_choices[size_t(i)]));
        boxes[i]->setChecked(m_ticks[size_t(i)]);
    }
    ui.flagCheck->setChecked(m_flag);
    ui.typeCombo->setCurrentIndex(m_single ? 1 : 0);
}

uint8_t CDlgVoteAnswer::AnswerMask() const
{
    uint8_t mask = 0;
    for (int i = 0; i < static_cast<int>(kVoteChoiceCount); ++i)
        if (m_ticks[size_t(i)])
            mask |= static_cast<uint8_t>(1u << i);
    return mask;
}

void CDlgVoteAnswer::OnVoteCommand(uint8_t subCode, std::span<const uint8_t> payload)
{
    if (payload.size() < 4)
        return;
    if (subCode == kQuizSubCodeQuestion) {
        VoteQuestion question;
        if (!ParseVoteQuestion(payload.subspan(4), question))
            return;
        m_teacherId = LoadU32(payload.data());
        m_flag = question.flag != 0;
        m_single = question.single != 0;
        m_correct = question.mask;
        m_content = std::move(question.content);
        m_choices = std::move(question.choices);
        if (m_ui) {
            EnableChoiceBoxes();
            m_ui->submitButton->setEnabled(true);
            m_ui->waiveButton->setEnabled(true);
            m_ticks.fill(false);
            ShowControls();
        }
        m_answered = false;
        if (m_ui)
            m_ui->typeCombo->setCurrentIndex(m_single ? 1 : 0);
        return;
    }
    if (subCode != kQuizSubCodeStop || !m_wnd)
        return;
    // The window hides without sending anything: the student counts as waived only when a mask of 0
    // arrives, so the teacher's list keeps "Answering".
    if (m_answered) {
        m_wnd->PostCancel();
        return;
    }
    m_answered = true;
    m_wnd->PostCancel();
    LangMessageBox(m_wnd->parentWidget(), "Test is finished , you have be treated as waiver!", "Information",
                   MB_OK | MB_ICONINFORMATION);
}

void CDlgVoteAnswer::OnAnswerCheck(int box)
{
    if (!m_ui || box < 0 || box >= static_cast<int>(kVoteChoiceCount))
        return;
    ReadControls();
    if (m_single) {
        for (int i = 0; i < static_cast<int>(kVoteChoiceCount); ++i)
            if (i != box)
                m_ticks[size_t(i)] = false;
    }
    ShowControls();
}

void CDlgVoteAnswer::OnSubmit()
{
    if (!m_ui)
        return;
    ReadControls();
    const uint8_t mask = AnswerMask();
    if (mask == 0 && LangMessageBox(m_wnd, kWaiveQuestion, "Information", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (LangMessageBox(m_wnd, "You will can not modify the test paper after you submit it, would you like to submit?",
                       "Information", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    EnableAnswerControls(false);
    SendAnswer(mask);
}

void CDlgVoteAnswer::OnWaive()
{
    if (!m_ui)
        return;
    if (LangMessageBox(m_wnd, "Would like to waive?", "Information", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    EnableAnswerControls(false);
    SendAnswer(0);
}

void CDlgVoteAnswer::OnCancel()
{
    if (!m_wnd)
        return;
    if (!m_answered) {
        if (LangMessageBox(m_wnd, kWaiveQuestion, "Information", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        SendAnswer(0);
    }
    m_answered = true;
    m_wnd->hide();
}

void CDlgVoteAnswer::SendAnswer(uint8_t mask)
{
    if (m_send)
        m_send(BuildVoteAnswer(m_env.m_self.id, m_teacherId, mask));
    m_answered = true;
}

void CDlgVoteAnswer::EnableAnswerControls(bool enable)
{
    if (!m_ui)
        return;
    Ui::DlgVoteAnswer& ui = *m_ui;
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui.answerACheck, ui.answerBCheck, ui.answerCCheck, ui.answerDCheck,
                                         ui.answerECheck, ui.submitButton, ui.waiveButton})
        w->setEnabled(enable);
}
