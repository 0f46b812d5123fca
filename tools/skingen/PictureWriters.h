#pragma once

#include <QImage>
#include <QString>

#include <vector>

// File writers for the skin's pictures. Each returns false when the file cannot be written.
namespace PictureWriters {

// Baseline JPEG through the project's JPEG layer.
bool WriteJpeg(const QImage& image, const QString& path, int quality);

// Uncompressed 24-bit bitmap file, bottom row first.
bool WriteBmp24(const QImage& image, const QString& path);

// One step of an animated GIF: a picture of the animation's size and how long it stays, in
// hundredths of a second.
struct GifStep
{
    QImage image;
    int delay = 10;
};

// Looping GIF89a of up to 256 colours shared by all steps (the most frequent colours; the rest
// take the nearest of them), LZW-coded.
bool WriteAnimatedGif(const std::vector<GifStep>& steps, const QString& path);

} // namespace PictureWriters
