// The window's logo: loading and the whole-number reduction of a large image.
#include "ui/logo.h"

#include <QByteArray>
#include <algorithm>
#include <cstddef>

#include "platform/files.h"
#include "platform/fs.h"

namespace inventory {

// Worked examples: a width of 500 gives 500 / 96 = 5, a width of 150 gives 1, and so does every
// width from 121 to 191.
int logo_factor(int width) {
    if (width <= 120) return 1;
    return std::max(1, width / 96);
}

QImage subsample(const QImage& image, int factor) {
    if (factor <= 1 || image.isNull()) return image;
    // Converting to ARGB32 makes every pixel one QRgb, so each scan line can be read as an array
    // of QRgb.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    // Rounding up keeps a partial last block: a width of 501 with factor 5 gives 101 columns, and
    // the last one reads source column 500, the final pixel.
    const int width = (source.width() + factor - 1) / factor;
    const int height = (source.height() + factor - 1) / factor;
    QImage reduced(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(static_cast<int>(static_cast<std::ptrdiff_t>(y) * factor)));
        auto* to = reinterpret_cast<QRgb*>(reduced.scanLine(y));
        for (int x = 0; x < width; ++x) to[x] = from[static_cast<std::ptrdiff_t>(x) * factor];
    }
    return reduced;
}

QImage load_logo(const std::filesystem::path& file) {
    if (!platform::exists(file)) return {};
    QImage image;
    try {
        const std::string bytes = platform::read_file(file);
        image.loadFromData(
            QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    } catch (const std::exception&) {
        return {};
    }
    // A file that can be read but is not an image gives a null image here, not a reduced one.
    if (image.isNull()) return {};
    return subsample(image, logo_factor(image.width()));
}

}  // namespace inventory
