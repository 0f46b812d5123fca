#include "core/frame/DlgFind.h"

#include "core/frame/StudentListCtrl.h"
#include "core/services/BoardServices.h"
#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"
#include "ui_DlgFind.h"

#include <QStandardItemModel>

CDlgFind::CDlgFind(int mode, CStudentListCtrl* list, ICourseTreeCtrl* courses, QWidget* owner)
    : QDialog(owner), m_ui(std::make_unique<Ui::DlgFind>()), m_mode(mode), m_list(list), m_courses(courses)
{
    m_ui->setupUi(this);
    m_ui->nameEdit->setMaxLength(kMaxText);
    connect(m_ui->findButton, &QPushButton::clicked, this, &CDlgFind::FindNext);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &CDlgFind::reject);
}

CDlgFind::~CDlgFind() = default;

void CDlgFind::Open()
{
    m_nextRow = 0;
    LangTranslateWindow(this, true);
    LangSetWindowText(this, m_mode == kModeMember ? "Find class member" : "Find course");
    adjustSize();
    if (QWidget* owner = parentWidget())
        move(owner->mapToGlobal(owner->rect().center()) - rect().center());
    show();
}

void CDlgFind::SetText(const std::string& text)
{
    m_ui->nameEdit->setText(QString::fromStdString(text));
}

void CDlgFind::FindNext()
{
    if (m_mode == kModeMember)
        FindMember();
    else
        FindCourse();
}

std::string CDlgFind::TakeText()
{
    const std::string text = m_ui->nameEdit->text().left(kMaxText).toStdString();
    if (text != m_lastText)
        m_nextRow = 0;
    m_lastText = text;
    return text;
}

void CDlgFind::FindMember()
{
    const QString needle = QString::fromStdString(TakeText()).toLower();
    if (!m_list)
        return;
    m_list->clearSelection();
    QStandardItemModel* model = m_list->Model();
    const int rows = model ? model->rowCount() : 0;
    auto matches = [&](int row) {
        const QStandardItem* item = model->item(row, 0);
        return item && item->text().toLower().contains(needle);
    };
    auto select = [&](int row) {
        const int one[] = {row};
        m_list->SelectRows(one);
        m_list->setFocus();
        m_nextRow = row + 1;
    };
    const int start = m_nextRow;
    bool found = false;
    for (int i = start; i < rows && !found; ++i) {
        if (matches(i)) {
            select(i);
            found = true;
        }
    }
    // A search that began below the top wraps round to it, so the member above is found again.
    for (int i = 0; i < std::min(start, rows) && !found; ++i) {
        if (matches(i)) {
            select(i);
            found = true;
        }
    }
    if (!found) {
        m_nextRow = 0;
        LangMessageBox(this, "Can not find anything!", "Information", MB_OK | MB_ICONINFORMATION);
    }
    if (m_nextRow >= rows)
        m_nextRow = 0;
}

void CDlgFind::FindCourse()
{
    const std::string text = TakeText();
    if (m_courses && m_courses->FindNext(text))
        if (QWidget* tree = m_courses->Widget())
            tree->setFocus();
}

void CDlgFind::reject()
{
    // A modeless dialog only hides; the next Find makes it anew.
    hide();
    setResult(QDialog::Rejected);
}
