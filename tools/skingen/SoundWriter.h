#pragma once

#include <string>

// Event sounds: short tones synthesised from a recipe file and written as 16-bit mono PCM WAV.
//
// Recipe file: one section per output file name, with the keys
//   Voice  = soft (sine with a touch of its octaves) or bell (inharmonic partials, long ring)
//   Notes  = frequency:start:length ... (Hz, ms, ms), notes may overlap
//   Length = total length in ms, silence after the last note included (loops rely on it)
//   Level  = peak level in percent of full scale
namespace SoundWriter {

constexpr int kSampleRate = 22050;

// Writes every sound of the recipe file into folder; false (with a message on stderr) on the first
// recipe or file that fails.
bool WriteAll(const std::string& recipeFile, const std::string& folder);

} // namespace SoundWriter
