#include "platform/codec/H263Coder.h"
#include "platform/codec/VfwCodec.h"
#include "platform/codec/VideoCoder.h"
#include "platform/codec/VideoFrameConvert.h"
#include "platform/jpeg/Jpeg.h"
#include "platform/video/TestPatternDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// A pattern frame as the capture delivers it: bottom-up, blue, green, red.
std::vector<uint8_t> PatternFrame(int w, int h, uint32_t number)
{
    const QImage image = CTestPatternDevice::Render(w, h, number, 12 * 3600 * 1000);
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uint8_t* row = out.data() + size_t(h - 1 - y) * size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            row[3 * x] = uint8_t(qBlue(line[x]));
            row[3 * x + 1] = uint8_t(qGreen(line[x]));
            row[3 * x + 2] = uint8_t(qRed(line[x]));
        }
    }
    return out;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A window's picture in memory of exactly its size, and its pixels as a bottom-up frame.
struct Picture
{
    Picture(int w, int h) : bytes(size_t(VideoPicture::StrideFor(w)) * size_t(h), 0)
    {
        target = {bytes.data(), VideoPicture::StrideFor(w), w, h};
    }
    std::vector<uint8_t> BottomUp() const
    {
        std::vector<uint8_t> out(size_t(target.width) * size_t(target.height) * 3);
        for (int y = 0; y < target.height; ++y)
            for (int x = 0; x < target.width; ++x) {
                const uint8_t* p = bytes.data() + size_t(y) * size_t(target.stride) + size_t(x) * 4;
                uint8_t* q = out.data() + (size_t(target.height - 1 - y) * size_t(target.width) + size_t(x)) * 3;
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
            }
        return out;
    }
    bool Opaque() const
    {
        for (int y = 0; y < target.height; ++y)
            for (int x = 0; x < target.width; ++x)
                if (bytes[size_t(y) * size_t(target.stride) + size_t(x) * 4 + 3] != 0xFF)
                    return false;
        return true;
    }
    std::vector<uint8_t> bytes;
    VideoPicture target;
};

struct Size
{
    int w, h;
};
// The sizes of the settings list, and one whose rows are no whole number of the scaler's words.
const Size kSizes[] = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {164, 124}};

class CodecRoundTrip : public ::testing::TestWithParam<Size>
{
};

TEST_P(CodecRoundTrip, H263KeepsThePicture)
{
    const Size s = GetParam();
    CH263Encoder encoder;
    ASSERT_TRUE(encoder.Start(30, 80, s.w, s.h));
    CH263Decoder decoder;
    ASSERT_TRUE(decoder.Start());
    std::vector<uint8_t> out(size_t(s.w * s.h * 3));
    double psnr = 0;
    for (uint32_t n = 0; n < 3; ++n) {
        const std::vector<uint8_t> frame = PatternFrame(s.w, s.h, n);
        // The coder keeps its frame rate: wait until the frame is due.
        while (!encoder.Put(frame.data()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<uint8_t> packet;
        ASSERT_TRUE(encoder.Get(packet, 1000));
        decoder.Put(packet.data(), packet.size());
        ASSERT_TRUE(decoder.Get(out.data(), s.w, s.h)) << "frame " << n;
        psnr = Psnr(frame, out);
    }
    EXPECT_GT(psnr, 28.0) << s.w << "x" << s.h;
}

TEST_P(CodecRoundTrip, Mp42KeepsThePicture)
{
    const Size s = GetParam();
    CVfwCompressor compressor;
    ASSERT_TRUE(compressor.Open(kFourCCMP42, uint32_t(s.w), uint32_t(s.h), 1, 80));
    CVfwDecompressor decompressor;
    decompressor.SetSendHeader(true);
    ASSERT_TRUE(decompressor.Open(kFourCCMP42, uint32_t(s.w), uint32_t(s.h)));
    std::vector<uint8_t> packet(compressor.MaxPacketSize());
    std::vector<uint8_t> out(size_t(s.w * s.h * 3));
    // The first frame is black; with the header rule off the receiver starts on a header it
    // never gets, so here the receiver waits for nothing: it takes sequence bytes as they come.
    decompressor.SetSendHeader(false);
    double psnr = 0;
    for (uint32_t n = 0; n < 4; ++n) {
        const std::vector<uint8_t> frame = PatternFrame(s.w, s.h, n);
        const int len = compressor.Compress(frame.data(), packet.data(), packet.size());
        ASSERT_GT(len, 1);
        const int shown = decompressor.Decompress(packet.data(), len, uint32_t(s.w), uint32_t(s.h), out.data(),
                                                  uint32_t(s.w), uint32_t(s.h));
        if (n >= 2) {
            ASSERT_EQ(shown, s.w * s.h * 3) << "frame " << n;
            psnr = Psnr(frame, out);
        }
    }
    EXPECT_GT(psnr, 28.0) << s.w << "x" << s.h;
}

TEST_P(CodecRoundTrip, JpegKeepsThePicture)
{
    const Size s = GetParam();
    const std::vector<uint8_t> frame = PatternFrame(s.w, s.h, 5);
    std::vector<uint8_t> jpeg(CJpeg::MaxJpegSize(unsigned(s.w), unsigned(s.h)));
    const int len = CJpeg::RGB2Jpeg(jpeg.data(), frame.data(), unsigned(s.w), unsigned(s.h), 1, 80, jpeg.size());
    ASSERT_GT(len, 0);
    BitmapInfoHeader header;
    header.biWidth = s.w;
    header.biHeight = s.h;
    header.biBitCount = 24;
    std::vector<uint8_t> out(size_t(s.w * s.h * 3) + CJpeg::kDecodeSlack);
    ASSERT_NE(CJpeg::Jpeg2RGB(jpeg.data(), len, &header, out.data()), 0);
    out.resize(frame.size());
    // 4:2:0 chroma costs the sharp colour edges of the small frames a little more.
    EXPECT_GT(Psnr(frame, out), 25.0);
}

// The play window's own path: the decoders write straight into its top-down 32-bit picture, the
// same picture as the bottom-up frame they give otherwise.
TEST_P(CodecRoundTrip, DecodersWriteStraightIntoAPicture)
{
    const Size s = GetParam();
    CVfwCompressor compressor;
    ASSERT_TRUE(compressor.Open(kFourCCMP42, uint32_t(s.w), uint32_t(s.h), 1, 80));
    CVfwDecompressor toFrame;
    CVfwDecompressor toPicture;
    ASSERT_TRUE(toFrame.Open(kFourCCMP42, uint32_t(s.w), uint32_t(s.h)));
    ASSERT_TRUE(toPicture.Open(kFourCCMP42, uint32_t(s.w), uint32_t(s.h)));
    CH263Encoder encoder;
    ASSERT_TRUE(encoder.Start(60, 80, s.w, s.h));
    CH263Decoder h263;
    ASSERT_TRUE(h263.Start());
    std::vector<uint8_t> packet(compressor.MaxPacketSize());
    std::vector<uint8_t> frameOut(size_t(s.w * s.h * 3));
    for (uint32_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> frame = PatternFrame(s.w, s.h, n);
        const int len = compressor.Compress(frame.data(), packet.data(), packet.size());
        ASSERT_GT(len, 1);
        Picture picture(s.w, s.h);
        const bool shownFrame = toFrame.Decompress(packet.data(), len, uint32_t(s.w), uint32_t(s.h), frameOut.data(),
                                                   uint32_t(s.w), uint32_t(s.h)) > 0;
        const bool shownPicture =
            toPicture.DecompressToPicture(packet.data(), len, uint32_t(s.w), uint32_t(s.h), picture.target);
        // The same header rules: the first packet only primes the decoder.
        EXPECT_EQ(shownPicture, shownFrame);
        if (n >= 2) {
            ASSERT_TRUE(shownPicture);
            EXPECT_TRUE(picture.Opaque());
            EXPECT_GT(Psnr(frame, picture.BottomUp()), 28.0);
            EXPECT_GT(Psnr(frameOut, picture.BottomUp()), 40.0);
        }

        while (!encoder.Put(frame.data()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<uint8_t> coded;
        ASSERT_TRUE(encoder.Get(coded, 1000));
        h263.Put(coded.data(), coded.size());
        Picture h263Picture(s.w, s.h);
        ASSERT_TRUE(h263.Get(h263Picture.target));
        EXPECT_GT(Psnr(frame, h263Picture.BottomUp()), 28.0);
    }
    // A bottom-up frame copied in lands the right way up.
    const std::vector<uint8_t> frame = PatternFrame(s.w, s.h, 9);
    Picture copied(s.w, s.h);
    CopyBgrBottomUpToPicture(frame.data(), copied.target);
    EXPECT_EQ(copied.BottomUp(), frame);
    EXPECT_TRUE(copied.Opaque());
}

// A picture without the room the scaler needs past its rows is refused, not overrun.
TEST(VideoPicture, NeedsItsRowSlack)
{
    std::vector<uint8_t> bytes(320 * 4 * 240);
    const VideoPicture tight{bytes.data(), 320 * 4, 320, 240};
    EXPECT_FALSE(tight.IsValid());
    CVfwDecompressor decompressor;
    ASSERT_TRUE(decompressor.Open(kFourCCMP42, 320, 240));
    const uint8_t packet[] = {1, 0, 0, 1, 0xB6};
    EXPECT_FALSE(decompressor.DecompressToPicture(packet, sizeof packet, 320, 240, tight));
    EXPECT_TRUE((VideoPicture{bytes.data(), VideoPicture::StrideFor(320), 320, 200}).IsValid());
}

INSTANTIATE_TEST_SUITE_P(Sizes, CodecRoundTrip, ::testing::ValuesIn(kSizes), [](const auto& info) {
    return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
});

TEST(Mp42Quality, TableAndScale)
{
    const std::pair<int, uint16_t> table[] = {{0, 0},      {9, 0},      {10, 22784}, {19, 22784},  {20, 26880},
                                              {35, 29376}, {45, 30976}, {55, 33472}, {65, 34272},  {75, 35872},
                                              {85, 40768}, {95, 42864}, {99, 42864}, {100, 46960}, {250, 46960}};
    for (const auto& [q, value] : table)
        EXPECT_EQ(Mp42QualityValue(q), value) << "quality " << q;
    EXPECT_EQ(Mp42QScale(0), 31);
    EXPECT_EQ(Mp42QScale(46960), 2);
    EXPECT_LT(Mp42QScale(42864), Mp42QScale(22784));
}

TEST(Mp42Compressor, StreamStartsBlackWithTheHeaderAndCountsTo255)
{
    CVfwCompressor compressor;
    compressor.SetSendHeader(true);
    ASSERT_TRUE(compressor.Open(kFourCCMP42, 160, 120, 1, 50));
    std::vector<uint8_t> packet(compressor.MaxPacketSize());
    const std::vector<uint8_t> white(160 * 120 * 3, 255);
    int len = compressor.Compress(white.data(), packet.data(), packet.size());
    ASSERT_GT(len, 1);
    EXPECT_EQ(packet[0], 0);
    ASSERT_EQ(compressor.StreamHeaderLength(), size_t(len));
    std::vector<uint8_t> header(static_cast<size_t>(len), 0);
    EXPECT_EQ(compressor.GetStreamHeader(header.data(), header.size()), len);
    EXPECT_EQ(compressor.GetStreamHeader(header.data(), header.size() - 1), 0);
    // The first frame was coded black, whatever it held.
    CVfwDecompressor decompressor;
    ASSERT_TRUE(decompressor.Open(kFourCCMP42, 160, 120));
    decompressor.SetSendHeader(true);
    std::vector<uint8_t> out(160 * 120 * 3, 0x55);
    EXPECT_EQ(decompressor.Decompress(header.data(), len, 160, 120, out.data(), 160, 120), 0);
    EXPECT_TRUE(decompressor.HeaderSeen());
    std::vector<uint8_t> sequence;
    for (int i = 0; i < 260; ++i) {
        len = compressor.Compress(white.data(), packet.data(), packet.size());
        ASSERT_GT(len, 1);
        sequence.push_back(packet[0]);
    }
    EXPECT_EQ(sequence[0], 2);
    EXPECT_EQ(sequence[1], 3);
    EXPECT_EQ(sequence[252], 254);
    EXPECT_EQ(sequence[253], 255);
    EXPECT_EQ(sequence.back(), 255);
    // A header arriving again is not decoded again.
    EXPECT_EQ(decompressor.Decompress(header.data(), int(header.size()), 160, 120, out.data(), 160, 120), 0);
    EXPECT_EQ(decompressor.Decompress(packet.data(), len, 160, 120, out.data(), 160, 120), 160 * 120 * 3);
    EXPECT_GT(out[1000], 240); // white
}

TEST(Mp42Decompressor, WithHeadersAReceiverWaitsForTheNextHeader)
{
    CVfwCompressor compressor;
    compressor.SetSendHeader(true);
    ASSERT_TRUE(compressor.Open(kFourCCMP42, 176, 144, 1, 60));
    std::vector<uint8_t> packet(compressor.MaxPacketSize());
    const std::vector<uint8_t> frame = PatternFrame(176, 144, 1);
    ASSERT_GT(compressor.Compress(frame.data(), packet.data(), packet.size()), 1);
    const int len = compressor.Compress(frame.data(), packet.data(), packet.size());
    CVfwDecompressor late;
    late.SetSendHeader(true);
    ASSERT_TRUE(late.Open(kFourCCMP42, 176, 144));
    std::vector<uint8_t> out(176 * 144 * 3, 0x11);
    EXPECT_EQ(late.Decompress(packet.data(), len, 176, 144, out.data(), 176, 144), 0);
    EXPECT_EQ(out[0], 0x11);
    std::vector<uint8_t> header(compressor.StreamHeaderLength());
    compressor.GetStreamHeader(header.data(), header.size());
    EXPECT_EQ(late.Decompress(header.data(), int(header.size()), 176, 144, out.data(), 176, 144), 0);
    EXPECT_EQ(late.Decompress(packet.data(), len, 176, 144, out.data(), 176, 144), 176 * 144 * 3);
}

TEST(Mp42Decompressor, WithoutHeadersTheFilePrimesTheDecoder)
{
    const std::string dir = std::string(ORVANTA_BUILD_DIR) + "/bin/";
    CVfwCompressor compressor;
    ASSERT_TRUE(compressor.Open(kFourCCMP42, 320, 240, 1, 60));
    std::vector<uint8_t> packet(compressor.MaxPacketSize());
    const std::vector<uint8_t> frame = PatternFrame(320, 240, 3);
    compressor.Compress(frame.data(), packet.data(), packet.size());
    const int len = compressor.Compress(frame.data(), packet.data(), packet.size());
    EXPECT_EQ(packet[0], 2);

    CVfwDecompressor receiver;
    receiver.SetProgramDir(dir);
    ASSERT_TRUE(receiver.Open(kFourCCMP42, 320, 240));
    std::vector<uint8_t> out(320 * 240 * 3, 0x22);
    // The first frame only primes the decoder with the file's header and is not shown.
    EXPECT_EQ(receiver.Decompress(packet.data(), len, 320, 240, out.data(), 320, 240), 0);
    EXPECT_TRUE(receiver.HeaderSeen());
    EXPECT_EQ(out[0], 0x22);
    EXPECT_EQ(receiver.Decompress(packet.data(), len, 320, 240, out.data(), 320, 240), 320 * 240 * 3);
    // A width the file has no header for gives nothing to load.
    std::vector<uint8_t> buffer(240 * 180 + 1);
    EXPECT_EQ(receiver.LoadStreamHeader(240, buffer.data(), buffer.size()), 0u);
}

TEST(Mp42Decompressor, ANewFrameSizeRebeginsAndAFailedDecodeLeavesTheOutput)
{
    CVfwDecompressor receiver;
    ASSERT_TRUE(receiver.Open(kFourCCMP42, 160, 120));
    receiver.SetSendHeader(true);
    CVfwCompressor compressor;
    compressor.SetSendHeader(true);
    ASSERT_TRUE(compressor.Open(kFourCCMP42, 352, 288, 1, 60));
    std::vector<uint8_t> packet(compressor.MaxPacketSize());
    const std::vector<uint8_t> frame = PatternFrame(352, 288, 9);
    int len = compressor.Compress(frame.data(), packet.data(), packet.size());
    std::vector<uint8_t> out(352 * 288 * 3, 0x33);
    EXPECT_EQ(receiver.Decompress(packet.data(), len, 352, 288, out.data(), 352, 288), 0); // header
    len = compressor.Compress(frame.data(), packet.data(), packet.size());
    EXPECT_EQ(receiver.Decompress(packet.data(), len, 352, 288, out.data(), 352, 288), 352 * 288 * 3);
    EXPECT_GT(Psnr(frame, out), 28.0);
    // Damaged data: nothing is shown and the last picture stays as it was.
    std::vector<uint8_t> garbage(200, 0xFF);
    garbage[0] = 7;
    const std::vector<uint8_t> before = out;
    EXPECT_EQ(receiver.Decompress(garbage.data(), int(garbage.size()), 352, 288, out.data(), 352, 288), 0);
    EXPECT_EQ(out, before);
}

TEST(Mp42HeaderFile, FiveBlackKeyFramesInTheirSlots)
{
    const std::string path = std::string(ORVANTA_BUILD_DIR) + "/bin/mpg4head.dat";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), kMp42HeaderFileSize);
    CVfwDecompressor reader;
    reader.SetProgramDir(std::string(ORVANTA_BUILD_DIR) + "/bin/");
    for (const Mp42HeaderSlot& slot : Mp42HeaderSlots()) {
        std::vector<uint8_t> header(size_t(slot.width * slot.height + 1));
        ASSERT_EQ(reader.LoadStreamHeader(slot.width, header.data(), header.size()), slot.length);
        EXPECT_EQ(header[0], 0) << slot.width;
        // Decoded as a header it primes a decoder, and a frame after it shows.
        CVfwDecompressor receiver;
        receiver.SetSendHeader(true);
        ASSERT_TRUE(receiver.Open(kFourCCMP42, uint32_t(slot.width), uint32_t(slot.height)));
        std::vector<uint8_t> out(size_t(slot.width * slot.height * 3));
        receiver.Decompress(header.data(), int(slot.length), uint32_t(slot.width), uint32_t(slot.height), out.data(),
                            uint32_t(slot.width), uint32_t(slot.height));
        EXPECT_TRUE(receiver.HeaderSeen());
    }
}

TEST(H263Coder, KeepsItsFrameRateAndWaitsForPackets)
{
    CH263Encoder encoder;
    ASSERT_TRUE(encoder.Start(1, 50, 176, 144));
    const std::vector<uint8_t> frame = PatternFrame(176, 144, 0);
    EXPECT_TRUE(encoder.Put(frame.data()));
    EXPECT_FALSE(encoder.Put(frame.data())); // the next is due in a second
    std::vector<uint8_t> packet;
    EXPECT_TRUE(encoder.Get(packet, 1000));
    EXPECT_FALSE(encoder.Get(packet, 50));
    encoder.End();
    EXPECT_FALSE(encoder.Put(frame.data()));
}

// Each play window has its own decoder: ending one leaves the other decoding.
TEST(H263Coder, DecodersAreIndependent)
{
    CH263Encoder encoder;
    ASSERT_TRUE(encoder.Start(60, 60, 320, 240)); // H.263+ for this size
    auto a = std::make_unique<CH263Decoder>();
    CH263Decoder b;
    ASSERT_TRUE(a->Start());
    ASSERT_TRUE(b.Start());
    std::vector<uint8_t> out(320 * 240 * 3);
    for (int n = 0; n < 3; ++n) {
        const std::vector<uint8_t> frame = PatternFrame(320, 240, uint32_t(n));
        while (!encoder.Put(frame.data()))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::vector<uint8_t> packet;
        ASSERT_TRUE(encoder.Get(packet, 1000));
        if (n == 1)
            a.reset();
        if (a) {
            a->Put(packet.data(), packet.size());
            EXPECT_TRUE(a->Get(out.data(), 320, 240));
        }
        b.Put(packet.data(), packet.size());
        EXPECT_TRUE(b.Get(out.data(), 320, 240)) << "frame " << n;
        EXPECT_GT(Psnr(frame, out), 28.0);
    }
}

// A stream larger than the packet claims is scaled into the buffer sized from the packet.
TEST(H263Coder, DecoderNeverWritesPastTheBuffer)
{
    CH263Encoder encoder;
    ASSERT_TRUE(encoder.Start(60, 60, 352, 288));
    const std::vector<uint8_t> frame = PatternFrame(352, 288, 4);
    ASSERT_TRUE(encoder.Put(frame.data()));
    std::vector<uint8_t> packet;
    ASSERT_TRUE(encoder.Get(packet, 1000));
    CH263Decoder decoder;
    ASSERT_TRUE(decoder.Start());
    decoder.Put(packet.data(), packet.size());
    std::vector<uint8_t> out(176 * 144 * 3 + 64, 0xEE);
    EXPECT_TRUE(decoder.Get(out.data(), 176, 144));
    for (size_t i = 176 * 144 * 3; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xEE);
}

} // namespace
