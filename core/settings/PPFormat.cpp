#include "core/settings/PPFormat.h"

#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "ui_PPFormat.h"

#include <QSize>

#include <array>

namespace {

constexpr std::array<int, 8> kBandwidths = {64, 128, 256, 384, 512, 768, 1024, 2048};

// The size list's items and the settings' widths and heights they stand for.
constexpr std::array<QSize, 5> kVideoSizes = {QSize(160, 120), QSize(176, 144), QSize(320, 240), QSize(352, 288),
                                              QSize(640, 480)};
constexpr int kQcifItem = 1;

// Items of a list kept as one text, separated by '|'.
QStringList SplitItems(const char* items)
{
    return QString::fromUtf8(items).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

constexpr char kVideoCoders[] = "H263 QCIF|MPEG4";
constexpr char kVideoSizeItems[] = "160 x 120|176 x 144|320 x 240|352 x 288|640 x 480";
constexpr char kVoiceCoders[] = "G723.1 6.4kbps|G723 24kbps|G721 32kbps|G723 40kbps|PCM  176kbps";

int SizeItem(int width)
{
    for (size_t i = 0; i < kVideoSizes.size(); ++i) {
        if (kVideoSizes[i].width() == width)
            return static_cast<int>(i);
    }
    return kQcifItem;
}

// A "%d" pattern with the number in it.
QString WithNumber(const QString& pattern, int n)
{
    QString text = pattern;
    const int at = text.indexOf(QStringLiteral("%d"));
    if (at >= 0)
        text.replace(at, 2, QString::number(n));
    return text;
}

} // namespace

int BandwidthToComboIndex(int kbps)
{
    for (size_t i = 0; i < kBandwidths.size(); ++i) {
        if (kBandwidths[i] == kbps)
            return static_cast<int>(i) + 1;
    }
    return 0;
}

int ComboIndexToBandwidth(int index)
{
    return index >= 1 && index <= static_cast<int>(kBandwidths.size()) ? kBandwidths[size_t(index - 1)] : 0;
}

CPPFormat::CPPFormat(CClientEnv& env, QWidget* parent)
    : CSettingsPage(env, parent), m_ui(std::make_unique<Ui::PPFormat>())
{
    m_ui->setupUi(this);
    for (QSlider* slider :
         {m_ui->videoQualitySlider, m_ui->videoFpsSlider, m_ui->compressBufSlider, m_ui->decompressBufSlider,
          m_ui->rcvBufSlider, m_ui->imageQualitySlider, m_ui->imageFpsSlider})
        connect(slider, &QSlider::valueChanged, this, &CPPFormat::UpdateSliderLabels);
    connect(m_ui->videoCoderList, &QComboBox::activated, this, &CPPFormat::OnVideoCoderChanged);
    BindControls();
}

CPPFormat::~CPPFormat() = default;

void CPPFormat::BindControls()
{
    CClientEnv& e = m_env;
    m_bind.Index(m_ui->videoCoderList, e.VideoCompressionStyle);
    // The size list shows 176 x 144 for a size it does not have; only a chosen item sets a size.
    m_bind.Add<QSize, int>(
        m_ui->videoSizeList, [&e] { return QSize(e.VideoWidth, e.VideoHeight); },
        [&e](const QSize& s) {
            e.VideoWidth = s.width();
            e.VideoHeight = s.height();
        },
        [](const QSize& s) { return SizeItem(s.width()); },
        [&e](const int& item) {
            return item >= 0 && item < int(kVideoSizes.size()) ? kVideoSizes[size_t(item)]
                                                               : QSize(e.VideoWidth, e.VideoHeight);
        },
        [this] { return m_ui->videoSizeList->currentIndex(); },
        [this](const int& item) { m_ui->videoSizeList->setCurrentIndex(item); });
    const auto bandwidth = [this](QComboBox* list, int32_t& setting) {
        m_bind.Add<int32_t, int>(
            list, [&setting] { return setting; }, [&setting](const int32_t& v) { setting = v; },
            [](const int32_t& kbps) { return BandwidthToComboIndex(kbps); },
            [](const int& item) { return int32_t(ComboIndexToBandwidth(item)); },
            [list] { return list->currentIndex(); }, [list](const int& item) { list->setCurrentIndex(item); });
    };
    bandwidth(m_ui->videoBandwidthList, e.VideoBandWidth);
    m_bind.Slider(m_ui->videoQualitySlider, e.VideoQuality, 1, 100, 50);
    m_bind.Slider(m_ui->videoFpsSlider, e.VideoFPS, 1, 30, 10);
    m_bind.Slider(m_ui->compressBufSlider, e.CompressBufSize, 1, 10, 5);
    m_bind.Slider(m_ui->decompressBufSlider, e.DecompressBufSize, 1, 20, 8);
    m_bind.Slider(m_ui->rcvBufSlider, e.RcvBufSize, 1, 30, 12);
    m_bind.Index(m_ui->imageCoderList, e.ImageCompressionStyle);
    bandwidth(m_ui->screenBandwidthList, e.ScrBandWidth);
    m_bind.Slider(m_ui->imageQualitySlider, e.ImageQuality, 1, 100, 50);
    m_bind.Slider(m_ui->imageFpsSlider, e.ImageFPS, 1, 25, 10);
    m_bind.Check(m_ui->sendBlockCheck, e.SendScrBlockByBlock);
    m_bind.Check(m_ui->fastCaptureCheck, e.FastCapScr);
    m_bind.Index(m_ui->voiceCoderList, e.VoiceCompressStyle);
    m_bind.Radio({m_ui->talkOneWayRadio, m_ui->talkBothRadio}, e.VoiceTalkStyle);
}

void CPPFormat::OnInitDialog()
{
    LangTranslateWindow(this, true);
    m_ui->videoCoderList->addItems(SplitItems(kVideoCoders));
    m_ui->videoSizeList->addItems(SplitItems(kVideoSizeItems));
    m_ui->voiceCoderList->addItems(SplitItems(kVoiceCoders));
    m_ui->imageCoderList->addItem(LangQString("Color dither"));
    m_ui->imageCoderList->addItem(LangQString("Definition dither"));
    m_bind.Load();
    m_ui->videoSizeList->setEnabled(m_env.VideoCompressionStyle != 0);
    UpdateSliderLabels();
}

void CPPFormat::OnVideoCoderChanged()
{
    TakeValues();
    if (m_env.VideoCompressionStyle == 0)
        m_ui->videoSizeList->setCurrentIndex(kQcifItem);
    m_ui->videoSizeList->setEnabled(m_env.VideoCompressionStyle != 0);
}

void CPPFormat::UpdateSliderLabels()
{
    const QString percent = QStringLiteral("%d%");
    const QString fps = QStringLiteral("%dfps");
    const QString pack = LangQString("%dPack");
    m_ui->videoQualityLabel->setText(WithNumber(percent, m_ui->videoQualitySlider->value()));
    m_ui->videoFpsLabel->setText(WithNumber(fps, m_ui->videoFpsSlider->value()));
    m_ui->imageQualityLabel->setText(WithNumber(percent, m_ui->imageQualitySlider->value()));
    m_ui->imageFpsLabel->setText(WithNumber(fps, m_ui->imageFpsSlider->value()));
    m_ui->compressBufLabel->setText(WithNumber(pack, m_ui->compressBufSlider->value()));
    m_ui->decompressBufLabel->setText(WithNumber(pack, m_ui->decompressBufSlider->value()));
    m_ui->rcvBufLabel->setText(WithNumber(pack, m_ui->rcvBufSlider->value()));
}
