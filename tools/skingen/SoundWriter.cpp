#include "tools/skingen/SoundWriter.h"

#include "platform/framework/Profile.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

namespace SoundWriter {
namespace {

struct Note
{
    double frequency = 0;
    double startMs = 0;
    double lengthMs = 0;
};

struct Partial
{
    double ratio;
    double amplitude;
    double decayScale; // higher partials die away faster
};

bool ParseNotes(const std::string& text, std::vector<Note>& notes)
{
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        Note n;
        if (std::sscanf(word.c_str(), "%lf:%lf:%lf", &n.frequency, &n.startMs, &n.lengthMs) != 3 || n.frequency <= 20 ||
            n.frequency >= kSampleRate / 2 || n.startMs < 0 || n.lengthMs <= 0)
            return false;
        notes.push_back(n);
    }
    return !notes.empty();
}

std::vector<double> Synthesise(const std::vector<Note>& notes, const std::vector<Partial>& partials, double lengthMs)
{
    const size_t total = size_t(lengthMs * kSampleRate / 1000.0);
    std::vector<double> mix(total, 0.0);
    for (const Note& note : notes) {
        const size_t start = size_t(note.startMs * kSampleRate / 1000.0);
        const size_t count = size_t(note.lengthMs * kSampleRate / 1000.0);
        const double attack = 0.006 * kSampleRate;
        const double release = 0.012 * kSampleRate;
        const double tau = note.lengthMs / 1000.0 / 3.2;
        for (size_t i = 0; i < count && start + i < total; ++i) {
            const double t = double(i) / kSampleRate;
            double envelope = 1.0;
            if (double(i) < attack)
                envelope = double(i) / attack;
            if (double(count - i) < release)
                envelope *= double(count - i) / release;
            double value = 0;
            for (const Partial& p : partials)
                value += p.amplitude * std::exp(-t * p.decayScale / tau) *
                         std::sin(2.0 * M_PI * note.frequency * p.ratio * t);
            mix[start + i] += envelope * value;
        }
    }
    return mix;
}

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

bool WriteWav(const std::string& path, const std::vector<double>& samples, double level)
{
    double peak = 0;
    for (double s : samples)
        peak = std::max(peak, std::fabs(s));
    const double scale = peak > 0 ? level * 32767.0 / peak : 0;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    Put32(out, 36 + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1); // PCM
    Put16(out, 1); // mono
    Put32(out, kSampleRate);
    Put32(out, kSampleRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    PutTag(out, "data");
    Put32(out, dataBytes);
    for (double s : samples) {
        const long v = std::lround(std::clamp(s * scale, -32767.0, 32767.0));
        Put16(out, uint32_t(uint16_t(int16_t(v))));
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(reinterpret_cast<const char*>(out.data()), qint64(out.size())) == qint64(out.size());
}

} // namespace

bool WriteAll(const std::string& recipeFile, const std::string& folder)
{
    const std::vector<std::string> sounds = ProfileSections(recipeFile);
    if (sounds.empty()) {
        std::fprintf(stderr, "skingen: no sounds in %s\n", recipeFile.c_str());
        return false;
    }
    for (const std::string& name : sounds) {
        std::vector<Note> notes;
        if (!ParseNotes(ProfileGetString(recipeFile, name, "Notes", ""), notes)) {
            std::fprintf(stderr, "skingen: bad Notes for %s\n", name.c_str());
            return false;
        }
        const std::string voice = ProfileGetString(recipeFile, name, "Voice", "soft");
        std::vector<Partial> partials;
        if (voice == "bell")
            partials = {{1.0, 1.0, 1.0}, {2.0, 0.45, 1.6}, {2.76, 0.3, 2.2}, {5.4, 0.12, 3.5}};
        else
            partials = {{1.0, 1.0, 1.0}, {2.0, 0.18, 1.8}, {3.0, 0.05, 2.6}};
        const int lengthMs = ProfileGetInt(recipeFile, name, "Length", 0);
        const int level = ProfileGetInt(recipeFile, name, "Level", 40);
        if (lengthMs <= 0 || level <= 0 || level > 100) {
            std::fprintf(stderr, "skingen: bad Length or Level for %s\n", name.c_str());
            return false;
        }
        const std::vector<double> samples = Synthesise(notes, partials, lengthMs);
        if (!WriteWav(folder + "/" + name, samples, level / 100.0)) {
            std::fprintf(stderr, "skingen: cannot write %s/%s\n", folder.c_str(), name.c_str());
            return false;
        }
    }
    return true;
}

} // namespace SoundWriter
