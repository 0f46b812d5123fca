// The speech coders: frame sizes, round trips of a tone, and what they do with input that is no frame.

#include "platform/codec/VoiceCodec.h"
#include "tests/common/Tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Coder
{
    std::function<int(const uint8_t*, int, uint8_t*)> encode;
    std::function<int(const uint8_t*, int, uint8_t*)> decode;
};

struct CodecCase
{
    const char* name;
    int frameBytes;
    // Least share of the decoded sound's power at the tone's frequency.
    double minToneShare;
    // Decoded level over the sent one, within these bounds.
    double minLevel;
    double maxLevel;
    std::function<Coder()> make;
};

// Test names in the listings say which case it is.
void PrintTo(const CodecCase& c, std::ostream* os)
{
    *os << c.name;
}

template <class E, class D>
Coder MakeCoder(int (E::*enc)(const uint8_t*, int, uint8_t*), int (D::*dec)(const uint8_t*, int, uint8_t*))
{
    auto e = std::make_shared<E>();
    auto d = std::make_shared<D>();
    return {[e, enc](const uint8_t* in, int n, uint8_t* out) { return ((*e).*enc)(in, n, out); },
            [d, dec](const uint8_t* in, int n, uint8_t* out) { return ((*d).*dec)(in, n, out); }};
}

const CodecCase kCases[] = {
    {"G7231", 24, 0.6, 0.5, 1.6,
     [] { return MakeCoder(&CG723_1_Encoder::g723_1_encode, &CG723_1_Decoder::g723_1_decode); }},
    {"G723_24", 90, 0.8, 0.7, 1.3,
     [] { return MakeCoder(&CG723_24_Encoder::g723_24_encode, &CG723_24_Decoder::g723_24_decode); }},
    {"G721", 120, 0.9, 0.8, 1.2, [] { return MakeCoder(&CG721Encoder::g721_encode, &CG721Decoder::g721_decode); }},
    {"G723_40", 150, 0.95, 0.85, 1.15,
     [] { return MakeCoder(&CG723_40_Encoder::g723_40_encode, &CG723_40_Decoder::g723_40_decode); }},
};

class VoiceCodecTest : public ::testing::TestWithParam<CodecCase>
{
};

TEST_P(VoiceCodecTest, OneFrameGivesTheTableSizeAndDecodesToAFrameOfTheTone)
{
    const CodecCase& c = GetParam();
    Coder coder = c.make();
    constexpr int kFrames = 40;
    const std::vector<uint8_t> pcm = tone::Sine(440, 8000, size_t(kFrames) * kVoicePcmFrameSamples);
    std::vector<uint8_t> decoded;
    for (int i = 0; i < kFrames; ++i) {
        uint8_t code[kVoicePcmFrameBytes];
        const int n = coder.encode(pcm.data() + size_t(i) * kVoicePcmFrameBytes, kVoicePcmFrameBytes, code);
        ASSERT_EQ(n, c.frameBytes) << "frame " << i;
        uint8_t out[kVoicePcmFrameBytes];
        ASSERT_EQ(coder.decode(code, n, out), kVoicePcmFrameBytes) << "frame " << i;
        decoded.insert(decoded.end(), out, out + kVoicePcmFrameBytes);
    }
    // The coders take a few frames to settle; the rest carries the tone at about its level.
    const std::vector<double> settled =
        tone::Samples(decoded.data() + 10 * kVoicePcmFrameBytes, decoded.size() - 10 * kVoicePcmFrameBytes);
    const std::vector<double> sent =
        tone::Samples(pcm.data() + 10 * kVoicePcmFrameBytes, pcm.size() - 10 * kVoicePcmFrameBytes);
    EXPECT_GT(tone::ToneShare(settled, 440), c.minToneShare);
    const double level = tone::Rms(settled) / tone::Rms(sent);
    EXPECT_GT(level, c.minLevel);
    EXPECT_LT(level, c.maxLevel);
}

TEST_P(VoiceCodecTest, InputThatIsNoWholeFrameEncodesToNothing)
{
    const CodecCase& c = GetParam();
    Coder coder = c.make();
    std::vector<uint8_t> pcm(kVoicePcmFrameBytes * 2, 0);
    uint8_t out[kVoicePcmFrameBytes * 2];
    EXPECT_EQ(coder.encode(pcm.data(), kVoicePcmFrameBytes - 2, out), 0);
    EXPECT_EQ(coder.encode(pcm.data(), kVoicePcmFrameBytes + 2, out), 0);
    EXPECT_EQ(coder.encode(nullptr, kVoicePcmFrameBytes, out), 0);
}

TEST_P(VoiceCodecTest, AFrameOfTheWrongSizeDecodesToNothing)
{
    const CodecCase& c = GetParam();
    Coder coder = c.make();
    std::vector<uint8_t> code(c.frameBytes + 1, 0x55);
    uint8_t out[kVoicePcmFrameBytes];
    EXPECT_EQ(coder.decode(code.data(), c.frameBytes + 1, out), 0);
    EXPECT_EQ(coder.decode(code.data(), 0, out), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VoiceCodecTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceCodec, G726RatesGiveThreeFourAndFiveBitsASample)
{
    EXPECT_EQ(CG726Coder(24000).FrameBytes(), 90);
    EXPECT_EQ(CG726Coder(32000).FrameBytes(), 120);
    EXPECT_EQ(CG726Coder(40000).FrameBytes(), 150);
    // Another rate is no G.726 rate: the coder does nothing.
    CG726Coder bad(16000);
    std::vector<uint8_t> pcm(kVoicePcmFrameBytes, 0);
    uint8_t out[kVoicePcmFrameBytes];
    EXPECT_EQ(bad.Encode(pcm.data(), kVoicePcmFrameBytes, out), 0);
}

TEST(VoiceCodec, GarbageFramesNeverWritePastOneFrame)
{
    CG723_1_Decoder g7231;
    CG721Decoder g721;
    for (int seed = 0; seed < 256; ++seed) {
        uint8_t code[24];
        for (int i = 0; i < 24; ++i)
            code[i] = static_cast<uint8_t>(seed * 31 + i * 7);
        uint8_t out[kVoicePcmFrameBytes + 16];
        std::fill(std::begin(out), std::end(out), 0xEE);
        const int n = g7231.g723_1_decode(code, 24, out);
        EXPECT_TRUE(n == 0 || n == kVoicePcmFrameBytes);
        for (int i = kVoicePcmFrameBytes; i < kVoicePcmFrameBytes + 16; ++i)
            ASSERT_EQ(out[i], 0xEE) << "seed " << seed;
    }
    uint8_t code[120] = {};
    uint8_t out[kVoicePcmFrameBytes];
    EXPECT_EQ(g721.g721_decode(code, 120, out), kVoicePcmFrameBytes);
}

TEST(VoiceCodec, TheLibrariesAloneDecodeWhatTheyEncode)
{
    const std::vector<uint8_t> pcm = tone::Sine(300, 5000, 10 * kVoicePcmFrameSamples);
    EXPECT_EQ(voicecodec_reference::RunG726(32000, pcm.data(), 10), 10u * kVoicePcmFrameBytes);
    EXPECT_EQ(voicecodec_reference::RunG7231(pcm.data(), 10), 10u * kVoicePcmFrameBytes);
}

// Share of the samples that sit on either rail.
double RailShare(const std::vector<uint8_t>& pcm)
{
    size_t n = 0;
    for (double v : tone::Samples(pcm))
        n += (v <= -32768 || v >= 32767) ? 1 : 0;
    return pcm.empty() ? 0 : double(n) / double(pcm.size() / 2);
}

struct OutOfStepCase
{
    const char* name;
    int encoderAhead; // frames the encoder coded before the decoder's first
    int lostFrame;    // a frame the decoder never sees, -1 for none
    double frequency;
};

void PrintTo(const OutOfStepCase& c, std::ostream* os)
{
    *os << c.name;
}

class G7231OutOfStep : public ::testing::TestWithParam<OutOfStepCase>
{
};

// A steady tone is what makes the pitch loop run away; every frame must still be sound, never a rail.
TEST_P(G7231OutOfStep, TheDecoderNeverSitsOnARail)
{
    const OutOfStepCase& c = GetParam();
    CG723_1_Encoder encoder;
    CG723_1_Decoder decoder;
    constexpr int kFrames = 400;
    const std::vector<uint8_t> pcm =
        tone::Sine(c.frequency, 8000, size_t(c.encoderAhead + kFrames) * kVoicePcmFrameSamples);
    uint8_t code[kVoicePcmFrameBytes];
    uint8_t out[kVoicePcmFrameBytes];
    for (int i = 0; i < c.encoderAhead; ++i)
        ASSERT_EQ(encoder.g723_1_encode(pcm.data() + size_t(i) * kVoicePcmFrameBytes, kVoicePcmFrameBytes, code),
                  CG723_1_Encoder::kFrameBytes);
    std::vector<uint8_t> decoded;
    for (int i = c.encoderAhead; i < c.encoderAhead + kFrames; ++i) {
        const int n = encoder.g723_1_encode(pcm.data() + size_t(i) * kVoicePcmFrameBytes, kVoicePcmFrameBytes, code);
        if (i == c.lostFrame)
            continue;
        ASSERT_EQ(decoder.g723_1_decode(code, n, out), kVoicePcmFrameBytes) << "frame " << i;
        decoded.insert(decoded.end(), out, out + kVoicePcmFrameBytes);
    }
    EXPECT_LT(RailShare(decoded), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Cases, G7231OutOfStep,
                         ::testing::Values(OutOfStepCase{"JoinedLate", 100, -1, 300},
                                           OutOfStepCase{"JoinedLateLow", 333, -1, 200},
                                           OutOfStepCase{"MissedOneFrame", 0, 100, 300},
                                           OutOfStepCase{"MissedOneFrameLow", 0, 100, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceCodec, AG7231StreamInStepIsNeverTakenForARunaway)
{
    // Loud sound clips on both rails, and a low one leans off zero over a frame; both are sound.
    struct Loud
    {
        double frequency;
        double amplitude; // beyond full scale: clipped
    };
    for (const Loud loud : {Loud{300, 32767}, Loud{50, 60000}, Loud{70, 60000}}) {
        CG723_1_Encoder encoder;
        CG723_1_Decoder decoder;
        std::vector<uint8_t> decoded;
        for (int i = 0; i < 200; ++i) {
            uint8_t pcm[kVoicePcmFrameBytes];
            for (int k = 0; k < kVoicePcmFrameSamples; ++k) {
                const double v = loud.amplitude * std::sin(2 * M_PI * loud.frequency * (i * 240 + k) / 8000.0);
                const auto s = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
                pcm[2 * k] = static_cast<uint8_t>(s & 0xFF);
                pcm[2 * k + 1] = static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) & 0xFF);
            }
            uint8_t code[kVoicePcmFrameBytes];
            uint8_t out[kVoicePcmFrameBytes];
            const int n = encoder.g723_1_encode(pcm, kVoicePcmFrameBytes, code);
            ASSERT_EQ(decoder.g723_1_decode(code, n, out), kVoicePcmFrameBytes);
            decoded.insert(decoded.end(), out, out + kVoicePcmFrameBytes);
        }
        EXPECT_EQ(decoder.Restarts(), 0) << loud.frequency << " Hz";
        EXPECT_GT(tone::Rms(tone::Samples(decoded)), 12000) << loud.frequency << " Hz";
    }
}

TEST(VoiceCodec, AResetEncoderCodesAsANewOne)
{
    const std::vector<uint8_t> pcm = tone::Sine(300, 8000, 60 * size_t(kVoicePcmFrameSamples));
    const auto code = [&pcm](auto& encoder, auto encode, int from, int frames) {
        std::vector<uint8_t> all;
        for (int i = from; i < from + frames; ++i) {
            uint8_t out[kVoicePcmFrameBytes];
            const int n = (encoder.*encode)(pcm.data() + size_t(i) * kVoicePcmFrameBytes, kVoicePcmFrameBytes, out);
            all.insert(all.end(), out, out + n);
        }
        return all;
    };
    CG723_1_Encoder fresh1;
    CG723_1_Encoder used1;
    code(used1, &CG723_1_Encoder::g723_1_encode, 0, 30);
    used1.Reset();
    EXPECT_EQ(code(used1, &CG723_1_Encoder::g723_1_encode, 30, 30),
              code(fresh1, &CG723_1_Encoder::g723_1_encode, 30, 30));
    CG721Encoder fresh2;
    CG721Encoder used2;
    code(used2, &CG721Encoder::g721_encode, 0, 30);
    used2.Reset();
    EXPECT_EQ(code(used2, &CG721Encoder::g721_encode, 30, 30), code(fresh2, &CG721Encoder::g721_encode, 30, 30));
}

} // namespace
