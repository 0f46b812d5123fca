#include "platform/video/CaptureDialogs.h"

#include "platform/desktop/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QListWidget>
#include <QSlider>
#include <QVBoxLayout>

CDlgCaptureFormat::CDlgCaptureFormat(QWidget* parent, const IVideoDevice& device, uint32_t preferredFourCC)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgCaptureFormat"));
    setWindowTitle(QStringLiteral("Video format"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    for (const VideoFormat& f : device.Formats()) {
        QString text = QString::fromStdString(f.description.empty() ? FourCCText(f.fourcc) : f.description);
        if (f.width > 0)
            text += QStringLiteral("  %1 x %2").arg(f.width).arg(f.height);
        auto* item = new QListWidgetItem(text, m_list);
        item->setData(Qt::UserRole, f.fourcc);
        if (f.fourcc == preferredFourCC && !m_list->currentItem())
            m_list->setCurrentItem(item);
    }
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

uint32_t CDlgCaptureFormat::SelectedFourCC() const
{
    const QListWidgetItem* item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toUInt() : 0;
}

CDlgCaptureSource::CDlgCaptureSource(QWidget* parent, IVideoDevice& device)
    : QDialog(parent), m_device(device), m_initial(device.Controls())
{
    setObjectName(QStringLiteral("DlgCaptureSource"));
    setWindowTitle(QStringLiteral("Video source"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (const VideoControl& c : m_initial) {
        const uint32_t id = c.id;
        const QString name = QString::fromStdString(c.name);
        if (c.kind == VideoControl::Boolean) {
            auto* box = new QCheckBox(this);
            box->setChecked(c.value != 0);
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) { m_device.SetControl(id, on ? 1 : 0); });
            form->addRow(name, box);
        } else if (c.kind == VideoControl::Menu) {
            auto* combo = new QComboBox(this);
            for (const std::string& item : c.menuItems)
                combo->addItem(QString::fromStdString(item));
            combo->setCurrentIndex(c.value - c.minimum);
            const int32_t minimum = c.minimum;
            connect(combo, &QComboBox::currentIndexChanged, this,
                    [this, id, minimum](int index) { m_device.SetControl(id, minimum + index); });
            form->addRow(name, combo);
        } else {
            auto* slider = new QSlider(Qt::Horizontal, this);
            slider->setRange(c.minimum, c.maximum);
            slider->setSingleStep(c.step);
            slider->setValue(c.value);
            connect(slider, &QSlider::valueChanged, this, [this, id](int value) { m_device.SetControl(id, value); });
            form->addRow(name, slider);
        }
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CDlgCaptureSource::reject()
{
    for (const VideoControl& c : m_initial)
        m_device.SetControl(c.id, c.value);
    QDialog::reject();
}

void RunCaptureFormatDialog(QWidget* parent, IVideoDevice& device, uint32_t& preferredFourCC)
{
    CDlgCaptureFormat dialog(parent, device, preferredFourCC);
    if (RunModalDialog(dialog) == QDialog::Accepted && dialog.SelectedFourCC() != 0)
        preferredFourCC = dialog.SelectedFourCC();
}

void RunCaptureSourceDialog(QWidget* parent, IVideoDevice& device)
{
    CDlgCaptureSource dialog(parent, device);
    RunModalDialog(dialog);
}
