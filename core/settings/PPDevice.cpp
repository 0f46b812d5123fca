#include "core/settings/PPDevice.h"

#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "ui_PPDevice.h"

CPPDevice::CPPDevice(CClientEnv& env, QWidget* parent)
    : CSettingsPage(env, parent), m_ui(std::make_unique<Ui::PPDevice>())
{
    m_ui->setupUi(this);
    connect(m_ui->videoSourceButton, &QPushButton::clicked, this, &CPPDevice::OnVideoSource);
    connect(m_ui->videoFormatButton, &QPushButton::clicked, this, &CPPDevice::OnVideoFormat);

    CClientEnv& e = m_env;
    QComboBox* drivers = m_ui->videoDriverList;
    // A negative driver index shows the first driver; the setting stays unless another is chosen.
    m_bind.Add<int32_t, int>(
        drivers, [&e] { return e.VideoDriver; }, [&e](const int32_t& v) { e.VideoDriver = v; },
        [drivers](const int32_t& v) { return v < 0                  ? (drivers->count() > 0 ? 0 : -1)
                                             : v < drivers->count() ? v
                                                                    : -1; },
        [](const int& v) { return int32_t(v); }, [drivers] { return drivers->currentIndex(); },
        [drivers](const int& v) { drivers->setCurrentIndex(v); });
    m_bind.Index(m_ui->playDeviceList, e.WavePlayDevice);
    m_bind.Index(m_ui->recordDeviceList, e.WaveRecordDevice);
}

CPPDevice::~CPPDevice() = default;

void CPPDevice::OnInitDialog()
{
    LangTranslateWindow(this, true);
    IMediaServices& media = MediaServices();
    for (const IMediaServices::CaptureDriverInfo& driver : media.CaptureDrivers())
        m_ui->videoDriverList->addItem(QString::fromStdString(driver.name + ",   " + driver.version));
    m_ui->playDeviceList->addItem(LangQString("Default device"));
    for (const std::string& device : media.PlaybackDevices())
        m_ui->playDeviceList->addItem(QString::fromStdString(device));
    m_ui->recordDeviceList->addItem(LangQString("Default device"));
    for (const std::string& device : media.RecordingDevices())
        m_ui->recordDeviceList->addItem(QString::fromStdString(device));
    m_bind.Load();
}

void CPPDevice::OnVideoSource()
{
    RunVideoSetting(true);
}

void CPPDevice::OnVideoFormat()
{
    RunVideoSetting(false);
}

void CPPDevice::RunVideoSetting(bool source)
{
    // The dialog works on the driver chosen here.
    TakeValues();
    std::unique_ptr<IDlgVideoSetting> dialog = MediaServices().CreateDlgVideoSetting(this);
    if (!dialog)
        return;
    if (source)
        dialog->SetSourceRequest(1);
    else
        dialog->SetFormatRequest(1);
    dialog->Exec();
}
