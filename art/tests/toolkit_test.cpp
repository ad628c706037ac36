/*
 * Checks the scale mapping against the oil dials' geometry tables, then the path from pixels to
 * palettised bitmap to encoded bytes. The palettise tests build small pixel buffers by hand and
 * check which indices may come out. The encoding tests compare bytes at fixed offsets, so a change
 * of layout shows up as a failure here. The container test reuses the DIB encoder for its expected
 * contents and so relies on the DIB test for their correctness.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "art/toolkit.h"
#include "gauges/engine/oil/geometry.h"

namespace {

// Brings a difference of angles into -180 to 180, so directions a whole turn apart compare as
// equal: 350 becomes -10 and 720 becomes 0.
double wrap(double degrees) { return std::remainder(degrees, 360.0); }

// The scale reads a geometry table as the artwork hands it over.
TEST(Scale, EachOilCalibrationPointGivesItsDirection) {
    for (const oil::Dial* d : {&oil::kPressure, &oil::kTemperature}) {
        const art::Scale scale(d->pivot, d->calibration, 3);
        // Starts below any real angle so that the first calibration point passes the increasing
        // check.
        double previous = -1e9;
        for (const jetpanel::CalibrationPoint& p : d->calibration) {
            const double a = scale.angle(p.value);
            EXPECT_NEAR(wrap(a - jetpanel::direction(d->pivot, p.point)), 0.0, 1e-9) << d->gaugeName;
            // This compares the raw angles, not wrapped ones, so a scale that jumped back by 360
            // degrees between two points would fail here though it passes the check above.
            EXPECT_GT(a, previous) << d->gaugeName << ": the scale turns clockwise";
            previous = a;
        }
    }
    // 150 on the temperature dial lies on the continuation of the 70 -> 140 rate.
    const auto& t = oil::kTemperature;
    const art::Scale scale(t.pivot, t.calibration, 3);
    const double a70 = scale.angle(70), a140 = scale.angle(140);
    // The rate is (a140 - a70) / 70 degrees per unit, carried on for 10 units past 140.
    EXPECT_NEAR(scale.angle(150), a140 + 10 * (a140 - a70) / 70, 1e-9);
}

// One pixel each, premultiplied RGBA.
art::Pixels row(const std::vector<std::array<float, 4>>& px) {
    art::Pixels p;
    p.width = int(px.size());
    p.height = 1;
    for (const auto& c : px) p.rgba.insert(p.rgba.end(), c.begin(), c.end());
    // The buffer must hold one reserve entry for each pixel, or palettise throws.
    p.reserved.assign(px.size(), art::Reserve::None);
    return p;
}

// Runs one row of awkward pixels through both alpha rules. Drawn colours must get index 2 or
// higher even when they equal a reserved colour, and the reserved indices must appear just where
// coverage or an explicit mark asks for them.
TEST(Palettise, ReservedIndicesOnlyWhereAsked) {
    // One step of an 8-bit channel, so 14 * k is the float form of byte 14.
    const float k = 1.0f / 255;
    art::Pixels p = row({
        {0, 0, 0, 1},              // opaque black
        {k, k, k, 1},              // opaque (1, 1, 1)
        {3 * k, 2 * k, 5 * k, 1},  // very near black
        {14 * k, 14 * k, 14 * k, 1},
        {1, 1, 1, 1},
        {0.3f, 0.3f, 0.3f, 0.3f},  // under half coverage
        {0, 0, 0, 0},              // fully clear
        {1, 1, 1, 1},              // reserved as mask below
        {0.6f, 0.6f, 0.6f, 0.6f},  // white at 60%: blends toward the matte
    });
    // This pixel is opaque white, so index 1 can come from the mark alone and not from its colour.
    p.reserved[7] = art::Reserve::Mask;
    const art::Rgb matte{14, 14, 14};

    struct Case {
        art::Alpha rule;
        std::vector<int> reservedIndex;  // -1: a drawn colour
    };
    // The rules differ at pixels 5 and 6: CutOut makes coverage below one half transparent, while
    // Opaque blends both over the matte and keeps them as drawn colours.
    const Case cases[] = {
        {art::Alpha::CutOut, {-1, -1, -1, -1, -1, 0, 0, 1, -1}},
        {art::Alpha::Opaque, {-1, -1, -1, -1, -1, -1, -1, 1, -1}},
    };
    for (const Case& c : cases) {
        const art::Bitmap b = art::palettise(p, matte, c.rule);
        ASSERT_GE(b.palette.size(), 2u);
        EXPECT_EQ(b.palette[0], (art::Rgb{0, 0, 0}));
        EXPECT_EQ(b.palette[1], (art::Rgb{1, 1, 1}));
        for (std::size_t k = 2; k < b.palette.size(); ++k)
            EXPECT_FALSE(art::nearReserved(b.palette[k])) << "entry " << k;
        for (std::size_t i = 0; i < c.reservedIndex.size(); ++i) {
            if (c.reservedIndex[i] < 0)
                EXPECT_GE(b.index[i], 2) << "pixel " << i;
            else
                EXPECT_EQ(b.index[i], c.reservedIndex[i]) << "pixel " << i;
        }
        const art::Rgb blended = b.palette[b.index[8]];
        // The expected red is 153 + 5.6 = 158.6. The tolerance of 2 leaves room for rounding and
        // the quantiser.
        EXPECT_NEAR(blended.r, 0.6 * 255 + 0.4 * 14, 2.0);
    }
}

// The 64 by 64 pixels have 4096 different colours, since red and green encode x and y, which
// forces a real reduction. The limit of 256 includes the two reserved entries.
TEST(Palettise, ManyColoursFitInTheTable) {
    art::Pixels p;
    p.width = 64;
    p.height = 64;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) p.rgba.insert(p.rgba.end(), {x / 63.0f, y / 63.0f, (x ^ y) / 63.0f, 1.0f});
    p.reserved.assign(64 * 64, art::Reserve::None);
    const art::Bitmap b = art::palettise(p, {0, 0, 0}, art::Alpha::Opaque);
    EXPECT_LE(b.palette.size(), 256u);
    for (std::uint8_t i : b.index) ASSERT_GE(i, 2);
    for (std::size_t k = 2; k < b.palette.size(); ++k) EXPECT_FALSE(art::nearReserved(b.palette[k]));
}

art::u32 u32At(const art::Bytes& b, std::size_t at) {
    // The top byte is cast before its shift so that a value of 128 or more is not shifted into the
    // sign bit of an int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | art::u32(b[at + 3]) << 24;
}

TEST(Encoding, DibIsBottomUpWithPaddedRows) {
    art::Bitmap b{3, 2, {{0, 0, 0}, {1, 1, 1}, {10, 20, 30}}, {0, 1, 2, 2, 1, 0}};
    const art::Bytes dib = art::encodeDib(b);
    const art::u32 header[] = {40, 3, 2};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(u32At(dib, 4 * i), header[i]);
    EXPECT_EQ(dib[12] | dib[13] << 8, 1);  // planes
    EXPECT_EQ(dib[14] | dib[15] << 8, 8);  // bits
    EXPECT_EQ(u32At(dib, 16), 0u);
    EXPECT_EQ(u32At(dib, 20), 8u);  // two rows of 4 bytes
    EXPECT_EQ(u32At(dib, 24), 2835u);
    EXPECT_EQ(u32At(dib, 28), 2835u);
    EXPECT_EQ(u32At(dib, 32), 3u);
    EXPECT_EQ(u32At(dib, 36), 0u);
    const std::uint8_t tail[] = {30, 20, 10, 0,  // palette entry 2: B, G, R, 0
                                 2,  1,  0,  0,  // bottom row first
                                 0,  1,  2,  0};
    // Header 40, three palette entries of 4 bytes, and two rows of 3 pixels padded to 4.
    ASSERT_EQ(dib.size(), 40u + 12 + 8);
    // Offset 48 skips the header and the first two palette entries.
    EXPECT_EQ(std::memcmp(dib.data() + 48, tail, sizeof tail), 0);

    const art::Bytes file = art::encodeBmpFile(b);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32At(file, 2), file.size());
    EXPECT_EQ(u32At(file, 10), 14u + 40 + 12);
    EXPECT_TRUE(std::equal(dib.begin(), dib.end(), file.begin() + 14));
}

TEST(Encoding, ContainerListsBitmapsById) {
    art::Bitmap small{1, 1, {{0, 0, 0}, {1, 1, 1}}, {0}};
    art::Bitmap wide{5, 1, {{0, 0, 0}, {1, 1, 1}}, {0, 0, 1, 1, 0}};
    // The higher id is passed first, so the order checked below shows that the entries are sorted.
    const art::Bytes c = art::encodeContainer({{0x2000, {5, 1}, wide}, {0x1000, {1, 1}, small}});
    EXPECT_EQ(std::memcmp(c.data(), "JPRES1\0\0", 8), 0);
    ASSERT_EQ(u32At(c, 8), 2u);
    const art::Bitmap* order[] = {&small, &wide};
    const art::u32 ids[] = {0x1000, 0x2000};
    // The header takes 12 bytes and each entry 16, so the first DIB starts at 44. The small one is
    // 40 + 8 + 4 = 52 bytes long, which puts the wide one at 96.
    art::u32 expectedOffset = 12 + 2 * 16;
    for (int i = 0; i < 2; ++i) {
        const std::size_t e = 12 + 16 * i;
        const art::Bytes dib = art::encodeDib(*order[i]);
        EXPECT_EQ(u32At(c, e), 2u);
        EXPECT_EQ(u32At(c, e + 4), ids[i]);
        EXPECT_EQ(u32At(c, e + 8), expectedOffset);
        EXPECT_EQ(u32At(c, e + 12), dib.size());
        EXPECT_TRUE(std::equal(dib.begin(), dib.end(), c.begin() + expectedOffset));
        expectedOffset += art::u32(dib.size());
    }
    EXPECT_EQ(c.size(), expectedOffset);
}

}  // namespace
