#pragma once

#include <QIcon>

// The pictures of the screen broadcast's small bars, drawn here: no image file of the product.
QIcon StopIcon();
QIcon AnnotateIcon();
QIcon FullScreenIcon();
