// A panel's background pictures: each file decoded once however many
// windows and renderers show it, and all of them within a budget of pixels.
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/panel/panel.h"
#include "host/render/render.h"
#include "tests/support.h"

using testing_support::tempPath;
using testing_support::writeTemp;

namespace {

// This process's resident memory, in bytes.
long residentBytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
    return -1;
}

std::string windows(int n, const std::string& background) {
    std::string text = "[panel]\nsize = 200, 200\nbackground = " + background + "\n";
    for (int i = 1; i <= n; ++i)
        text += "[window]\nid = " + std::to_string(i) +
                "\nposition = 0, 0\nsize = 100, 100\nvisible = " + (i % 2 ? "yes" : "no") +
                "\nbackground = " + background + "\n";
    return text;
}

}  // namespace

TEST(PanelBackgrounds, OneFileIsDecodedOnce) {
    // 2048 x 2048: 16 MiB decoded, a few kilobytes as a PNG.
    const std::string png = tempPath("backgrounds/big.png");
    std::filesystem::create_directories(std::filesystem::path(png).parent_path());
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2048, 2048);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0.2, 0.3, 0.4);
        cairo_paint(cr);
        cairo_destroy(cr);
        ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }
    const std::string ini = writeTemp("backgrounds/five.ini", windows(5, "big.png"));
    panelhost::Aircraft aircraft;
    panelhost::Panel panel(panelhost::loadPanel(ini), aircraft);
    const long before = residentBytes();
    panelhost::PanelRenderer renderer(panel);
    const long grown = residentBytes() - before;
    // Six uses of one picture: one decoded copy (16 MiB), not six (96 MiB).
    EXPECT_LT(grown, 24l << 20) << grown;
    // A second renderer (another scale, as the live server makes) shares it too.
    const long second = residentBytes();
    panelhost::PanelRenderer other(panel, 2.0);
    EXPECT_LT(residentBytes() - second, 8l << 20);
    const panelhost::Surface image = renderer.render(0.5);
    EXPECT_EQ(cairo_image_surface_get_width(image.get()), 100);
}

TEST(PanelBackgrounds, AllTogetherWithinABudget) {
    // PNG headers that claim 8192 x 8192: refused from their headers, before
    // a pixel is decoded.
    const auto header = [](char tag) {
        std::string b("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x20\0\0\0\x20\0", 24);
        return b + std::string(16, tag);
    };
    writeTemp("budget/a.png", header('a'));
    writeTemp("budget/b.png", header('b'));
    writeTemp("budget/c.png", header('c'));
    const std::string two = writeTemp("budget/two.ini",
                                      "[panel]\nsize = 100, 100\nbackground = a.png\n"
                                      "[window]\nid = 1\nposition = 0, 0\nsize = 10, 10\nbackground = b.png\n"
                                      "[window]\nid = 2\nposition = 0, 0\nsize = 10, 10\nbackground = a.png\n");
    const std::string three = writeTemp("budget/three.ini",
                                        "[panel]\nsize = 100, 100\nbackground = a.png\n"
                                        "[window]\nid = 1\nposition = 0, 0\nsize = 10, 10\nbackground = b.png\n"
                                        "[window]\nid = 2\nposition = 0, 0\nsize = 10, 10\nbackground = c.png\n");
    panelhost::Aircraft aircraft;
    {
        // Within the budget: what fails is decoding the fake picture itself.
        panelhost::Panel panel(panelhost::loadPanel(two), aircraft);
        try {
            panelhost::PanelRenderer renderer(panel);
            ADD_FAILURE() << "a fake PNG was drawn";
        } catch (const panelhost::HostError& e) {
            EXPECT_EQ(std::string(e.what()).find("more than the"), std::string::npos) << e.what();
        }
    }
    panelhost::Panel panel(panelhost::loadPanel(three), aircraft);
    try {
        panelhost::PanelRenderer renderer(panel);
        ADD_FAILURE() << "no budget";
    } catch (const panelhost::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("three.ini: line 13: background: "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("pictures come to 201326592 pixels with this one, more than the "
                                             "134217728 a panel may have"),
                  std::string::npos)
            << e.what();
    }
}
