#include "tests/player/TestStreams.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace teststreams {

std::string TempDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orvanta-player-XXXXXX"));
    return dir.path().toStdString();
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

static bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string MakeMpegSystem(const std::string& name, int frames, int fps, int videoKbps)
{
    const std::string path = TempDir() + "/" + name;
    const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt gray -s " + std::to_string(kWidth) + "x" +
                                std::to_string(kHeight) + " -r " + std::to_string(fps) +
                                " -i - -f lavfi -i sine=frequency=440:sample_rate=44100 -t " +
                                std::to_string(static_cast<double>(frames) / fps) + " -c:v mpeg1video -b:v " +
                                std::to_string(videoKbps) + "k -maxrate " + std::to_string(videoKbps) +
                                "k -bufsize 327k -g 12 -c:a mp2 -b:a 192k -ac 2 -f mpeg " + path + " >/dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return {};
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth * kHeight));
    const int barWidth = kWidth / kBars;
    for (int n = 0; n < frames; ++n) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                picture[static_cast<size_t>(y * kWidth + x)] = ((n >> (x / barWidth)) & 1) ? 235 : 16;
        if (std::fwrite(picture.data(), 1, picture.size(), pipe) != picture.size())
            break;
    }
    if (pclose(pipe) != 0)
        return {};
    return path;
}

std::string MakeMp3(const std::string& name, int seconds, int leftHz, int rightHz)
{
    const std::string path = TempDir() + "/" + name;
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=" + std::to_string(leftHz) +
                                ":sample_rate=44100 -f lavfi -i sine=frequency=" + std::to_string(rightHz) +
                                ":sample_rate=44100 -filter_complex amerge=inputs=2 -t " + std::to_string(seconds) +
                                " -c:a libmp3lame -b:a 128k " + path;
    return Run(command) ? path : std::string();
}

std::string MakeWav(const std::string& name, int seconds, int hz)
{
    const std::string path = TempDir() + "/" + name;
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=" + std::to_string(hz) +
                                ":sample_rate=44100 -ac 2 -t " + std::to_string(seconds) + " -c:a pcm_s16le " + path;
    return Run(command) ? path : std::string();
}

int FrameNumber(const QImage& frame)
{
    if (frame.width() < kBars || frame.height() < 2)
        return -1;
    const int barWidth = frame.width() / kBars;
    const int y = frame.height() / 2;
    int n = 0;
    for (int bit = 0; bit < kBars; ++bit) {
        const QRgb p = frame.pixel(bit * barWidth + barWidth / 2, y);
        const int grey = qGray(p);
        if (grey > 90 && grey < 170)
            return -1;
        if (grey >= 170)
            n |= 1 << bit;
    }
    return n;
}

double ToneHz(const std::vector<int16_t>& interleaved, int channel, int sampleRate)
{
    size_t crossings = 0;
    size_t samples = 0;
    int16_t prev = 0;
    for (size_t i = static_cast<size_t>(channel); i < interleaved.size(); i += 2, ++samples) {
        const int16_t s = interleaved[i];
        if (samples > 0 && prev < 0 && s >= 0)
            ++crossings;
        prev = s;
    }
    if (samples == 0)
        return 0;
    return static_cast<double>(crossings) * sampleRate / static_cast<double>(samples);
}

} // namespace teststreams
