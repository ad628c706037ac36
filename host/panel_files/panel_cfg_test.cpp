// The simulator's panel.cfg: written from our panel file by panelhost
// panelcfg, read back by run and render --panel, with the gauges that are
// not ours left out and the background bitmaps (BMP, PNG) drawn.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/panel/panel.h"
#include "tests/png_file.h"
#include "tests/support.h"

using panelhost::loadPanel;
using panelhost::PanelGauge;
using panelhost::PanelLayout;
using testing_support::sourcePath;
using testing_support::tempPath;
using testing_support::writeTemp;

namespace {

using Png = testing_support::PngFile;

// Pixels that differ between two pictures of one size.
long differing(const Png& a, const Png& b) {
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

// A BMP of w x h from rows of pixels (0xRRGGBB), in the given form.
std::string bmp(int w, int h, int bits, bool topDown, std::uint32_t compression = 0, int paletteSize = 2) {
    const int stride = (w * bits / 8 + 3) & ~3;
    const int palette = bits == 8 ? paletteSize : 0;
    const std::uint32_t offset = 14 + 40 + 4 * palette, size = offset + stride * h;
    std::string b;
    const auto u16 = [&](std::uint32_t v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    b += "BM";
    u32(size), u32(0), u32(offset), u32(40), u32(w), u32(topDown ? -h : h), u16(1), u16(bits), u32(compression);
    u32(stride * h), u32(0), u32(0), u32(palette), u32(0);
    if (bits == 8) b += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8).substr(0, 4 * palette);  // red, blue
    for (int y = 0; y < h; ++y) {
        // The first row in the file is the bottom one unless top-down: top half red, bottom half blue.
        const bool top = topDown ? y < h / 2 : y >= h / 2;
        std::string row;
        for (int x = 0; x < w; ++x) {
            if (bits == 8)
                row += char(top ? 0 : 1);
            else
                row += top ? std::string("\x00\x00\xFF", 3) : std::string("\xFF\x00\x00", 3);
            if (bits == 32) row += char(0);
        }
        row.resize(stride, '\0');
        b += row;
    }
    return b;
}

}  // namespace

// The whole panel as panel.cfg: every gauge as the panel file lays it out,
// window 300 declared and hidden, and read back the same picture, with the
// TACAN head hidden and shown.
TEST(PanelCfg, TheWholePanelRoundTrips) {
    const std::string cfg = tempPath("roundtrip/panel.cfg");
    std::filesystem::create_directories(std::filesystem::path(cfg).parent_path());
    auto r = testing_support::panelhost("panelcfg " + sourcePath("panels/jetpanel.ini") + " -o " + cfg);
    ASSERT_EQ(r.status, 0) << r.err;
    const PanelLayout ini = loadPanel(sourcePath("panels/jetpanel.ini")), back = loadPanel(cfg);
    EXPECT_EQ(back.width, ini.width);
    EXPECT_EQ(back.height, ini.height);
    ASSERT_EQ(back.gauges.size(), 25u);
    ASSERT_EQ(back.gauges.size(), ini.gauges.size());
    for (size_t i = 0; i < ini.gauges.size(); ++i) {
        const PanelGauge &a = ini.gauges[i], &b = back.gauges[i];
        EXPECT_EQ(b.module + "!" + b.name, a.module + "!" + a.name);
        EXPECT_EQ(b.window, a.window) << a.module;
        EXPECT_EQ(std::make_pair(b.x, b.y), std::make_pair(a.x, a.y)) << a.module;
        EXPECT_EQ(b.width, a.width) << a.module;
    }
    ASSERT_EQ(back.windows.size(), 1u);
    EXPECT_EQ(back.windows[0].id, 300u);
    EXPECT_FALSE(back.windows[0].visible);
    EXPECT_EQ(std::make_pair(back.windows[0].x, back.windows[0].y), std::make_pair(ini.windows[0].x, ini.windows[0].y));

    for (const char* at : {"100", "163"}) {
        const std::string common = " --modules " JETPANEL_MODULE_DIR " --scenario " +
                                   sourcePath("panels/demo-flight.flight") + " --at " + at + " -o ";
        const std::string a = tempPath(std::string("ini_") + at + ".png"),
                          b = tempPath(std::string("cfg_") + at + ".png");
        r = testing_support::panelhost("run " + sourcePath("panels/jetpanel.ini") + common + a);
        ASSERT_EQ(r.status, 0) << r.err;
        r = testing_support::panelhost("run " + cfg + common + b);
        ASSERT_EQ(r.status, 0) << r.err;
        const Png pa(a), pb(b);
        ASSERT_TRUE(pa.ok() && pb.ok());
        ASSERT_EQ(pa.width(), pb.width());
        ASSERT_EQ(pa.height(), pb.height());
        EXPECT_EQ(differing(pa, pb), 0) << "at " << at << " s";
    }
}

// A panel.cfg of the user's: gauges that are not ours left out with one
// line each, our file names in any case and with .gau, a height ignored,
// other sections ignored, and the background bitmap in every form read.
TEST(PanelCfg, AUsersPanelWithItsBitmaps) {
    const struct {
        const char* what;
        std::string bitmap;
    } forms[] = {
        {"8-bit", bmp(40, 20, 8, false)},
        {"24-bit", bmp(40, 20, 24, false)},
        {"32-bit top-down", bmp(40, 20, 32, true)},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.what);
        writeTemp("user/back.bmp", f.bitmap);
        const std::string cfg = writeTemp("user/panel.cfg",
                                          "// a user's panel\r\n[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\n"
                                          "file=back.bmp\r\nsize_mm=400,200\r\nposition=7\r\nident=MAIN_PANEL\r\n"
                                          "gauge00=Cessna!Airspeed, 0, 0\r\n"
                                          "gauge01=VEMO.OILP.GAU!vemo.oilp, 10, 10, 150, 150  // ours\r\n"
                                          "[Views]\r\nVIEW_FORWARD_DIR=0,0,0\r\n");
        const std::string png = tempPath("user/out.png");
        const auto r =
            testing_support::panelhost("render --panel " + cfg + " --modules " JETPANEL_MODULE_DIR " -o " + png);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("panel.cfg:10: note: 'Cessna!Airspeed' is not one of our gauges"), std::string::npos)
            << r.err;
        const Png p(png);
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(p.width(), 400);
        // The bitmap stretched over the window: red above, blue below; the gauge drawn over it.
        EXPECT_EQ(p.at(390, 5), 0xFF0000u);
        EXPECT_EQ(p.at(390, 195), 0x0000FFu);
        EXPECT_NE(p.at(85, 85), 0xFF0000u);
    }
}

// What panelhost refuses, with the file, the line and the fault: a panel it
// cannot lay out, and a bitmap it cannot draw. Problems it can draw past
// are panel_cfg_layout_test.cpp's.
TEST(PanelCfg, FaultsNameTheFileAndLine) {
    const std::string head = "[Window Titles]\nWindow00=Main\nWindow01=TACAN\n[Window00]\nsize_mm=400,200\n";
    // A PNG of a header and an end, no pixels.
    const std::string ihdrOnly = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\0\0\x0DIHDR", 8) +
                                 std::string("\0\0\0\4\0\0\0\4\x08\x02\0\0\0", 13) + std::string(4, '\0') +
                                 std::string("\0\0\0\0IEND", 8) + std::string(4, '\0');
    const auto utf16 = [](const std::string& text) {
        std::string out = "\xFF\xFE";
        for (char c : text) out += {c, '\0'};
        return out;
    };
    const auto crOnly = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', '\r');
        return text;
    };
    const std::string second = "[Window01]\nsize_mm=100,50\nident=300\nposition=0\n";
    const struct {
        std::string text, bitmap, message;
    } cases[] = {
        {"[Window00]\nsize_mm=400,200\n", "", "no [Window Titles] section"},
        {"[Window Titles]\nWindow00=Main\n[Window00]\nposition=7\n", "",
         "line 3: the panel's window has no size_mm=WIDTH,HEIGHT and no bitmap (file=) to take its size from"},
        {"[Window Titles]\nWindow03=Main\n", "", "line 1: [Window Titles] names no window that has a section"},
        {head + "file=b.bmp\n" + second, bmp(4, 4, 8, false, 1), "b.bmp: a compressed BMP (compression 1)"},
        {head + "file=b.bmp\n" + second, bmp(4, 4, 16, false), "b.bmp: a 16-bit BMP"},
        {head + "file=b.bmp\n" + second, bmp(4, 4, 24, false).substr(0, 70), "b.bmp: the pixels run past the end"},
        {head + "file=b.bmp\n" + second, bmp(4, 4, 8, false, 0, 1), "uses colour 1 of a palette of 1"},
        {head + "file=b.bmp\n" + second, "GIF89a", "b.bmp: neither a BMP nor a PNG file"},
        {head + "file=b.bmp\n" + second, ihdrOnly, "b.bmp: a PNG without image data (no IDAT chunk)"},
        {utf16(head + second), "", "not 8-bit text (UTF-16, or binary)"},
        {crOnly(head + second), "", "its lines end in CR alone"},
    };
    for (const auto& c : cases) {
        writeTemp("faults/b.bmp", c.bitmap);
        const std::string cfg = writeTemp("faults/panel.cfg", c.text);
        const auto r = testing_support::panelhost("render --panel " + cfg + " --modules " JETPANEL_MODULE_DIR " -o " +
                                                  tempPath("faults/out.png"));
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A bitmap that is a loop of links: its error, and no note that its
    // name's case differs (it does not).
    std::filesystem::remove(tempPath("faults/loopa.bmp"));
    std::filesystem::remove(tempPath("faults/loopb.bmp"));
    std::filesystem::create_symlink("loopb.bmp", tempPath("faults/loopa.bmp"));
    std::filesystem::create_symlink("loopa.bmp", tempPath("faults/loopb.bmp"));
    const std::string cfg = writeTemp("faults/panel.cfg", head + "file=loopa.bmp\n" + second);
    const auto r = testing_support::panelhost("check " + cfg + " --modules " JETPANEL_MODULE_DIR);
    EXPECT_NE(r.out.find("Too many levels of symbolic links"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("on disk; names are matched in any case"), std::string::npos) << r.out;
}

// Our panel file names a PNG or BMP for the panel and a window.
TEST(PanelCfg, OurPanelFileNamesBackgrounds) {
    writeTemp("own/back.bmp", bmp(10, 10, 24, false));
    const std::string ini = writeTemp("own/panel.ini",
                                      "[panel]\nsize = 100, 100\nbackground = back.bmp\n"
                                      "[window]\nid = 5\nposition = 50, 0\nsize = 50, 50\nbackground = back.bmp\n");
    const std::string png = tempPath("own/out.png");
    const auto r = testing_support::panelhost("render --panel " + ini + " -o " + png);
    ASSERT_EQ(r.status, 0) << r.err;
    const Png p(png);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.at(10, 10), 0xFF0000u);  // the panel's top half
    EXPECT_EQ(p.at(10, 90), 0x0000FFu);  // its bottom half
    EXPECT_EQ(p.at(60, 40), 0x0000FFu);  // the window's bottom half, over the panel's top
    // A PNG: the panel drawn to one, then named as the next panel's background.
    const std::string ini2 = writeTemp("own/panel2.ini", "[panel]\nsize = 100, 100\nbackground = out.png\n");
    const auto r2 = testing_support::panelhost("render --panel " + ini2 + " -o " + tempPath("own/out2.png"));
    ASSERT_EQ(r2.status, 0) << r2.err;
    const Png p2(tempPath("own/out2.png"));
    EXPECT_EQ(differing(p, p2), 0);
}
