// The logo: whole-number reduction by width, and a logo file that is missing or unreadable.
#include <QColor>
#include <QImage>
#include <unistd.h>

#include <fstream>

#include "ui/logo.h"
#include "ui_test_support.h"

namespace inventory::test {
namespace {

// The factor is 1 up to a width of 191, then width / 96 rounded down: 192 gives 2, 500 gives 5,
// 1000 gives 10. The shown size is each side divided by the factor and rounded up, so 195×101 at
// factor 2 gives 98×51 and 1000×7 at factor 10 gives 100×1.
TEST(Logo, IsReducedByTheWidthDividedBy96AboveA120PixelWidth) {
    struct Case {
        int width, height, factor, shown_width, shown_height;
    };
    const Case cases[] = {
        {50, 80, 1, 50, 80},     {120, 300, 1, 120, 300}, {121, 40, 1, 121, 40},
        {191, 191, 1, 191, 191}, {192, 192, 2, 96, 96},   {250, 60, 2, 125, 30},
        {500, 500, 5, 100, 100}, {1000, 7, 10, 100, 1},   {195, 101, 2, 98, 51},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logo_factor(c.width), c.factor) << c.width;
        QImage image(c.width, c.height, QImage::Format_ARGB32);
        image.fill(Qt::white);
        const QImage shown = subsample(image, logo_factor(c.width));
        EXPECT_EQ(shown.size(), QSize(c.shown_width, c.shown_height)) << c.width;
    }
}

// Each pixel's colour encodes its own x and y, so any averaging or shift would change the result.
// A 9×7 image at factor 3 gives 3×3, kept from columns and rows 0, 3 and 6.
TEST(Logo, KeepsEveryFactorthPixelFromTheFirstWithoutSmoothing) {
    QImage image(9, 7, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 20, y * 30, 7));
    }
    const QImage shown = subsample(image, 3);
    ASSERT_EQ(shown.size(), QSize(3, 3));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(shown.pixel(x, y), image.pixel(3 * x, 3 * y)) << x << "," << y;
    }
}

// Three ways to get no logo: a file that does not exist, a file that is not an image, and a
// folder. The pid in the bad file's name keeps runs in parallel from sharing it.
TEST(Logo, MissingOrUnreadableGivesNoLogo) {
    ensure_application();
    const auto folder = std::filesystem::temp_directory_path();
    EXPECT_TRUE(load_logo(folder / "no-such-logo-here.png").isNull());
    const auto bad = folder / ("not-a-logo-" + std::to_string(::getpid()) + ".png");
    { std::ofstream(bad) << "not an image"; }
    EXPECT_TRUE(load_logo(bad).isNull());
    std::filesystem::remove(bad);
    EXPECT_TRUE(load_logo(folder).isNull());  // a folder
}

// The delivered image must come out 96 pixels wide after the reduction that load_logo applies.
TEST(Logo, TheDeliveredLogoIsShown96PixelsWide) {
    ensure_application();
    const QImage logo =
        load_logo(std::filesystem::path(INVENTORY_SOURCE_DIR) / "resources" / "VOREN.png");
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.width(), 96);
}

}  // namespace
}  // namespace inventory::test
