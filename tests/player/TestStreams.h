#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

// Streams the player tests make themselves with Debian's ffmpeg: MPEG-1 system streams whose every
// picture shows its frame number as sixteen black or white bars, stereo MP3 with a different tone
// on each side, and WAV.
namespace teststreams {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kBars = 16;

// A temporary folder removed at exit.
std::string TempDir();
std::vector<uint8_t> ReadFile(const std::string& path);
// frames pictures at fps with an MP2 tone; empty when ffmpeg failed.
std::string MakeMpegSystem(const std::string& name, int frames, int fps, int videoKbps = 1150);
// seconds of stereo: leftHz on the left, rightHz on the right.
std::string MakeMp3(const std::string& name, int seconds, int leftHz, int rightHz);
std::string MakeWav(const std::string& name, int seconds, int hz);
// The frame number a picture shows, or -1 when it shows none.
int FrameNumber(const QImage& frame);
// Frequency of a tone from its zero crossings over samples of one channel (stride 2 for stereo).
double ToneHz(const std::vector<int16_t>& interleaved, int channel, int sampleRate);

} // namespace teststreams
