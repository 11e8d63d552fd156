// The window's logo: loading and the whole-number reduction of a large image.
#pragma once

#include <QImage>
#include <filesystem>

namespace inventory {

// 1 for images up to 120 pixels wide; otherwise the width divided by 96 in whole numbers,
// at least 1. The height does not enter it.
int logo_factor(int width);

// Every factor-th pixel of every factor-th row, from the first, in both directions,
// without smoothing: a w-by-h image becomes ceil(w/factor) by ceil(h/factor).
QImage subsample(const QImage& image, int factor);

// The logo as the window shows it, reduced by logo_factor; a null image when the file
// is missing or cannot be read as an image.
QImage load_logo(const std::filesystem::path& file);

}  // namespace inventory
