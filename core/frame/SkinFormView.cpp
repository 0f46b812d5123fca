#include "core/frame/SkinFormView.h"

#include "core/frame/MainFrame.h"
#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/PathHelpers.h"
#include "core/wire/UserRecord.h"
#include "platform/framework/FilePath.h"
#include "platform/framework/Profile.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

QColor FromColorRef(uint32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

CSkinFormView::CSkinFormView(CClientEnv& env, QWidget* parent, UINT templateId)
    : CSkinButtonPane(env, parent), m_templateId(templateId)
{
    // "MS Sans Serif" at 12 pixels where it exists, else the closest sans face.
    m_textFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans")});
    m_textFont.setPixelSize(12);
    m_textFont.setWeight(QFont::Normal);
}

CSkinFormView::~CSkinFormView()
{
    m_banner.StopAnimation();
    DestroyAddressBox();
}

void CSkinFormView::SetSkin(const QImage* hot, const QImage* cold, const QRect& origin)
{
    m_hotPicture = hot;
    m_coldPicture = cold;
    m_origin = origin;
    InvalidateAll();
}

std::string CSkinFormView::SkinFilePath(const std::string& name) const
{
    const std::string native = ToNativePath(name);
    if (native.empty() || native.front() == '/')
        return ResolvePathCaseInsensitive(native);
    return ResolvePathCaseInsensitive(m_layoutDir + native);
}

void CSkinFormView::LoadSkin(const std::string& section, const std::string& file)
{
    const int ox = m_origin.left(), oy = m_origin.top();

    // 1. Every button loses its rectangle; those the section lists again get one back.
    for (auto& b : m_buttons)
        b->rect = {};
    const bool firstLoad = m_buttons.empty();

    // 2. Relative names in the section are taken from the layout file's folder.
    m_layoutDir = ToNativePath(GetDirOfPath(file));
    if (!m_layoutDir.empty())
        SetCurrentDir(m_layoutDir);

    // 3. Address box.
    LoadAddressBox(section, file);

    // 4. Texts. An unset rectangle stays unset whatever the origin.
    const auto readShifted = [&](const char* key) {
        const SkinRect rect = ReadSkinRect(file, section, key);
        return rect.IsSet() ? rect.Shifted(-ox, -oy) : rect;
    };
    m_nameRect = readShifted("NickName");
    m_classRect = readShifted("ClassName");
    m_clockRect = readShifted("LoginTime");

    // 5. Text colour.
    const uint32_t r = ProfileGetInt(file, section, "TextColorR", 0) & 0xFF;
    const uint32_t g = ProfileGetInt(file, section, "TextColorG", 0) & 0xFF;
    const uint32_t b = ProfileGetInt(file, section, "TextColorB", 0) & 0xFF;
    m_textColor = r | (g << 8) | (b << 16);

    // 6-8. Sliders; their tracks are cut from the cold picture.
    CreateSlider(m_micSlider, file, section, "MicRect", kMicSliderId, false);
    CreateSlider(m_speakerSlider, file, section, "WaveRect", kSpeakerSliderId, true);

    // 9-10. Buttons and their tooltips.
    const std::vector<uint32_t> commands = LoadButtonLines(section, file);
    const bool hasMicrophone = std::find(commands.begin(), commands.end(), SkinCommand::Microphone) != commands.end();

    // 11. Banner. A running animation is stopped for the reload and goes on with the new picture.
    const bool bannerWasStarted = m_bannerStarted;
    m_banner.StopAnimation();
    m_banner.Reset();
    m_bannerRect = {};
    {
        const std::string value = ProfileGetString(file, section, "Banner", "0 0 0 0", kSkinValueBuffer);
        int n[4] = {0, 0, 0, 0};
        std::string bannerFile;
        ScanSkinValue(value, n, std::span<std::string>(&bannerFile, 1));
        const SkinRect rect{n[0], n[1], n[2], n[3]};
        if (rect.IsSet()) {
            m_bannerRect = rect.Shifted(-ox, -oy);
            if (!bannerFile.empty())
                m_banner.Load(SkinFilePath(bannerFile).c_str(), nullptr);
        }
    }

    // 12. The work-mode group starts on the whiteboard; a teacher's screen view starts disabled.
    if (firstLoad) {
        SelectModeButton(SkinCommand::Whiteboard);
        if (m_env.IsTeacher())
            SetButtonEnabled(SkinCommand::ScreenView, 0);
    }

    // 13. Mixer objects, once, for a pane with the microphone button.
    if (hasMicrophone && !m_recordingLevel)
        CreateMixerObjects();

    // 14. Clock.
    if (!m_clockStarted) {
        SetTimer(kClockTimerId, kClockTimerMs);
        m_clockStarted = true;
    }

    // 15. Buttons the section no longer lists disappear.
    DropUnsetButtons();

    // 16.
    InvalidateAll();
    if (bannerWasStarted)
        StartBanner();
}

void CSkinFormView::CreateSlider(std::unique_ptr<CAdjustButton_NetVideo>& slider, const std::string& file,
                                 const std::string& section, const char* key, UINT id, bool speaker)
{
    slider.reset();
    const std::string value = ProfileGetString(file, section, key, "0 0 0 0", kSkinValueBuffer);
    int n[4] = {0, 0, 0, 0};
    std::string words[2];
    ScanSkinValue(value, n, words);
    const SkinRect rect{n[0], n[1], n[2], n[3]};
    if (rect.IsUnset())
        return;
    uint32_t initial = 0;
    if (speaker) {
        // The wave-out level as it stands; the left channel's word.
        const IMixerVolume* level = m_outputLevel.get();
        std::unique_ptr<IMixerVolume> probe;
        if (!level) {
            probe = MediaServices().CreateWaveOutputVolume();
            level = probe.get();
        }
        const uint32_t v = level ? level->GetLevel() : IMixerVolume::kNoLevel;
        initial = v == IMixerVolume::kNoLevel ? 0 : (v & 0xFFFF);
    }
    auto created = std::make_unique<CAdjustButton_NetVideo>(this);
    if (created->Create(this, m_coldPicture, rect.left - m_origin.left(), rect.top - m_origin.top(), rect.Width(),
                        initial, id, SkinFilePath(words[0]), true, QString::fromStdString(words[1]), m_origin.left(),
                        m_origin.top()))
        slider = std::move(created);
}

void CSkinFormView::CreateMixerObjects()
{
    IMediaServices& media = MediaServices();
    // The last microphone line of the recording destination wins; none leaves -1.
    int32_t micLine = -1;
    media.EnumerateSourceLines(
        [&micLine](uint32_t index, const MixerLineInfo& line, uintptr_t) {
            if (line.componentType == kMicrophoneComponent)
                micLine = static_cast<int32_t>(index);
        },
        0);
    m_recordingLevel = media.CreateInputVolume(static_cast<uint32_t>(micLine));
    if (m_recordingLevel) {
        (void)m_recordingLevel->IsAvailable();
        m_recordingLevel->SetNotifySink(&CSkinFormView::OnMicLevelChanged, reinterpret_cast<uintptr_t>(this));
        MoveMicSlider(m_recordingLevel->GetLevel());
    }
    m_outputLevel = media.CreateWaveOutputVolume();
    if (m_outputLevel)
        m_outputLevel->Enable();
}

void CSkinFormView::MoveMicSlider(uint32_t level)
{
    if (m_micSlider && level != IMixerVolume::kNoLevel)
        m_micSlider->SetPos(level & 0xFFFF);
}

void CSkinFormView::OnMicLevelChanged(uint32_t level, uintptr_t pane)
{
    if (auto* view = reinterpret_cast<CSkinFormView*>(pane); view && view->m_micSlider)
        view->m_micSlider->SetPos(level & 0xFFFF);
}

void CSkinFormView::SelectRecordingLine(uint32_t sourceLine)
{
    std::unique_ptr<IMixerVolume> level = MediaServices().CreateInputVolume(sourceLine);
    m_recordingLevel = std::move(level);
    if (!m_recordingLevel)
        return;
    (void)m_recordingLevel->IsAvailable();
    m_recordingLevel->SetNotifySink(&CSkinFormView::OnMicLevelChanged, reinterpret_cast<uintptr_t>(this));
    const uint32_t current = m_recordingLevel->GetLevel();
    // Disable then enable makes the line the selected recording input.
    m_recordingLevel->Disable();
    m_recordingLevel->Enable();
    MoveMicSlider(current);
}

void CSkinFormView::StartBanner()
{
    m_bannerStarted = true;
    m_banner.StartAnimation(MessageRef(), WM_BANNERFRAME, m_bannerRect.ToQRect());
}

void CSkinFormView::EnableFullScreenButtons(int enable)
{
    for (uint32_t id : SkinCommand::FullScreenButtons) {
        for (auto& b : m_buttons) {
            if (b->command == id && b->enabled != enable) {
                b->enabled = enable;
                DrawButton(b->rect, Look::Cold);
            }
        }
    }
}

void CSkinFormView::EnableBrowserButtons(int enable)
{
    // Under master control a student's page buttons follow the teacher, not the work mode.
    if (m_env.m_self.role == UserRoleStudent && m_env.m_masterMode.load() != 0)
        return;
    for (uint32_t id : SkinCommand::BrowserButtons) {
        for (auto& b : m_buttons) {
            if (b->command == id && b->enabled != enable) {
                b->enabled = enable;
                DrawButton(b->rect, Look::Cold);
            }
        }
    }
    if (m_addressBox)
        m_addressBox->setEnabled(enable != 0);
}

// ---- drawing ----

void CSkinFormView::InvalidateAll()
{
    m_surface.InvalidateAll(this);
}

void CSkinFormView::PaintContent(QPainter& p)
{
    if (m_hotPicture && m_coldPicture && !m_hotPicture->isNull() && !m_coldPicture->isNull()) {
        p.drawImage(QPoint(0, 0), *m_coldPicture, QRect(m_origin.left(), m_origin.top(), width(), height()));
        for (const auto& b : m_buttons) {
            if (b->IsToggle() && b->checked) {
                const QRect r = b->rect.ToQRect();
                p.drawImage(r.topLeft(), *m_hotPicture, r.translated(m_origin.left(), m_origin.top()));
            }
        }
    }
    DrawTexts(p);
}

void CSkinFormView::DrawTexts(QPainter& p)
{
    // The classroom rectangle switches all three texts.
    if (m_classRect.IsUnset())
        return;
    p.save();
    p.setFont(m_textFont);
    p.setPen(FromColorRef(m_textColor));
    p.setBackgroundMode(Qt::TransparentMode);
    constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
    const QRect big(0, 0, 4096, 256);
    {
        p.save();
        p.setClipRect(m_classRect.ToQRect(), Qt::IntersectClip);
        p.drawText(big.translated(m_classRect.left, m_classRect.top), kFlags, ClassroomText());
        p.restore();
    }
    p.drawText(big.translated(m_nameRect.left, m_nameRect.top), kFlags,
               QString::fromStdString(m_env.m_self.displayName));
    p.drawText(big.translated(m_clockRect.left, m_clockRect.top), kFlags, ClockText());
    p.restore();
}

void CSkinFormView::DrawClock()
{
    // Only where the paint shows the texts, so the clock never appears without the names.
    if (m_clockRect.IsUnset() || m_classRect.IsUnset())
        return;
    const QRect r = m_clockRect.ToQRect().normalized();
    {
        QPainter p(&m_surface.MutableImage());
        if (m_coldPicture && !m_coldPicture->isNull())
            p.drawImage(r.topLeft(), *m_coldPicture, r.translated(m_origin.left(), m_origin.top()));
        p.setFont(m_textFont);
        p.setPen(FromColorRef(m_textColor));
        p.drawText(QRect(r.left(), r.top(), 4096, 256), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ClockText());
    }
    // The text may run past the rectangle, as the paint draws it.
    m_surface.MarkDirect(this, QRect(r.left(), r.top(), std::max(r.width(), 1), std::max(r.height(), 1)));
    update();
}

// ---- clock ----

uint32_t CSkinFormView::TickNow()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QString CSkinFormView::ClockText(uint32_t enterTick, uint32_t nowTick)
{
    if (enterTick == 0)
        return QStringLiteral("00:00:00");
    const uint32_t s = (nowTick - enterTick) / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", (s / 3600) % 24, (s / 60) % 60, s % 60);
    return QString::fromLatin1(text);
}

QString CSkinFormView::ClockText() const
{
    if (!(m_env.OwnFlags() & UserFlagLoggedIn))
        return QString();
    return ClockText(m_env.m_classEnterTime.load(), TickNow());
}

QString CSkinFormView::ClassroomText() const
{
    // A window that still showed the classroom after the link went would look as if in class.
    if (!(m_env.OwnFlags() & UserFlagLoggedIn))
        return LangQString("Offline - press Classrooms to connect again");
    return QString::fromStdString(m_env.m_classroom.name);
}

void CSkinFormView::OnTimer(UINT)
{
    DrawClock();
}

// ---- messages ----

LRESULT CSkinFormView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (msg == WM_SLIDERNOTIFY) {
        const UINT code = wParam & 0xFFFF;
        const uint32_t pos = (wParam >> 16) & 0xFFFF;
        if (code != SliderNotifyDragEnded)
            return 0;
        const auto* sender = reinterpret_cast<const CAdjustButton_NetVideo*>(lParam);
        if (sender && sender == m_micSlider.get() && m_recordingLevel)
            m_recordingLevel->SetLevel(pos);
        else if (sender && sender == m_speakerSlider.get() && m_outputLevel)
            m_outputLevel->SetLevel(pos);
        return 0;
    }
    if (msg == WM_BANNERFRAME) {
        auto* frame = dynamic_cast<CPayloadOf<GifAnimationFrame>*>(payload);
        if (!frame || frame->value.image.isNull() || !m_banner.IsAnimating())
            return 0;
        const QRect r = frame->value.rect;
        {
            QPainter p(&m_surface.MutableImage());
            p.drawImage(r.topLeft(), frame->value.image);
        }
        m_surface.MarkDirect(this, r);
        return 0;
    }
    return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
}

// ---- mouse and keys ----

void CSkinFormView::UpdateCursor(QPoint point)
{
    const bool hand = HitTest(point) >= 0 || m_bannerRect.Contains(point.x(), point.y());
    if (hand) {
        if (cursor().shape() != Qt::PointingHandCursor)
            setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

void CSkinFormView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pt = event->position().toPoint();
    TrackHot(HitTest(pt));
    UpdateCursor(pt);
    QWidget::mouseMoveEvent(event);
}
