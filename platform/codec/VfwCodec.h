#pragma once

#include "platform/codec/VideoCoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The 'MP42' coder (codec 1) as the capture and play windows drive it: MPEG-4 v2 on libavcodec's
// msmpeg4v2, every packet led by a sequence byte (0 for the stream header packet, else the frame
// counter capped at 255), and the stream header file "mpg4head.dat" that lets a receiver start
// without a header from the sender.

constexpr uint32_t kFourCCMP42 = 0x3234504D; // 'M' 'P' '4' '2'

// The 16-bit quality value the quality 0-100 picks, and the encoder's qscale for it.
uint16_t Mp42QualityValue(int quality);
int Mp42QScale(uint16_t qualityValue);

// Where one width's header lies in "mpg4head.dat"; false for widths that have none.
struct Mp42HeaderSlot
{
    int width = 0;
    int height = 0;
    size_t offset = 0;
    size_t length = 0;
};
bool FindMp42HeaderSlot(int width, Mp42HeaderSlot* slot);
const std::array<Mp42HeaderSlot, 5>& Mp42HeaderSlots();
constexpr size_t kMp42HeaderFileSize = 5736;

class CVfwCompressor
{
public:
    CVfwCompressor() = default;
    ~CVfwCompressor() { Close(); }

    // The sender's SendMpg4Head: the first packet of a stream is stored as its header.
    void SetSendHeader(bool on) { m_sendHeader = on; }

    bool Open(uint32_t fourcc, uint32_t width, uint32_t height, uint32_t keyInterval, int quality);
    // Length written to out (sequence byte included), 0 on failure or when the packet would not fit
    // capacity. The first frame of a stream is coded black.
    int Compress(const uint8_t* rgb, uint8_t* out, size_t capacity);
    // Copy of the stored header, its length (0 when none is stored or it would not fit capacity).
    int GetStreamHeader(uint8_t* out, size_t capacity) const;
    size_t StreamHeaderLength() const { return m_header.size(); }
    bool Close();
    bool IsOpen() const { return m_core.IsOpen(); }
    uint32_t FrameCounter() const { return m_counter; }
    uint16_t QualityValue() const { return m_qualityValue; }
    // Room a packet of this size can need.
    size_t MaxPacketSize() const;

private:
    CVideoEncoderCore m_core;
    uint32_t m_counter = 0;
    uint32_t m_keyInterval = 1;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint16_t m_qualityValue = 0;
    bool m_sendHeader = false;
    bool m_compressedOnce = false;
    std::vector<uint8_t> m_header;
    std::vector<uint8_t> m_black;
    std::vector<uint8_t> m_coded;
};

class CVfwDecompressor
{
public:
    CVfwDecompressor() = default;
    ~CVfwDecompressor() { Close(); }

    // The receiver's own SendMpg4Head, and the folder of "mpg4head.dat" (ending with '/').
    void SetSendHeader(bool on) { m_sendHeader = on; }
    void SetProgramDir(std::string dir) { m_programDir = std::move(dir); }

    bool Open(uint32_t fourcc, uint32_t width, uint32_t height);
    bool IsOpen() const { return m_core.IsOpen(); }
    // Bytes written to rgbOut (outWidth x outHeight x 3, its whole size) for a frame to show, 0 when
    // nothing is to be shown; rgbOut is left alone then.
    int Decompress(const uint8_t* data, int length, uint32_t width, uint32_t height, uint8_t* rgbOut, uint32_t outWidth,
                   uint32_t outHeight);
    // The same rules, the frame decoded straight into a window's picture (scaled to its size):
    // true for a frame to show; the picture is left alone otherwise.
    bool DecompressToPicture(const uint8_t* data, int length, uint32_t width, uint32_t height,
                             const VideoPicture& picture);
    bool Close();
    bool HeaderSeen() const { return m_headerSeen; }

    // The header of width from the file into buffer; the bytes read, the slot's length in zeros
    // when the file cannot be read, 0 for widths without a header or a buffer too small.
    size_t LoadStreamHeader(int width, uint8_t* buffer, size_t capacity) const;

private:
    // The packet the decoder is to get, the file's header in place of a first packet without one;
    // false when nothing is to be decoded.
    bool PrepareInput(const uint8_t*& data, int& length, uint32_t width, uint32_t height);
    // After decoding a prepared packet: true for a frame to show.
    bool Decoded(const uint8_t* data, bool ok);

    CVideoDecoderCore m_core;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    bool m_headerSeen = false;
    bool m_sendHeader = false;
    std::string m_programDir;
    std::vector<uint8_t> m_rgb;
    std::vector<uint8_t> m_headerBuffer;
};
