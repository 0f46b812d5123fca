#include "core/settings/PSConfig.h"

#include "core/settings/ClientEnv.h"
#include "core/settings/DlgPPClass.h"
#include "core/settings/Language.h"
#include "core/settings/PAssiManager.h"
#include "core/settings/PPAttrib.h"
#include "core/settings/PPDevice.h"
#include "core/settings/PPFormat.h"
#include "core/settings/PPNetwork.h"
#include "core/settings/PPServer.h"
#include "core/settings/PPSound.h"

#include <QHBoxLayout>
#include <QString>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CPSConfig::CPSConfig(CClientEnv& env, QWidget* parent, SessionSender sendSession) : QDialog(parent)
{
    setObjectName(QStringLiteral("PSConfig"));
    setWindowTitle(QStringLiteral("System setting"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    // Every tab in sight, as a property sheet's row of tabs.
    m_tabs->setUsesScrollButtons(false);
    m_pages.push_back(new CPPFormat(env, m_tabs));
    m_pages.push_back(new CPPDevice(env, m_tabs));
    m_pages.push_back(new CDlgPPClass(env, m_tabs));
    m_pages.push_back(new CPPSound(env, m_tabs));
    if (env.m_self.role == UserRoleTeacher)
        m_pages.push_back(new CPAssiManager(env, m_tabs));
    m_pages.push_back(new CPPNetwork(env, m_tabs));
    m_pages.push_back(new CPPServer(env, m_tabs));
    m_pages.push_back(new CPPAttrib(env, m_tabs, std::move(sendSession)));
    for (CSettingsPage* page : m_pages)
        m_tabs->addTab(page, QString::fromUtf8(page->Caption()));

    // No Apply and no Help button.
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CPSConfig::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CPSConfig::reject);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CPSConfig::OnPageChanged);
    OnInitDialog();
}

CPSConfig::~CPSConfig() = default;

void CPSConfig::OnInitDialog()
{
    LangSetWindowText(this, "System setting");
    LangSetWindowText(m_ok, "OK");
    LangSetWindowText(m_cancel, "Cancel");
    LangTranslateTabs(m_tabs);
    m_active = m_tabs->currentIndex();
    if (CSettingsPage* first = Page(m_active))
        first->Activate();
}

CSettingsPage* CPSConfig::Page(int index) const
{
    return index >= 0 && index < PageCount() ? m_pages[size_t(index)] : nullptr;
}

void CPSConfig::OnPageChanged(int index)
{
    if (m_changingBack)
        return;
    // A page with a refused value is not left.
    if (CSettingsPage* leaving = Page(m_active); leaving && !leaving->TakeValues()) {
        m_changingBack = true;
        m_tabs->setCurrentIndex(m_active);
        m_changingBack = false;
        return;
    }
    m_active = index;
    if (CSettingsPage* page = Page(index))
        page->Activate();
}

void CPSConfig::accept()
{
    if (CSettingsPage* shown = Page(m_active); shown && !shown->TakeValues())
        return;
    for (CSettingsPage* page : m_pages) {
        if (page->IsInitialised())
            page->OnOK();
    }
    QDialog::accept();
}

void CPSConfig::reject()
{
    for (CSettingsPage* page : m_pages) {
        if (page->IsInitialised())
            page->OnCancel();
    }
    QDialog::reject();
}

ConfigApplyState ConfigApplyState::Of(const CClientEnv& env)
{
    ConfigApplyState s;
    s.receiveProtocol = env.ReceiveProtocol;
    s.multicastBindIP = env.MulticastBindIP;
    s.wbColor = env.WBColor;
    s.autoHideTools = env.AutoHideTools;
    s.showInfo = env.ShowInfo;
    return s;
}

ConfigApplySteps StepsAfterConfig(const ConfigApplyState& before, const ConfigApplyState& after)
{
    constexpr int32_t kMulticast = 2;
    ConfigApplySteps steps;
    const bool bindChanged = QString::fromStdString(before.multicastBindIP)
                                 .compare(QString::fromStdString(after.multicastBindIP), Qt::CaseInsensitive) != 0;
    steps.reopenMulticast =
        bindChanged && (before.receiveProtocol == kMulticast || after.receiveProtocol == kMulticast);
    steps.redrawBoard = before.wbColor != after.wbColor;
    steps.applyBoardSettings = before.autoHideTools != after.autoHideTools;
    steps.slideStatusPanel = before.showInfo != after.showInfo;
    return steps;
}
