#pragma once

#include <cstdint>
#include <memory>

// The speech coders of the voice feature. Each maps one 30 ms frame of 8 kHz 16-bit mono PCM
// (480 bytes, 240 samples) to a fixed number of bytes and back: G.723.1 at 6.3/6.4 kbit/s (24 bytes),
// and G.726 ADPCM at 24, 32 and 40 kbit/s (90, 120 and 150 bytes; G.721 is the 32 kbit/s rate).
// Coders keep state from frame to frame, so each stream needs its own encoder and decoder.
//
// The calls take (input, input length, output); the output area holds at least one frame's
// result. They return the bytes written, 0 when the input is not one whole frame or the coder
// failed. An encoder's Reset starts its state afresh, as a new decoder's is: a new stream begins
// with it so that the receiver's new decoder is in step from the first frame.

constexpr int kVoicePcmFrameBytes = 480;
constexpr int kVoicePcmFrameSamples = 240;

class CG723_1_Encoder
{
public:
    static constexpr int kFrameBytes = 24;
    CG723_1_Encoder();
    ~CG723_1_Encoder();
    CG723_1_Encoder(const CG723_1_Encoder&) = delete;
    CG723_1_Encoder& operator=(const CG723_1_Encoder&) = delete;
    bool IsOpen() const;
    int g723_1_encode(const uint8_t* pcm, int length, uint8_t* out);
    void Reset();

private:
    void Open();

    struct State;
    std::unique_ptr<State> m_state;
};

class CG723_1_Decoder
{
public:
    CG723_1_Decoder();
    ~CG723_1_Decoder();
    CG723_1_Decoder(const CG723_1_Decoder&) = delete;
    CG723_1_Decoder& operator=(const CG723_1_Decoder&) = delete;
    bool IsOpen() const;
    // Decodes one 24-byte frame of the 6.3 kbit/s kind into 480 bytes of PCM.
    //
    // The encoder sets no limit on the gain of its pitch loop, so a decoder out of step with its
    // encoder (it joined the stream late or missed a datagram) can run away on a steady sound: its
    // output drifts off zero until it sits on the negative rail, full-scale noise. No stream in step
    // carries a frame far off zero (the encoder filters out every constant part), so such a frame
    // starts the decoder afresh and plays as silence.
    int g723_1_decode(const uint8_t* frame, int length, uint8_t* pcm);
    // Times the decoder started afresh after running away.
    int Restarts() const { return m_restarts; }

private:
    void Open();

    struct State;
    std::unique_ptr<State> m_state;
    int m_restarts = 0;
};

// G.726 ADPCM at one of its rates (24000, 32000 or 40000 bit/s).
class CG726Coder
{
public:
    explicit CG726Coder(int bitRate);
    ~CG726Coder();
    CG726Coder(const CG726Coder&) = delete;
    CG726Coder& operator=(const CG726Coder&) = delete;
    // Encoded bytes of one 480-byte PCM frame.
    int FrameBytes() const { return m_frameBytes; }
    int Encode(const uint8_t* pcm, int length, uint8_t* out);
    int Decode(const uint8_t* frame, int length, uint8_t* pcm);
    // Starts the encoder afresh (the decoder keeps its state).
    void ResetEncoder();

private:
    struct State;
    std::unique_ptr<State> m_state;
    int m_frameBytes = 0;
    int m_bitRate = 0;
};

class CG723_24_Encoder
{
public:
    static constexpr int kFrameBytes = 90;
    int g723_24_encode(const uint8_t* pcm, int length, uint8_t* out) { return m_coder.Encode(pcm, length, out); }

    void Reset() { m_coder.ResetEncoder(); }

private:
    CG726Coder m_coder{24000};
};

class CG723_24_Decoder
{
public:
    int g723_24_decode(const uint8_t* frame, int length, uint8_t* pcm) { return m_coder.Decode(frame, length, pcm); }

private:
    CG726Coder m_coder{24000};
};

class CG721Encoder
{
public:
    static constexpr int kFrameBytes = 120;
    int g721_encode(const uint8_t* pcm, int length, uint8_t* out) { return m_coder.Encode(pcm, length, out); }

    void Reset() { m_coder.ResetEncoder(); }

private:
    CG726Coder m_coder{32000};
};

class CG721Decoder
{
public:
    int g721_decode(const uint8_t* frame, int length, uint8_t* pcm) { return m_coder.Decode(frame, length, pcm); }

private:
    CG726Coder m_coder{32000};
};

class CG723_40_Encoder
{
public:
    static constexpr int kFrameBytes = 150;
    int g723_40_encode(const uint8_t* pcm, int length, uint8_t* out) { return m_coder.Encode(pcm, length, out); }

    void Reset() { m_coder.ResetEncoder(); }

private:
    CG726Coder m_coder{40000};
};

class CG723_40_Decoder
{
public:
    int g723_40_decode(const uint8_t* frame, int length, uint8_t* pcm) { return m_coder.Decode(frame, length, pcm); }

private:
    CG726Coder m_coder{40000};
};

// The codec libraries called directly on the same frames, without this layer: the yardstick of the
// speed benchmark. Each runs frames encode + decode pairs of one coder over pcm (frames x 480 bytes)
// and returns the bytes decoded.
// A Decoder decodes one stream frame by frame with the library alone.
namespace voicecodec_reference {
size_t RunG7231(const uint8_t* pcm, int frames);
size_t RunG726(int bitRate, const uint8_t* pcm, int frames);

class Decoder
{
public:
    // bitRate 0 for G.723.1, else the G.726 rate.
    explicit Decoder(int bitRate);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    // One frame of the coder's size into 480 bytes of pcm; the bytes decoded.
    size_t Decode(const uint8_t* code, uint8_t* pcm);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
} // namespace voicecodec_reference
