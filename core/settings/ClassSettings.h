#pragma once

#include "platform/framework/ByteStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// One network-speed preset: a label and the eleven media settings it sets.
struct SpeedPreset
{
    std::string label; // at most 127 bytes
    int32_t VideoCompressionStyle = 0;
    int32_t VideoWidth = 0;
    int32_t VideoHeight = 0;
    int32_t VideoQuality = 0;
    int32_t VideoFPS = 0;
    int32_t VideoBandWidth = 0;
    int32_t VoiceCompressStyle = 0;
    int32_t ImageCompressionStyle = 0;
    int32_t ImageQuality = 0;
    int32_t ImageFPS = 0;
    int32_t ScrBandWidth = 0;
};

constexpr int kSpeedPresetCount = 7;

// The seven fixed presets, slowest first.
std::array<SpeedPreset, kSpeedPresetCount> DefaultSpeedPresets();

// Media settings the teacher pushes to a member (payload of the remote settings command).
struct SettingsBlock
{
    static constexpr size_t kSize = 15;

    uint8_t VideoCompressionStyle = 0;
    uint16_t VideoWidth = 0;
    uint16_t VideoHeight = 0;
    uint8_t VideoQuality = 0;
    uint8_t VideoFPS = 0;
    uint16_t VideoBandWidth = 0;
    uint8_t VoiceCompressStyle = 0;
    uint8_t ImageCompressionStyle = 0;
    uint8_t ImageQuality = 0;
    uint8_t ImageFPS = 0;
    uint16_t ScrBandWidth = 0;

    // None when fewer than 15 bytes are given.
    static std::optional<SettingsBlock> Read(const uint8_t* data, size_t len);
    // Every value within what the settings accept: compressors 0..1 (video, screen) and 0..4
    // (voice), video 160..640 x 120..480, qualities 1..100, 1..30 video and 1..25 screen frames a
    // second; bandwidths are free (0 = no limit).
    bool InRange() const;
    void Write(ByteWriter& writer) const;
};

// The nine class parameters the server keeps per classroom, as a text of exactly 250 bytes:
// nine decimal numbers separated by blanks, then NUL bytes.
constexpr size_t kClassParamsSize = 250;

struct ClassParams
{
    std::array<int32_t, 9> values{};
    // How many numbers the text held (the rest are 0).
    int count = 0;

    // Reads the text of the 250 bytes (it ends at the first NUL or at the 250th byte). None when the
    // text is empty; a missing or unreadable number counts as 0.
    static std::optional<ClassParams> Parse(const uint8_t* text);
    // Writes the nine numbers and NUL-fills the rest of the 250 bytes; returns 250.
    int Format(uint8_t* out) const;
};
