#include "core/settings/DlgPPClass.h"

#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"
#include "ui_DlgPPClass.h"

#include <QColorDialog>

#include <climits>

namespace {

QColor FromColorRef(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

uint32_t ToColorRef(const QColor& c)
{
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

constexpr int kFileSpeedUnit = 1024; // the edit is in kbps, the setting in bytes per second

} // namespace

QString ClassBandwidthText(int32_t kbps)
{
    if (kbps == 0)
        return LangQString("No limited");
    if (kbps >= 1024)
        return QString::asprintf("%.2fMbps", kbps / 1024.0);
    return QString::asprintf("%dKbps", kbps);
}

CDlgPPClass::CDlgPPClass(CClientEnv& env, QWidget* parent)
    : CSettingsPage(env, parent), m_ui(std::make_unique<Ui::DlgPPClass>())
{
    m_ui->setupUi(this);
    m_ui->colorFrame->setAutoFillBackground(true);
    connect(m_ui->pasteLimitCheck, &QCheckBox::toggled, this, &CDlgPPClass::UpdatePasteControls);
    connect(m_ui->colorButton, &QPushButton::clicked, this, &CDlgPPClass::OnSelectColor);

    CClientEnv& e = m_env;
    m_bind.Check(m_ui->pasteLimitCheck, e.PasteBmpLimit);
    m_bind.Number(
        m_ui->pasteWidthEdit, [&e] { return int32_t(e.SizePasteBmp.width()); },
        [&e](const int32_t& v) { e.SizePasteBmp.setWidth(v); }, 0, INT_MAX);
    m_bind.Number(
        m_ui->pasteHeightEdit, [&e] { return int32_t(e.SizePasteBmp.height()); },
        [&e](const int32_t& v) { e.SizePasteBmp.setHeight(v); }, 0, INT_MAX);
    m_bind.Check(m_ui->pasteScaleCheck, e.PasteBmpScale);
    m_bind.Check(m_ui->screenNoVideoCheck, e.ScreenNOVideo);
    m_bind.Check(m_ui->teacherVoiceStopsCheck, e.TVoiceStopS);
    m_bind.Check(m_ui->autoHideToolsCheck, e.AutoHideTools);
    m_colorBinding = &m_bind.Add<uint32_t, uint32_t>(
        m_ui->colorButton, [&e] { return e.WBColor; }, [&e](const uint32_t& v) { e.WBColor = v; },
        [](const uint32_t& v) { return v; }, [](const uint32_t& v) { return v; }, [this] { return m_color; },
        [this](const uint32_t& v) { ShowColor(v); });
    m_bind.Check(m_ui->showInfoCheck, e.ShowInfo);
    m_bind.Check(m_ui->playLoopCheck, e.PlayLoop);
    // Checked means the second monitor (2); cleared the first (1).
    m_bind.Add<int32_t, int>(
        m_ui->secondMonitorCheck, [&e] { return e.MonitorIndex; }, [&e](const int32_t& v) { e.MonitorIndex = v; },
        [](const int32_t& v) { return v == 2 ? 1 : 0; }, [](const int& checked) { return int32_t(checked ? 2 : 1); },
        [this] { return m_ui->secondMonitorCheck->isChecked() ? 1 : 0; },
        [this](const int& checked) { m_ui->secondMonitorCheck->setChecked(checked != 0); });
    m_bind.Number(m_ui->kickoutScoreEdit, e.Kickout, 0, INT_MAX);
    m_bind.Number(m_ui->kickoutTimeEdit, e.KickoutTime, 1, 60);
    m_bind.Check(m_ui->multicastDistributeCheck, e.DistributeByMulti);
    m_bind.Number(
        m_ui->fileSpeedEdit, [&e] { return int32_t(e.FileSendSpeed / kFileSpeedUnit); },
        [&e](const int32_t& kbps) { e.FileSendSpeed = kbps * kFileSpeedUnit; }, 20, 100000);
}

CDlgPPClass::~CDlgPPClass() = default;

void CDlgPPClass::OnInitDialog()
{
    CSettingsPage::OnInitDialog();
    UpdatePasteControls();
    if (!m_env.IsTeacher()) {
        for (QWidget* w :
             {static_cast<QWidget*>(m_ui->kickoutScoreLabel), static_cast<QWidget*>(m_ui->kickoutTimeLabel),
              static_cast<QWidget*>(m_ui->fileSpeedLabel), static_cast<QWidget*>(m_ui->kickoutScoreEdit),
              static_cast<QWidget*>(m_ui->kickoutTimeEdit), static_cast<QWidget*>(m_ui->multicastDistributeCheck),
              static_cast<QWidget*>(m_ui->fileSpeedEdit)})
            w->setEnabled(false);
    }
    m_ui->classBandwidthText->setText(ClassBandwidthText(m_env.m_classBandwidth.load()));
}

void CDlgPPClass::UpdatePasteControls()
{
    const bool limited = m_ui->pasteLimitCheck->isChecked();
    m_ui->pasteWidthEdit->setEnabled(limited);
    m_ui->pasteHeightEdit->setEnabled(limited);
    m_ui->pasteScaleCheck->setEnabled(limited);
}

void CDlgPPClass::ShowColor(uint32_t color)
{
    m_color = color;
    QPalette pal = m_ui->colorFrame->palette();
    pal.setColor(QPalette::Window, FromColorRef(color));
    m_ui->colorFrame->setPalette(pal);
    m_ui->colorFrame->update();
}

void CDlgPPClass::OnSelectColor()
{
    QColorDialog dialog(FromColorRef(m_color), this);
    dialog.setObjectName(QStringLiteral("ColorDialog"));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return;
    ShowColor(ToColorRef(dialog.currentColor()));
    m_colorBinding->Store();
}
