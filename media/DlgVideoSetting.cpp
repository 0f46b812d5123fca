#include "media/DlgVideoSetting.h"

#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "media/VideoHost.h"
#include "platform/desktop/MessageBox.h"

#include "ui_DlgVideoSetting.h"

#include <QApplication>
#include <QCursor>

namespace {

// The wait cursor for the life of the object.
class CWaitCursor
{
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

CDlgVideoSetting::CDlgVideoSetting(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::DlgVideoSetting>())
{
    m_ui->setupUi(this);
    connect(m_ui->resetButton, &QPushButton::clicked, this, &CDlgVideoSetting::OnReset);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

CDlgVideoSetting::~CDlgVideoSetting()
{
    m_capture.Destroy();
}

QWidget* CDlgVideoSetting::Preview() const
{
    return m_ui->preview;
}

QWidget* CDlgVideoSetting::ResetButton() const
{
    return m_ui->resetButton;
}

QWidget* CDlgVideoSetting::CancelButton() const
{
    return m_ui->cancelButton;
}

bool CDlgVideoSetting::CreateCapture()
{
    CWaitCursor wait;
    m_capture.SetShowFormatDialog(m_showFormat != 0);
    m_capture.SetShowSourceDialog(m_showSource != 0);
    const QRect frame(QPoint(0, 0), m_ui->preview->size());
    return m_capture.Create(m_ui->preview, frame, VideoHost().Env().VideoDriver, nullptr);
}

bool CDlgVideoSetting::InitDialog()
{
    CClientEnv& env = VideoHost().Env();
    const int w = env.VideoWidth > 0 ? env.VideoWidth : 176;
    const int h = env.VideoHeight > 0 ? env.VideoHeight : 144;
    const int dx = w - m_ui->preview->width();
    const int dy = h - m_ui->preview->height();
    resize(width() + dx, height() + dy);
    m_ui->preview->resize(w, h);
    m_ui->resetButton->move(m_ui->resetButton->pos() + QPoint(dx, dy));
    m_ui->cancelButton->move(m_ui->cancelButton->pos() + QPoint(dx, dy));
    const bool ok = CreateCapture();
    if (!ok) {
        m_ui->resetButton->setEnabled(false);
        LangMessageBox(this, "Failed to initialize the video device!", "Error", MB_OK | MB_ICONERROR);
    }
    LangTranslateWindow(this, true);
    return ok;
}

void CDlgVideoSetting::OnReset()
{
    m_capture.Destroy();
    if (!CreateCapture())
        LangMessageBox(this, "Failed to initialize the video device!", "Error", MB_OK | MB_ICONERROR);
}

int CDlgVideoSetting::Exec()
{
    InitDialog();
    const int result = RunModalDialog(*this);
    m_capture.Destroy();
    return result;
}
