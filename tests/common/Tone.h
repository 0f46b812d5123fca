#pragma once

// Test tones and their measurement: 16-bit mono PCM, little-endian.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tone {

// samples of a sine of frequency Hz and peak amplitude at rate, starting at sample offset.
inline std::vector<uint8_t> Sine(double frequency, double amplitude, size_t samples, uint32_t rate = 8000,
                                 size_t offset = 0)
{
    std::vector<uint8_t> pcm(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i + offset) / rate;
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * t)));
        pcm[2 * i] = static_cast<uint8_t>(v & 0xFF);
        pcm[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF);
    }
    return pcm;
}

inline std::vector<double> Samples(const uint8_t* pcm, size_t bytes)
{
    std::vector<double> s(bytes / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(uint16_t(pcm[2 * i]) | uint16_t(pcm[2 * i + 1]) << 8);
    return s;
}

inline std::vector<double> Samples(const std::vector<uint8_t>& pcm)
{
    return Samples(pcm.data(), pcm.size());
}

inline double Rms(const std::vector<double>& s)
{
    if (s.empty())
        return 0;
    double sum = 0;
    for (double v : s)
        sum += v * v;
    return std::sqrt(sum / static_cast<double>(s.size()));
}

// Power of the signal at one frequency (Goertzel), normalised so that a sine of amplitude A gives
// about A*A/4 whatever the length.
inline double PowerAt(const std::vector<double>& s, double frequency, uint32_t rate = 8000)
{
    if (s.empty())
        return 0;
    const double w = 2 * M_PI * frequency / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : s) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    const double n = static_cast<double>(s.size());
    return power / (n * n);
}

// The frequency with the most power among candidates from lo to hi Hz in steps of step Hz.
inline double DominantFrequency(const std::vector<double>& s, double lo, double hi, double step, uint32_t rate = 8000)
{
    double best = lo;
    double bestPower = -1;
    for (double f = lo; f <= hi; f += step) {
        const double p = PowerAt(s, f, rate);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

// Share of the signal's power at the frequency: near 1 for a clean sine of it, near 0 for noise or
// another tone.
inline double ToneShare(const std::vector<double>& s, double frequency, uint32_t rate = 8000)
{
    const double rms = Rms(s);
    if (rms <= 0)
        return 0;
    // A sine of amplitude A has power A*A/2 and Goertzel power A*A/4.
    return 2 * PowerAt(s, frequency, rate) / (rms * rms);
}

} // namespace tone
