#include "classroom/DlgSelectProgram.h"

#include "core/settings/Language.h"
#include "platform/system/WindowList.h"

#include "ui_DlgSelectProgram.h"

#include <QPixmap>
#include <QTreeWidget>

namespace {

constexpr int kRoleWindow = Qt::UserRole;
constexpr int kColumnWidth = 200;

} // namespace

CDlgSelectProgram::CDlgSelectProgram(uintptr_t mainWindow, QWidget* parent)
    : QDialog(parent), m_mainWindow(mainWindow), m_ui(std::make_unique<Ui::DlgSelectProgram>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("DlgSelectProgram"));
    QTreeWidget* list = m_ui->programList;
    list->setHeaderLabels({LangQString("Program name")});
    list->setColumnWidth(0, kColumnWidth);
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { OnOK(); });
    connect(m_ui->shareButton, &QPushButton::clicked, this, &CDlgSelectProgram::OnOK);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    FillList();
    LangTranslateWindow(this, true);
}

CDlgSelectProgram::~CDlgSelectProgram() = default;

void CDlgSelectProgram::FillList()
{
    m_chosenWindow = 0;
    QTreeWidget* list = m_ui->programList;
    list->clear();
    for (const TopLevelWindow& window : EnumTopLevelWindows(m_mainWindow)) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, QString::fromStdString(window.title));
        if (!window.icon.isNull())
            item->setIcon(0, QIcon(QPixmap::fromImage(window.icon)));
        item->setData(0, kRoleWindow, QVariant::fromValue<qulonglong>(window.id));
    }
}

int CDlgSelectProgram::RowCount() const
{
    return m_ui->programList->topLevelItemCount();
}

void CDlgSelectProgram::OnOK()
{
    QTreeWidgetItem* item = m_ui->programList->currentItem();
    if (!item || !item->isSelected())
        return;
    m_chosenWindow = uintptr_t(item->data(0, kRoleWindow).toULongLong());
    accept();
}
