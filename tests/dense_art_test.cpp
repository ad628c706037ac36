// The art at 2x, 3x and 4x that every native module carries: the same
// picture as its 1x bitmap with the same geometry, read through the module
// loader as panelhost reads it; and a module without the sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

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

namespace {

using Bytes = std::vector<unsigned char>;

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::uint64_t le(const Bytes& b, size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(b[at + i]) << (8 * i);
    return v;
}

void putLe(Bytes& b, size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Where the section header of the named section lies in an ELF64 file.
size_t sectionHeader(const Bytes& f, const std::string& name) {
    const std::uint64_t shoff = le(f, 0x28, 8), entry = le(f, 0x3A, 2), count = le(f, 0x3C, 2), names = le(f, 0x3E, 2);
    const std::uint64_t strings = le(f, shoff + names * entry + 24, 8);
    for (std::uint64_t i = 0; i < count; ++i) {
        const size_t h = shoff + i * entry;
        if (std::string(reinterpret_cast<const char*>(&f[strings + le(f, h, 4)])) == name) return h;
    }
    ADD_FAILURE() << "no section " << name;
    return 0;
}

int run(const std::string& command) { return std::system(command.c_str()); }

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

constexpr std::uint32_t kHeader = 12, kEntry = 20;  // a dense set's header and entry sizes

// The entry of the background bitmap in a dense set's bytes.
size_t backgroundEntry(const Bytes& set) {
    for (size_t e = kHeader; e + kEntry <= set.size(); e += kEntry)
        if (le(set, e + 4, 4) == 0x1000) return e;
    ADD_FAILURE() << "no entry for 0x1000";
    return kHeader;
}

}  // namespace

// A damaged dense set, in the file's section table or in the set itself,
// counts as missing: the module loads and draws at every scale, the
// gauge's picture is the one it has without that section, and the run
// says so once, naming the section. Nothing is allocated from what a
// damaged table claims.
TEST(DenseArt, ADamagedSetCountsAsMissingWithOneNote) {
    using Edit = void (*)(Bytes & file, Bytes & set);
    const struct {
        const char* what;
        int density;
        bool inFile;  // the edit is of the file (its section table), not of the set
        Edit edit;
    } cases[] = {
        {"the 4x section's offset past the end of the file", 4, true,
         [](Bytes& f, Bytes&) { putLe(f, sectionHeader(f, ".jetpanel.res4x") + 24, f.size() + 4096, 8); }},
        {"the 2x section's size past the end of the file", 2, true,
         [](Bytes& f, Bytes&) { putLe(f, sectionHeader(f, ".jetpanel.res2x") + 32, f.size(), 8); }},
        {"16,000 entries, each the whole section", 4, false,
         [](Bytes&, Bytes& s) {
             const std::uint32_t n = 16000, size = kHeader + n * kEntry;
             s.assign(size, 0);
             std::memcpy(s.data(), "JPRESZ1", 8);
             putLe(s, 8, n, 4);
             for (std::uint32_t i = 0; i < n; ++i) {
                 const size_t e = kHeader + size_t(i) * kEntry;
                 putLe(s, e, 2, 4);
                 putLe(s, e + 4, 0x1000 + i, 4);
                 putLe(s, e + 12, size, 4);
                 putLe(s, e + 16, size, 4);
             }
         }},
        {"a bitmap's compressed bytes changed", 4, false,
         [](Bytes&, Bytes& s) {
             const size_t e = backgroundEntry(s);
             s[le(s, e + 8, 4) + le(s, e + 12, 4) / 2] ^= 0x5A;
         }},
        {"a bitmap's compressed bytes cut short", 3, false,
         [](Bytes&, Bytes& s) {
             const size_t e = backgroundEntry(s);
             putLe(s, e + 12, le(s, e + 12, 4) - 16, 4);
         }},
        {"a bitmap claiming 2 GB decoded", 4, false,
         [](Bytes&, Bytes& s) { putLe(s, backgroundEntry(s) + 16, 0x7FFFFFF0u, 4); }},
        {"a bitmap's decoded length other than its frame's", 2, false,
         [](Bytes&, Bytes& s) {
             const size_t e = backgroundEntry(s);
             putLe(s, e + 16, le(s, e + 16, 4) - 4, 4);
         }},
    };
    const std::string original = modulePath("Vemo.OILP");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string section = ".jetpanel.res" + std::to_string(c.density) + "x";
        const std::string damaged = testing_support::tempPath("damaged.so"),
                          without = testing_support::tempPath("without.so"),
                          setFile = testing_support::tempPath("set.bin");
        ASSERT_EQ(run(JETPANEL_OBJCOPY " --remove-section=" + section + " '" + original + "' '" + without + "'"), 0);
        if (c.inFile) {
            Bytes f = fileBytes(original), unused;
            c.edit(f, unused);
            writeBytes(damaged, f);
        } else {
            // An output file of its own: without one, objcopy rewrites the
            // module in place, under every other test that has it loaded.
            ASSERT_EQ(run(JETPANEL_OBJCOPY " --dump-section " + section + "='" + setFile + "' '" + original + "' '" +
                          testing_support::tempPath("dumped.so") + "'"),
                      0);
            Bytes f, s = fileBytes(setFile);
            c.edit(f, s);
            writeBytes(setFile, s);
            ASSERT_EQ(run(JETPANEL_OBJCOPY " --update-section " + section + "='" + setFile + "' '" + original + "' '" +
                          damaged + "'"),
                      0);
        }
        const std::string scale = std::to_string(c.density);
        const std::string got = testing_support::tempPath("got.png"), want = testing_support::tempPath("want.png");
        const auto drawn = testing_support::panelhost("render " + damaged + " --scale " + scale + " -o " + got);
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        EXPECT_EQ(count(drawn.err, "note:"), 1u) << drawn.err;
        EXPECT_EQ(count(drawn.err, section + ") is damaged"), 1u) << drawn.err;
        ASSERT_EQ(testing_support::panelhost("render " + without + " --scale " + scale + " -o " + want).status, 0);
        EXPECT_TRUE(fileBytes(got) == fileBytes(want)) << "not the picture without " << section;
        // At scale 1 nothing needs the set, and nothing is said.
        const auto plain = testing_support::panelhost("render " + damaged + " -o " + got);
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.err, "");
        for (const auto& f : {damaged, without, setFile, got, want}) std::filesystem::remove(f);
    }
}

// The 1x bitmaps are the module's own: a hostile table there refuses the
// module with a clear error, in bounded memory.
TEST(DenseArt, AHostileTableOfThe1xBitmapsIsRefused) {
    const std::uint32_t n = 16000, size = kHeader + n * 16;
    Bytes s(size, 0);
    std::memcpy(s.data(), "JPRES1", 7);
    putLe(s, 8, n, 4);
    for (std::uint32_t i = 0; i < n; ++i) {
        const size_t e = kHeader + size_t(i) * 16;
        putLe(s, e, 2, 4);
        putLe(s, e + 4, 0x1000 + i, 4);
        putLe(s, e + 12, size, 4);
    }
    const std::string setFile = testing_support::tempPath("set1x.bin"), damaged = testing_support::tempPath("bad1x.so");
    writeBytes(setFile, s);
    ASSERT_EQ(run(JETPANEL_OBJCOPY " --update-section .jetpanel.res='" + setFile + "' '" + modulePath("Vemo.OILP") +
                  "' '" + damaged + "'"),
              0);
    const auto r = testing_support::panelhost("render " + damaged + " -o " + testing_support::tempPath("x.png"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("damaged bitmap resources: 16000 entries, more than the 1024"), std::string::npos) << r.err;
    std::filesystem::remove(setFile);
    std::filesystem::remove(damaged);
}
