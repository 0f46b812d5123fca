#include "media/DlgRemoteSetting.h"

#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/settings/PPFormat.h"
#include "core/wire/PathHelpers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

constexpr int kWidths[] = {160, 176, 320, 352, 640};
constexpr int kHeights[] = {120, 144, 240, 288, 480};

// The item lists of the string resources, "|"-separated.
constexpr char kVideoSizes[] = "160 x 120|176 x 144|320 x 240|352 x 288|640 x 480";
constexpr char kVideoCompressors[] = "H263 QCIF|MPEG4";
constexpr char kVoiceCompressors[] = "G723.1 6.4kbps|G723 24kbps|G721 32kbps|G723 40kbps|PCM  176kbps";
constexpr const char* kBandwidthItems[] = {"No limited", "64 Kbps",  "128 Kbps",  "256 Kbps", "384 Kbps",
                                           "512 Kbps",   "768 Kbps", "1024 Kbps", "2048 Kbps"};
constexpr size_t kResourceItemLength = 124;

QString ControlName(const char* kind, int id)
{
    return QStringLiteral("%1%2").arg(QLatin1String(kind)).arg(id);
}

QComboBox* MakeCombo(QWidget* parent, int id, const char* items, size_t count)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(ControlName("combo", id));
    for (const std::string& item : SplitStringInPlace(items, count, '|'))
        combo->addItem(QString::fromStdString(item.substr(0, kResourceItemLength)));
    return combo;
}

QComboBox* MakeBandwidthCombo(QWidget* parent, int id)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(ControlName("combo", id));
    for (const char* item : kBandwidthItems)
        combo->addItem(QString::fromLatin1(item));
    LangTranslateCombo(combo);
    return combo;
}

} // namespace

SettingsBlock RemoteSettingValues::ToBlock() const
{
    SettingsBlock b;
    b.VideoCompressionStyle = uint8_t(videoCompressor);
    b.VideoWidth = uint16_t(videoWidth);
    b.VideoHeight = uint16_t(videoHeight);
    b.VideoQuality = uint8_t(videoQuality);
    b.VideoFPS = uint8_t(videoFps);
    b.VideoBandWidth = uint16_t(videoBandwidth);
    b.VoiceCompressStyle = uint8_t(voiceCompressor);
    b.ImageCompressionStyle = uint8_t(screenCompression);
    b.ImageQuality = uint8_t(screenQuality);
    b.ImageFPS = uint8_t(screenFps);
    b.ScrBandWidth = uint16_t(screenBandwidth);
    return b;
}

int VideoSizeIndex(int width)
{
    for (int i = 0; i < 5; ++i)
        if (kWidths[i] == width)
            return i;
    return 1;
}

void VideoSizeOfIndex(int index, int& width, int& height)
{
    if (index < 0 || index > 4)
        index = 1;
    width = kWidths[index];
    height = kHeights[index];
}

CDlgRemoteSetting::CDlgRemoteSetting(const CClientEnv& env, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgRemoteSetting"));
    setWindowTitle(QStringLiteral("Remote setting"));
    auto* form = new QFormLayout;
    auto addSlider = [this, form](int id, int textId, const char* label, int low, int high) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(ControlName("slider", id));
        slider->setRange(low, high);
        auto* text = new QLabel(this);
        text->setObjectName(ControlName("text", textId));
        text->setMinimumWidth(48);
        auto* row = new QHBoxLayout;
        row->addWidget(slider, 1);
        row->addWidget(text);
        form->addRow(new QLabel(QString::fromLatin1(label), this), row);
        return slider;
    };
    form->addRow(new QLabel(QStringLiteral("Video compressor"), this), MakeCombo(this, 1037, kVideoCompressors, 2));
    form->addRow(new QLabel(QStringLiteral("Video size"), this), MakeCombo(this, 1159, kVideoSizes, 5));
    addSlider(1036, 1062, "Video quality", 1, 100);
    addSlider(1030, 1063, "Video frame rate", 1, 30);
    form->addRow(new QLabel(QStringLiteral("Video bandwidth"), this), MakeBandwidthCombo(this, 1041));
    form->addRow(new QLabel(QStringLiteral("Voice compressor"), this), MakeCombo(this, 1038, kVoiceCompressors, 5));
    auto* screen = new QComboBox(this);
    screen->setObjectName(ControlName("combo", 1039));
    screen->addItem(LangQString("Color dither"));
    screen->addItem(LangQString("Definition dither"));
    form->addRow(new QLabel(QStringLiteral("Screen compression"), this), screen);
    addSlider(1035, 1064, "Screen quality", 1, 100);
    addSlider(1029, 1065, "Screen frame rate", 1, 25);
    form->addRow(new QLabel(QStringLiteral("Screen bandwidth"), this), MakeBandwidthCombo(this, 1040));

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Send setting"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // The slider's value shows in its text as it is released.
    struct Pair
    {
        int slider, text;
        const char* format;
    };
    static const Pair kPairs[] = {
        {1036, 1062, "%1%"}, {1030, 1063, "%1fps"}, {1035, 1064, "%1%"}, {1029, 1065, "%1fps"}};
    for (const Pair& pair : kPairs) {
        QSlider* slider = Slider(pair.slider);
        QLabel* text = Text(pair.text);
        const QString format = QString::fromLatin1(pair.format);
        connect(slider, &QSlider::valueChanged, text, [text, format](int v) { text->setText(format.arg(v)); });
    }
    Init(env);
    LangTranslateWindow(this, true);
}

void CDlgRemoteSetting::Init(const CClientEnv& env)
{
    Combo(1159)->setEnabled(env.VideoCompressionStyle != 0);
    Combo(1159)->setCurrentIndex(VideoSizeIndex(env.VideoWidth));
    Combo(1041)->setCurrentIndex(BandwidthToComboIndex(env.VideoBandWidth));
    Combo(1040)->setCurrentIndex(BandwidthToComboIndex(env.ScrBandWidth));
    Slider(1035)->setValue(env.ImageQuality);
    Slider(1029)->setValue(env.ImageFPS);
    Slider(1036)->setValue(env.VideoQuality);
    Slider(1030)->setValue(env.VideoFPS);
    Text(1064)->setText(QStringLiteral("%1%").arg(env.ImageQuality));
    Text(1065)->setText(QStringLiteral("%1fps").arg(env.ImageFPS));
    Text(1062)->setText(QStringLiteral("%1%").arg(env.VideoQuality));
    Text(1063)->setText(QStringLiteral("%1fps").arg(env.VideoFPS));
    Combo(1038)->setCurrentIndex(env.VoiceCompressStyle);
    Combo(1037)->setCurrentIndex(env.VideoCompressionStyle);
    Combo(1039)->setCurrentIndex(env.ImageCompressionStyle);
}

void CDlgRemoteSetting::accept()
{
    m_values.videoQuality = Slider(1036)->value();
    m_values.videoFps = Slider(1030)->value();
    m_values.videoCompressor = Combo(1037)->currentIndex();
    m_values.voiceCompressor = Combo(1038)->currentIndex();
    m_values.screenCompression = Combo(1039)->currentIndex();
    m_values.screenQuality = Slider(1035)->value();
    m_values.screenFps = Slider(1029)->value();
    VideoSizeOfIndex(Combo(1159)->currentIndex(), m_values.videoWidth, m_values.videoHeight);
    m_values.videoBandwidth = ComboIndexToBandwidth(Combo(1041)->currentIndex());
    m_values.screenBandwidth = ComboIndexToBandwidth(Combo(1040)->currentIndex());
    QDialog::accept();
}

QComboBox* CDlgRemoteSetting::Combo(int id) const
{
    return findChild<QComboBox*>(ControlName("combo", id));
}

QSlider* CDlgRemoteSetting::Slider(int id) const
{
    return findChild<QSlider*>(ControlName("slider", id));
}

QLabel* CDlgRemoteSetting::Text(int id) const
{
    return findChild<QLabel*>(ControlName("text", id));
}
