#pragma once

#include <QImage>
#include <QPoint>

// Fills the area of image connected to seed (four neighbours) that has the seed's colour with
// colour; the number of pixels filled. A seed outside the image, or already of that colour, fills
// nothing. Runs of a row are filled at once, so the work stays linear in the area.
int FloodFillSurface(QImage& image, QPoint seed, QRgb colour);
