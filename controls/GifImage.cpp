#include "controls/GifImage.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kCommentLabel = 0xFE;
constexpr int kMaxCodes = 4096;
constexpr uint16_t kNoCode = 0xFFFF;
constexpr int kDefaultDelayMs = 100;

// Reads the file in memory; a read past the end yields 0, as the format's scan expects.
class ByteSource
{
public:
    ByteSource(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}

    size_t Pos() const { return m_pos; }
    size_t Length() const { return m_length; }
    size_t Remaining() const { return m_pos < m_length ? m_length - m_pos : 0; }
    uint8_t ReadByte() { return m_pos < m_length ? m_data[m_pos++] : (m_pos++, 0); }
    uint16_t ReadU16()
    {
        const uint16_t lo = ReadByte();
        return static_cast<uint16_t>(lo | (ReadByte() << 8));
    }
    void Read(uint8_t* out, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            out[i] = ReadByte();
    }
    const uint8_t* Take(size_t n)
    {
        if (Remaining() < n)
            return nullptr;
        const uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    void Skip(size_t n) { m_pos = n > Remaining() ? m_length : m_pos + n; }
    // Data sub-blocks: a length byte and that many bytes, until a length of 0.
    void SkipSubBlocks()
    {
        while (m_pos < m_length) {
            const uint8_t n = ReadByte();
            if (n == 0)
                return;
            Skip(n);
        }
    }

private:
    const uint8_t* m_data;
    size_t m_length;
    size_t m_pos = 0;
};

int BitCountOfTable(int bits)
{
    return bits <= 1 ? 1 : bits <= 4 ? 4 : 8;
}

QRgb EntryColour(const CDIB& dib, int index)
{
    const uint8_t* q = dib.GetColourTable() + size_t(index & 0xFF) * 4;
    return qRgb(q[2], q[1], q[0]);
}

bool IsZeroRect(QRect r)
{
    return r.left() == 0 && r.top() == 0 && r.width() == 0 && r.height() == 0;
}

} // namespace

// The LZW decoder of one frame, with the working fields the format needs.
class CGifImage::Decoder
{
public:
    Decoder(ByteSource& in, uint8_t* pixels, int width, int height, bool interlaced, int colourMask, int minCodeSize)
        : m_in(in), m_pixels(pixels), m_width(width), m_height(height), m_interlaced(interlaced),
          m_colourMask(colourMask), m_minCodeSize(minCodeSize)
    {
        m_prefix.fill(kNoCode);
        m_suffix.fill(0);
        m_clear = 1 << minCodeSize;
        m_end = m_clear + 1;
        ResetCodes();
        m_old = 0;
    }

    // Decodes until the end code, the end of the data or a broken stream; pixels not produced
    // stay 0.
    void Run()
    {
        uint32_t buffer = 0;
        int held = 0;
        size_t length = m_in.ReadByte();
        while (length != 0 && m_in.Pos() + 1 < m_in.Length()) {
            const uint8_t* block = m_in.Take(length);
            if (!block)
                return;
            for (size_t i = 0; i < length; ++i) {
                buffer |= uint32_t(block[i]) << held;
                held += 8;
                while (held >= m_codeSize) {
                    const int code = static_cast<int>(buffer & uint32_t(m_codeMask));
                    buffer >>= m_codeSize;
                    held -= m_codeSize;
                    if (!Code(code))
                        return;
                }
            }
            length = m_in.ReadByte();
        }
    }

private:
    void ResetCodes()
    {
        m_next = m_clear + 2;
        m_codeSize = m_minCodeSize + 1;
        m_codeLimit = 1 << m_codeSize;
        m_codeMask = m_codeLimit - 1;
        m_depth = 0;
        m_old = kNoCode;
    }

    // False when decoding ends.
    bool Code(int code)
    {
        if (code == m_end)
            return false;
        if (code == m_clear) {
            ResetCodes();
            return true;
        }
        if (m_old == kNoCode) {
            m_first = code & m_colourMask;
            PutPixel(m_first);
            m_old = code;
            return true;
        }
        const int inCode = code;
        if (code >= m_next) {
            if (!Push(m_first))
                return false;
            code = m_old;
        }
        while (code > m_colourMask) {
            if (code >= kMaxCodes)
                return false;
            if (!Push(m_suffix[size_t(code)]))
                return false;
            code = m_prefix[size_t(code)];
        }
        if (code >= kMaxCodes)
            return false;
        m_first = code & m_colourMask;
        if (!Push(m_first))
            return false;
        while (m_depth > 0)
            PutPixel(m_stack[--m_depth]);
        if (m_next < kMaxCodes) {
            m_prefix[size_t(m_next)] = static_cast<uint16_t>(m_old);
            m_suffix[size_t(m_next)] = static_cast<uint8_t>(m_first);
            ++m_next;
        }
        m_old = inCode;
        if (m_next >= m_codeLimit && m_codeSize < 12) {
            ++m_codeSize;
            m_codeLimit *= 2;
            m_codeMask = m_codeLimit - 1;
        }
        return true;
    }

    bool Push(int value)
    {
        if (m_depth >= kMaxCodes)
            return false;
        m_stack[size_t(m_depth++)] = static_cast<uint8_t>(value);
        return true;
    }

    void PutPixel(int index)
    {
        if (m_row >= m_height)
            return;
        m_pixels[size_t(m_row) * size_t(m_width) + size_t(m_column)] = static_cast<uint8_t>(index);
        if (++m_column < m_width)
            return;
        m_column = 0;
        if (!m_interlaced) {
            ++m_row;
            return;
        }
        // Passes start at rows 0, 4, 2, 1 and step by 8, 8, 4, 2; a pass that would start below the
        // frame is skipped.
        static constexpr int kStart[] = {0, 0, 4, 2, 1};
        static constexpr int kStep[] = {0, 8, 8, 4, 2};
        m_row += kStep[m_pass];
        while (m_row >= m_height && m_pass < 4) {
            ++m_pass;
            m_row = kStart[m_pass];
        }
    }

    ByteSource& m_in;
    uint8_t* m_pixels;
    const int m_width;
    const int m_height;
    const bool m_interlaced;
    const int m_colourMask;
    const int m_minCodeSize;
    int m_clear = 0;
    int m_end = 0;
    int m_codeSize = 0;
    int m_codeLimit = 0;
    int m_codeMask = 0;
    int m_next = 0;
    int m_old = 0;
    int m_first = 0;
    std::array<uint16_t, kMaxCodes> m_prefix;
    std::array<uint8_t, kMaxCodes> m_suffix;
    std::array<uint8_t, kMaxCodes> m_stack;
    int m_depth = 0;
    int m_pass = 1;
    int m_column = 0;
    int m_row = 0;
};

CGifImage::CGifImage() = default;

CGifImage::~CGifImage()
{
    Reset();
}

void CGifImage::Reset()
{
    StopAnimation();
    for (auto& f : m_frames)
        f.reset();
    for (auto& c : m_control)
        c.fill(0);
    m_frameCount = 0;
    m_current = 0;
    m_screenWidth = 0;
    m_screenHeight = 0;
}

bool CGifImage::Load(const char* path, CPalette* palette)
{
    Reset();
    if (!path)
        return false;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return false;
    const QByteArray bytes = file.readAll();
    return LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), palette);
}

bool CGifImage::LoadFromMemory(const uint8_t* data, size_t length, CPalette* palette)
{
    Reset();
    if (!data)
        return false;
    ByteSource in(data, length);
    uint8_t signature[6];
    in.Read(signature, sizeof signature);
    if (std::memcmp(signature, "GIF", 3) != 0 ||
        (std::memcmp(signature + 3, "87a", 3) != 0 && std::memcmp(signature + 3, "89a", 3) != 0))
        return false;

    m_screenWidth = in.ReadU16();
    m_screenHeight = in.ReadU16();
    const uint8_t packed = in.ReadByte();
    in.ReadByte(); // background index
    in.ReadByte(); // aspect
    ColourTable global;
    if (packed & 0x80) {
        global.bits = (packed & 7) + 1;
        global.size = 1 << global.bits;
        global.rgb.resize(size_t(global.size) * 3);
        in.Read(global.rgb.data(), global.rgb.size());
    }

    int64_t budget = kMaxTotalPixels;
    std::vector<uint8_t> index;
    while (in.Pos() < in.Length()) {
        const uint8_t b = in.ReadByte();
        if (b == kTrailer || m_frameCount >= kMaxFrames)
            break;
        if (b == kExtension) {
            const uint8_t label = in.ReadByte();
            if (label == kGraphicControlLabel) {
                in.Read(m_control[size_t(m_frameCount)].data(), kControlBlockSize);
            } else if (label == kCommentLabel) {
                in.SkipSubBlocks();
            } else {
                in.Skip(in.ReadByte());
                in.SkipSubBlocks();
            }
            continue;
        }
        if (b != kImageSeparator)
            continue;

        // One image: descriptor, optional local table, code size, data sub-blocks.
        const uint16_t left = in.ReadU16(), top = in.ReadU16(), width = in.ReadU16(), height = in.ReadU16();
        const uint8_t imagePacked = in.ReadByte();
        ColourTable local;
        if (imagePacked & 0x80) {
            local.bits = (imagePacked & 7) + 1;
            local.size = 1 << local.bits;
            local.rgb.resize(size_t(local.size) * 3);
            in.Read(local.rgb.data(), local.rgb.size());
        }
        const ColourTable& table = (imagePacked & 0x80) ? local : global;
        const int minCodeSize = in.ReadByte();
        const int64_t pixels = int64_t(width) * height;
        const int frame = m_frameCount++;
        // A frame that cannot be built keeps its slot empty; its data is passed over whole so that
        // none of it is taken for blocks.
        if (width == 0 || height == 0 || pixels > kMaxFramePixels || pixels > budget || table.size == 0 ||
            minCodeSize < 2 || minCodeSize > 8 || left + width > m_screenWidth || top + height > m_screenHeight) {
            in.SkipSubBlocks();
            continue;
        }
        budget -= pixels;
        index.assign(size_t(pixels), 0);
        Decoder decoder(in, index.data(), width, height, (imagePacked & 0x40) != 0, table.size - 1, minCodeSize);
        decoder.Run();
        in.SkipSubBlocks();

        auto f = std::make_unique<GifFrame>();
        f->dib = std::make_unique<CDIB>();
        const int bitCount = BitCountOfTable(table.bits);
        if (!f->dib->CreateBlank(width, height, bitCount))
            continue;
        f->width = width;
        f->height = height;
        f->left = left;
        f->top = top;
        f->rowSize = static_cast<uint16_t>(f->dib->GetStride());
        uint8_t* colours = f->dib->GetColourTable();
        for (int i = 0; i < table.size; ++i) {
            colours[size_t(i) * 4] = table.rgb[size_t(i) * 3 + 2];
            colours[size_t(i) * 4 + 1] = table.rgb[size_t(i) * 3 + 1];
            colours[size_t(i) * 4 + 2] = table.rgb[size_t(i) * 3];
        }
        const int stride = f->dib->GetStride();
        const int perByte = 8 / bitCount;
        const unsigned valueMask = (1u << bitCount) - 1;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = f->dib->GetBits() + size_t(height - 1 - y) * size_t(stride);
            const uint8_t* src = index.data() + size_t(y) * width;
            for (int x = 0; x < width; ++x) {
                const int shift = 8 - bitCount * (x % perByte + 1);
                row[x / perByte] |= static_cast<uint8_t>((src[x] & valueMask) << shift);
            }
        }
        f->dib->MakePalette(&f->palette, 0);
        m_frames[size_t(frame)] = std::move(f);
    }

    if (palette) {
        palette->DeleteObject();
        if (m_frames[0])
            palette->CreatePalette(m_frames[0]->palette.Entries());
    }
    return true;
}

const GifFrame* CGifImage::GetFrame(int frame) const
{
    if (frame < 0 || frame >= kMaxFrames || !m_frames[size_t(frame)] || !m_frames[size_t(frame)]->dib)
        return nullptr;
    return m_frames[size_t(frame)].get();
}

const uint8_t* CGifImage::GetControlBlock(int frame) const
{
    return frame >= 0 && frame < kMaxFrames ? m_control[size_t(frame)].data() : nullptr;
}

int CGifImage::GetFrameWidth(int frame) const
{
    const GifFrame* f = GetFrame(frame);
    return f ? f->dib->GetWidth() : 0;
}

int CGifImage::GetFrameHeight(int frame) const
{
    const GifFrame* f = GetFrame(frame);
    return f ? f->dib->GetHeight() : 0;
}

bool CGifImage::HasTransparency(int frame) const
{
    return (m_control[size_t(frame)][1] & 0x01) != 0;
}

int CGifImage::Disposal(int frame) const
{
    return (m_control[size_t(frame)][1] >> 2) & 0x07;
}

// The frame's place in destination, scaled from the logical screen (a screen without a size
// does not scale).
QRect CGifImage::PlaceOnScreen(const GifFrame& f, QRect destination, QRect source) const
{
    const double w = destination.width(), h = destination.height();
    const double fx = m_screenWidth > 0 ? w / m_screenWidth : 1.0;
    const double fy = m_screenHeight > 0 ? h / m_screenHeight : 1.0;
    const int left = destination.left() + static_cast<int>(f.left * fx);
    const int top = destination.top() + static_cast<int>(f.top * fy);
    return QRect(left, top, static_cast<int>(source.width() * fx), static_cast<int>(source.height() * fy));
}

void CGifImage::DrawFrame(QPainter* dc, int frame, QRect destination, QRect source, bool transparent)
{
    const GifFrame* f = GetFrame(frame);
    if (!dc || !f)
        return;
    if (source.width() == 0 || source.height() == 0)
        source = QRect(f->left, f->top, f->width, f->height);
    if (destination.width() == 0 || destination.height() == 0)
        destination = QRect(destination.topLeft(), QSize(f->width, f->height));
    destination = PlaceOnScreen(*f, destination, source);
    if (transparent && HasTransparency(frame) && DrawFrameTransparent(dc, frame, destination, source))
        return;
    // The source's size is taken from the picture's bottom-left corner.
    const int fh = f->dib->GetHeight();
    f->dib->StretchDraw(dc, destination, nullptr, QRect(0, fh - source.height(), source.width(), source.height()));
}

bool CGifImage::DrawFrameTransparent(QPainter* dc, int frame, QRect destination, QRect source)
{
    const GifFrame* f = GetFrame(frame);
    if (!dc || !f)
        return false;
    const QRgb key = EntryColour(*f->dib, m_control[size_t(frame)][4]);
    if (destination.width() == 0 || destination.height() == 0)
        destination = QRect(destination.topLeft(), QSize(f->width, f->height));
    if (IsZeroRect(source)) {
        source = QRect(f->left, f->top, f->width, f->height);
        destination = PlaceOnScreen(*f, destination, source);
    }
    // The frame at the origin of a key-coloured surface; past the frame everything is key.
    BlitTransparent(dc, f->dib->ToImage(), key, destination, source);
    return true;
}

void CGifImage::Draw(QPainter* dc, QRect destination, QRect source, bool transparent)
{
    if (transparent && HasTransparency(0))
        DrawFrameTransparent(dc, 0, destination, source);
    else
        DrawFrame(dc, 0, destination, source, transparent);
}

int CGifImage::ComposeNextFrame(QImage& work, QSize size, QRect source, bool transparent)
{
    if (m_frameCount == 0)
        return 0;
    work = QImage(size, QImage::Format_RGB32);
    const int current = std::clamp(m_current.load(), 0, m_frameCount - 1);
    if (!work.isNull()) {
        work.fill(Qt::black);
        QPainter p(&work);
        const QRect all(0, 0, size.width(), size.height());
        // Frame 0's disposal decides for the whole animation.
        if (Disposal(0) == 2) {
            DrawFrame(&p, current, all, source, transparent);
        } else {
            DrawFrame(&p, 0, all, source, false);
            if (current != 0)
                DrawFrame(&p, current, all, source, transparent);
        }
    }
    const uint8_t* cb = m_control[size_t(current)].data();
    int delay = (cb[2] | (cb[3] << 8)) * 8;
    m_current = current + 1 >= m_frameCount ? 0 : current + 1;
    if (delay <= 10 || delay > 2000)
        delay = kDefaultDelayMs;
    return delay;
}

int CGifImage::DrawNextFrame(QPainter* dc, QRect rect, QRect source, bool transparent)
{
    if (!dc)
        return 0;
    QImage work;
    const int delay = ComposeNextFrame(work, rect.size(), source, transparent);
    if (!work.isNull())
        dc->drawImage(rect.topLeft(), work);
    return delay;
}

void CGifImage::StartAnimation(const CMessageTargetRef& target, UINT message, QRect rect)
{
    StartAnimation([target, message](
                       GifAnimationFrame frame) { target.PostMessage(message, 0, 0, MakePayload(std::move(frame))); },
                   rect);
}

void CGifImage::StartAnimation(FrameSink sink, QRect rect)
{
    if (m_frameCount == 0 || m_running.load() || !sink)
        return;
    // A previous thread has ended (StopAnimation waits for it); release it before starting anew.
    m_thread.Wait(Event::kInfinite);
    m_rect = rect;
    m_sink = std::move(sink);
    m_stop.Reset();
    m_running = true;
    if (!m_thread.Start([this] { AnimateLoop(); }))
        m_running = false;
}

void CGifImage::AnimateLoop()
{
    while (m_running.load()) {
        GifAnimationFrame step;
        step.rect = m_rect;
        int delay = ComposeNextFrame(step.image, m_rect.size(), QRect(0, 0, 0, 0), true);
        if (!step.image.isNull())
            m_sink(std::move(step));
        // The stop request ends the wait at once rather than after the frame's delay.
        m_stop.Wait(static_cast<uint32_t>(delay > 0 ? delay : kDefaultDelayMs));
    }
}

void CGifImage::StopAnimation()
{
    if (!m_running.exchange(false))
        return;
    m_stop.Set();
    // The thread reads the frames until it returns, so it is waited for to the end.
    if (!WaitThreadOrTerminate(&m_thread, 3000))
        m_thread.Wait(Event::kInfinite);
    m_sink = nullptr;
}
