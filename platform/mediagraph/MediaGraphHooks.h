#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <functional>

// Observation points of the media graph for tests and benchmarks: every decoded video frame as it
// reaches the video sink, and every block of sound (16-bit interleaved stereo, after the dual-channel
// mode and the volume) as it reaches the sound sink. Called on the graph's streaming threads; empty
// functions remove the observers.
namespace mediagraph {

using VideoFrameObserver = std::function<void(const QImage& frame, int64_t ptsNs)>;
using AudioBlockObserver = std::function<void(const int16_t* samples, size_t frames, int64_t ptsNs)>;

void SetVideoFrameObserver(VideoFrameObserver observer);
void SetAudioBlockObserver(AudioBlockObserver observer);

// Which sound sink new graphs use: the sound server's when one answers, else a null sink that keeps
// real time; tests may ask for the null one.
enum class AudioSinkChoice { Automatic, Null };
void SetAudioSinkChoice(AudioSinkChoice choice);

} // namespace mediagraph
