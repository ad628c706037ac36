// The art at 2x, 3x and 4x that every native module carries: the same
// picture as its 1x bitmap with the same geometry, read through the module
// loader as panelhost reads it; and a module without the sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "host/core/module_file.h"
#include "tests/support.h"

using namespace panelhost;
using testing_support::allModules;
using testing_support::modulePath;

namespace {

constexpr std::uint32_t kTransparent = 0x000000, kMask = 0x010101;

// What a bitmap shows, in 1x pixel units whatever its density.
struct Shape {
    double ink = 0, mask = 0;  // areas of drawn (not pure black) and of mask pixels
};

Shape shape(const Bitmap& b, int density) {
    Shape s;
    const double unit = 1.0 / (double(density) * density);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const std::uint32_t c = b.at(x, y) & 0xFFFFFF;
            if (c == kMask) s.mask += unit;
            if (c != kTransparent) s.ink += unit;
        }
    return s;
}

// The mean difference of a colour channel (0 to 255) between the 1x bitmap
// and the dense one averaged down to 1x pixels, the dense one shifted by
// (sx, sy) of its own pixels; every step-th pixel of the 1x bitmap's inside.
double meanDifference(const Bitmap& one, const Bitmap& dense, int density, int sx = 0, int sy = 0, int step = 1) {
    double sum = 0;
    long count = 0;
    const int margin = step > 1 ? 1 : 0;
    for (int y = margin; y < one.height - margin; y += step)
        for (int x = margin; x < one.width - margin; x += step) {
            for (int shift : {0, 8, 16}) {
                double mean = 0;
                for (int ky = 0; ky < density; ++ky)
                    for (int kx = 0; kx < density; ++kx)
                        mean += (dense.at(x * density + kx + sx, y * density + ky + sy) >> shift) & 0xFF;
                mean /= density * density;
                sum += std::fabs(mean - ((one.at(x, y) >> shift) & 0xFF));
            }
            ++count;
        }
    return count ? sum / (3.0 * count) : 0;
}

// The shift of the dense bitmap, in its own pixels, at which it best
// matches the 1x one, searched a whole 1x pixel each way.
std::pair<int, int> bestShift(const Bitmap& one, const Bitmap& dense, int density) {
    std::pair<int, int> best{0, 0};
    double least = HUGE_VAL;
    for (int sy = -density; sy <= density; ++sy)
        for (int sx = -density; sx <= density; ++sx) {
            const double d = meanDifference(one, dense, density, sx, sy, 2);
            if (d < least - 1e-9 ||
                (d <= least + 1e-9 && std::abs(sx) + std::abs(sy) < std::abs(best.first) + std::abs(best.second))) {
                least = d;
                best = {sx, sy};
            }
        }
    return best;
}

TEST(DenseArt, EveryBitmapOfEveryModuleAtEveryDensityIsThe1xPictureAtItsSize) {
    int bitmaps = 0;
    for (const auto& m : allModules()) {
        const std::string path = modulePath(m.name);
        const ModuleFile file(path);
        for (const auto& [id, raw] : readResources(path)) {
            const Bitmap& one = file.bitmap(id);
            const Shape s1 = shape(one, 1);
            // The edge of what is drawn may move by half a pixel of the 1x
            // grid, so the areas may differ by a half-pixel wide band round
            // the edge; a bitmap all one way has no edge.
            const double band = 0.5 * (one.width + one.height) * 2;
            for (int d = 2; d <= kMaxArtDensity; ++d) {
                SCOPED_TRACE(m.name + " bitmap " + hexNumber(id) + " at " + std::to_string(d) + "x");
                const std::optional<Bitmap> dense = file.denseBitmap(id, d);
                ASSERT_TRUE(dense);
                ASSERT_EQ(dense->width, one.width * d);
                ASSERT_EQ(dense->height, one.height * d);
                const Shape sd = shape(*dense, d);
                EXPECT_NEAR(sd.ink, s1.ink, band);
                EXPECT_NEAR(sd.mask, s1.mask, band);
                // Pivots, offsets and boxes at d times their place: the
                // picture matches best where it is, within half a pixel of
                // the 1x grid. In a bitmap a few pixels thin (a needle of
                // 5 rows) the 1x cut-out at half coverage blunts a tapered
                // point by a pixel, so the match may slide up to a pixel.
                if (one.width > 2 && one.height > 2) {
                    const int reach = std::min(one.width, one.height) >= 8 ? d : 2 * d;
                    const auto [sx, sy] = bestShift(one, *dense, d);
                    EXPECT_LE(std::abs(sx) * 2, reach) << "shift " << sx << ", " << sy;
                    EXPECT_LE(std::abs(sy) * 2, reach) << "shift " << sx << ", " << sy;
                }
                // The same picture: averaged down, the 1x bitmap's colours
                // (up to the quantiser's and the sharper edges' differences).
                EXPECT_LT(meanDifference(one, *dense, d), 10.0);
                ++bitmaps;
            }
        }
    }
    EXPECT_GT(bitmaps, 0);
}

// A module whose file carries only the 1x bitmaps (a module of another
// make) has no dense bitmaps: the renderer enlarges its 1x ones.
TEST(DenseArt, AModuleWithoutTheSetsHasNone) {
    const std::string copy = testing_support::tempPath("Vemo.OILP.so");
    const std::string command = JETPANEL_OBJCOPY
                                " --remove-section=.jetpanel.res2x --remove-section=.jetpanel.res3x "
                                "--remove-section=.jetpanel.res4x '" +
                                modulePath("Vemo.OILP") + "' '" + copy + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const ModuleFile file(copy);
    EXPECT_TRUE(file.hasBitmap(0x1000));
    for (int d = 2; d <= kMaxArtDensity; ++d) {
        EXPECT_FALSE(file.hasDensity(d));
        EXPECT_FALSE(file.denseBitmap(0x1000, d));
    }
    EXPECT_FALSE(file.denseBitmap(0x1000, 5));
    std::filesystem::remove(copy);
}

}  // namespace
