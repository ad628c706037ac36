// An author's panel.cfg as the simulator lays it out: widths and heights in
// the window's units, problems noted with their line and gone past, left-out
// gauges marked in the picture, panelhost check, and our demo flight played
// on a panel that has only some of our gauges.
#include <arpa/inet.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/panel/panel.h"
#include "tests/png_file.h"
#include "tests/support.h"

using panelhost::Aircraft;
using panelhost::loadPanel;
using panelhost::Panel;
using panelhost::PanelBox;
using testing_support::sourcePath;
using testing_support::tempPath;
using testing_support::writeTemp;

namespace {

// Whether a line of check reads FILE:LINE: level: message, or
// FILE: level: message for the file as a whole. (No std::regex: GCC 12
// warns inside it under the sanitizers.)
bool isCheckLine(const std::string& l, const std::string& file) {
    if (l.rfind(file + ":", 0) != 0) return false;
    if (l.rfind(file + ": checked ", 0) == 0) return false;  // the summary
    std::string rest = l.substr(file.size() + 1);
    size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    if (digits > 0) {
        if (digits >= rest.size() || rest[digits] != ':') return false;
        rest = rest.substr(digits + 1);
    }
    for (const char* level : {" note: ", " warning: ", " error: "})
        if (rest.rfind(level, 0) == 0) return true;
    return false;
}

using Png = testing_support::PngFile;

long count(const std::string& text, const std::string& what) {
    long n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Loaded {
    Aircraft aircraft;
    std::vector<std::string> log;
    std::unique_ptr<Panel> panel;
    std::string all() const {
        std::string s;
        for (const std::string& l : log) s += l + "\n";
        return s;
    }
};

std::unique_ptr<Loaded> load(const std::string& file) {
    auto l = std::make_unique<Loaded>();
    l->panel = std::make_unique<Panel>(loadPanel(file), l->aircraft, JETPANEL_MODULE_DIR,
                                       [p = l.get()](const std::string& line) { p->log.push_back(line); });
    return l;
}

const std::string kHead = "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nsize_mm=1024,768\r\n";

}  // namespace

// Positions and sizes are the window's size_mm units; a line without a width
// takes the gauge's default width (its header's), a height stretches it.
TEST(PanelCfgLayout, WidthAndHeightAsTheSimulatorTakesThem) {
    const std::string cfg = writeTemp("layout/panel.cfg", kHead +
                                                              "gauge00=vemo.altimeter!vemo Altimeter, 10, 10\r\n"
                                                              "gauge01=vemo.ias!vemo.ias, 480, 200, 300, 150\r\n"
                                                              "gauge02=Vemo.OILP!vemo.oilp, 600, 500, 100\r\n"
                                                              "gauge03=Vemo.N1, 20, 400, 120\r\n");
    const auto l = load(cfg);
    ASSERT_EQ(l->panel->size(), 4u);
    const auto box = [&](size_t i) {
        const PanelBox b = l->panel->gaugeBox(i);
        return std::vector<double>{b.x, b.y, b.width, b.height};
    };
    const double altWidth = l->panel->gauge(0).gauge().defaultWidth;
    EXPECT_EQ(altWidth, 57);
    const auto& alt = l->panel->gauge(0).background();
    const std::vector<double> expected = {10, 10, 57, 57.0 * alt.height / alt.width};
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(box(0)[k], expected[k], 1e-9);
    EXPECT_EQ(box(1), (std::vector<double>{480, 200, 300, 150}));
    const auto& oil = l->panel->gauge(2).background();
    EXPECT_NEAR(box(2)[3], 100.0 * oil.height / oil.width, 1e-9);
    EXPECT_EQ(box(2)[2], 100);
    // A line without '!' takes the file's own gauge.
    EXPECT_EQ(std::string(l->panel->gauge(3).gauge().name), "vemo.n1");
    // A click on the stretched gauge lands on its own pixels in both directions.
    const auto& ias = l->panel->gauge(1).background();
    const Panel::Hit hit = l->panel->click(480 + 299.0, 200 + 149.0);
    EXPECT_EQ(hit.gauge, 1);
    EXPECT_EQ(l->panel->zoomY(1), 150.0 / ias.height);
}

// What the simulator draws, panelhost draws, with one line naming the file and
// line of each problem; nothing here stops the render.
TEST(PanelCfgLayout, WarnsAndGoesOn) {
    const std::string radio = "[Window01]\r\nsize_mm=300,200\r\nposition=8\r\n";
    const struct {
        const char* what;
        std::string text, message;
        size_t gauges, windows;
    } cases[] = {
        {"a window without ident", kHead + radio + "gauge00=vemo.com!vemo Radio Tuner, 0, 0\r\n",
         "7: warning: the window has no ident=", 1, 1},
        {"a symbolic ident", kHead + radio + "ident=RADIO_PANEL\r\n",
         "10: note: ident=RADIO_PANEL names one of the simulator's own windows", 0, 1},
        {"one gauge in two windows",
         kHead + "gauge00=vemo.ias!vemo.ias, 0, 0\r\n" + radio + "ident=5\r\ngauge00=VEMO.IAS!vemo.ias, 0, 0\r\n",
         "12: warning: module 'vemo.ias' is already on this panel (line 7)", 1, 1},
        {"a window the titles do not list", kHead + radio + "ident=5\r\n[Window02]\r\nsize_mm=10,10\r\nident=6\r\n",
         "11: warning: [Window02] is not listed in [Window Titles]", 0, 1},
        {"a gauge key twice",
         kHead + "gauge00=vemo.ias!vemo.ias, 0, 0\r\ngauge00=Vemo.OILP!vemo.oilp, 400, 0\r\n" + radio + "ident=5\r\n",
         "8: warning: gauge00 is given twice in this window (first on line 7)", 1, 1},
        {"a window without position", kHead + "[Window01]\r\nsize_mm=300,200\r\nident=5\r\n",
         "7: warning: the window has no position=; it is placed at the top left", 0, 1},
        {"a window without size_mm", kHead + "[Window01]\r\nfile=wide.bmp\r\nposition=2\r\nident=5\r\n",
         "7: warning: the window has no size_mm; it takes its bitmap's size, 60 x 40 pixels", 0, 1},
        {"a window number past 32 bits", kHead + "[Window4294967296]\r\nsize_mm=10,10\r\n",
         "6: error: the window number of 'window4294967296' 4294967296 is out of range (0 to 999)", 0, 0},
        {"a window number past 32 bits by one", kHead + "[Window4294967297]\r\nsize_mm=10,10\r\nident=5\r\n",
         "6: error: the window number of 'window4294967297' 4294967297 is out of range (0 to 999)", 0, 0},
    };
    std::filesystem::create_directories(std::filesystem::path(tempPath("warn/x")).parent_path());
    std::filesystem::copy_file(sourcePath("tests/data/author-panel/radio.bmp"), tempPath("warn/wide.bmp"),
                               std::filesystem::copy_options::overwrite_existing);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        if (text.find("Window01]") != std::string::npos)
            text.replace(text.find("Window00=Main\r\n"), 15, "Window00=Main\r\nWindow01=Radios\r\n");
        const std::string cfg = writeTemp("warn/panel.cfg", text);
        const auto l = load(cfg);
        EXPECT_NE(l->all().find(cfg + ":" + c.message), std::string::npos) << l->all();
        EXPECT_EQ(l->panel->size(), c.gauges);
        EXPECT_EQ(l->panel->layout().windows.size(), c.windows);
        const auto r = testing_support::panelhost("render --panel " + cfg + " --modules " JETPANEL_MODULE_DIR + " -o " +
                                                  tempPath("warn/out.png"));
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // The unlisted window is marked where it would be.
    {
        std::string text = kHead + "[Window01]\r\nsize_mm=300,200\r\nposition=8\r\nident=5\r\n";
        const std::string cfg = writeTemp("warn/unlisted.cfg", text);
        const auto l = load(cfg);
        ASSERT_EQ(l->panel->skipped().size(), 1u);
        const PanelBox b = l->panel->skippedBox(l->panel->skipped()[0]);
        EXPECT_EQ(std::vector<double>({b.x, b.y, b.width, b.height}), std::vector<double>({724, 568, 300, 200}));
        EXPECT_EQ(l->panel->skipped()[0].label, "[Window01] not listed");
    }
    // A window no gauge can toggle is not toggled by the number it was given.
    const std::string cfg = writeTemp("warn/fixed.cfg", kHead + "[Window01]\r\nsize_mm=300,200\r\nposition=0\r\n");
    std::string text = kHead + "[Window01]\r\nsize_mm=300,200\r\nposition=0\r\n";
    text.replace(text.find("Window00=Main\r\n"), 15, "Window00=Main\r\nWindow01=Radios\r\n");
    writeTemp("warn/fixed.cfg", text);
    const auto l = load(cfg);
    ASSERT_EQ(l->panel->layout().windows.size(), 1u);
    const std::uint32_t id = l->panel->layout().windows[0].id;
    EXPECT_TRUE(l->panel->windowVisible(id));
    l->panel->toggleWindow(id);
    EXPECT_TRUE(l->panel->windowVisible(id));
}

// The panel of the panel author's guide: two windows with 24-bit bitmaps
// named in another case, six of our gauges, one stretched and one at its
// default width, and a gauge that is not ours, marked where it would be.
TEST(PanelCfgLayout, AnAuthorsPanelAsTheGuideSays) {
    const std::string png = tempPath("author/panel.png");
    std::filesystem::create_directories(std::filesystem::path(png).parent_path());
    const auto r = testing_support::panelhost("render --panel " + sourcePath("tests/data/author-panel/panel.cfg") +
                                              " --modules " JETPANEL_MODULE_DIR " -o " + png);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("panel.cfg:8: note: bitmap 'MAIN.BMP' is 'main.bmp' on disk"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("panel.cfg:17: note: 'cessna!Attitude' is not one of our gauges"), std::string::npos) << r.err;
    const Png p(png);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(cairo_image_surface_get_width(p.s), 800);
    // The bitmap's light frame, stretched from 160 x 100 to 800 x 500.
    EXPECT_EQ(p.at(2, 250), 0xC8C8D2u);
    // The foreign gauge's mark: a magenta outline of 180 x 180 at 20, 260.
    EXPECT_GT(p.count(20, 260, 200, 264, 0xFF00FFu), 100);
    EXPECT_GT(p.count(20, 260, 24, 440, 0xFF00FFu), 100);
    EXPECT_EQ(p.count(24, 300, 196, 436, 0xFF00FFu), 0);  // inside: only the label at the top
    // No mark where every gauge is drawn.
    EXPECT_EQ(p.count(0, 0, 800, 250, 0xFF00FFu), 0);
}

// panelhost check: every problem of a panel in one pass, FILE:LINE: level:
// message, sorted by line; the exit status from the worst of them.
TEST(PanelCfgLayout, CheckListsEveryProblem) {
    std::filesystem::create_directories(std::filesystem::path(tempPath("check/x")).parent_path());
    std::filesystem::copy_file(sourcePath("tests/data/author-panel/radio.bmp"), tempPath("check/wide.bmp"),
                               std::filesystem::copy_options::overwrite_existing);
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> lines;  // each must be printed
        int status, strict;
        std::vector<std::string> absent = {};  // none of these may be
    } cases[] = {
        {"a clean panel", kHead + "gauge00=vemo.ias!vemo.ias, 10, 10, 200\r\n", {}, 0, 0},
        {"a window that covers the panel's gauges",
         "[Window Titles]\r\nWindow00=Main\r\nWindow01=Big\r\n[Window00]\r\nsize_mm=400,200\r\n"
         "gauge00=vemo.ias!vemo.ias, 10, 10, 100\r\ngauge01=Vemo.N1!vemo.n1, 200, 10, 100\r\n"
         "[Window01]\r\nsize_mm=600,300\r\nposition=0\r\nident=5\r\n",
         {":8: warning: the window (600 x 300 at 0, 0) is shown at the start and covers all 2 gauges of the panel "
          "completely"},
         0,
         1},
        {"a hidden window covers nothing at the start",
         "[Window Titles]\r\nWindow00=Main\r\nWindow01=Big\r\n[Window00]\r\nsize_mm=400,200\r\n"
         "gauge00=vemo.ias!vemo.ias, 10, 10, 100\r\n[Window01]\r\nsize_mm=600,300\r\nposition=0\r\nident=5\r\n"
         "visible=0\r\n",
         {},
         0,
         0,
         {"covers"}},
        {"a gauge wholly outside its window",
         kHead + "gauge00=vemo.ias!vemo.ias, 2000, 10, 100\r\n",
         {":6: warning: 'vemo.ias!vemo.ias' (100 x 100 at 2000, 10) lies wholly outside its window (1024 x 768): it "
          "is not drawn at all"},
         0,
         1,
         {"cut off"}},
        {"window names as the file spells them",
         "[Window Titles]\r\nWindow00=Main\r\nWindow05=\r\nWindow007=Spare\r\n[Window00]\r\nsize_mm=400,200\r\n"
         "[Window08]\r\nsize_mm=10,10\r\n",
         {":3: warning: Window05 has no title", ":3: error: [Window Titles] names Window05, which has no [Window05]",
          ":4: error: [Window Titles] names Window007, which has no [Window007] section",
          ":7: warning: [Window08] is not listed"},
         1,
         1,
         {"Window5", "Window8"}},
        {"a gauge line of too few parts",
         kHead + "gauge00=vemo.ias, 10\r\n",
         {":6: error: gauge00 is FILE[!NAME], X, Y[, WIDTH[, HEIGHT]] (the gauge's name is optional), not "
          "'vemo.ias, 10'"},
         1,
         1},
        {"a [view] section in a panel.cfg",
         kHead + "[view]\r\nname = radios\r\n",
         {":6: warning: [view] is a section of panelhost's own panel files: a panel.cfg's views are not read"},
         0,
         1},
        {"a size_mm that is not numbers",
         "[Window Titles]\r\nWindow00=Main\r\n[Window00]\r\nfile=wide.bmp\r\nsize_mm=abc\r\n",
         {":5: error: size_mm needs two numbers",
          ":5: note: without a size_mm it can read, the window takes its "
          "bitmap's size, 60 x 40 pixels"},
         1,
         1,
         {"has no size_mm"}},
        {"a foreign gauge and a case mismatch",
         kHead + "gauge00=cessna!Airspeed, 10, 10\r\ngauge01=VEMO.IAS!vemo.ias, 300, 10, 200\r\n",
         {":6: note: 'cessna!Airspeed' is not one of our gauges", ":7: note: module 'VEMO.IAS' is our 'vemo.ias'"},
         0,
         0},
        {"overlapping and outside",
         kHead + "gauge00=vemo.ias!vemo.ias, 10, 10, 200\r\ngauge01=Vemo.OILP!vemo.oilp, 100, 100, 200\r\n"
                 "gauge02=Vemo.N1!vemo.n1, 1000, 700, 100\r\n",
         {":7: warning: 'Vemo.OILP!vemo.oilp' overlaps 'vemo.ias!vemo.ias' (line 6)",
          ":8: warning: 'Vemo.N1!vemo.n1' (100 x ", "reaches outside its window (1024 x 768): it is cut off"},
         0,
         1},
        {"bitmaps missing and of the wrong size",
         "[Window Titles]\r\nWindow00=Main\r\nWindow01=\r\n[Window00]\r\nfile=none.bmp\r\nsize_mm=400,200\r\n"
         "[Window01]\r\nfile=wide.bmp\r\nsize_mm=300,100\r\nposition=2\r\nident=5\r\n",
         {":3: warning: Window01 has no title", ":5: error: ", "none.bmp", ":8: warning: bitmap 'wide.bmp' is 60 x 40",
          "stretched out of shape"},
         1,
         1},
        {"faults gone past",
         kHead +
             "gauge00=vemo.ias!vemo.ias, ten, 10\r\nsize_mm=3\r\nwindow_pos=0.1,0.2\r\n[Window02]\r\nsize_mm=1,1\r\n",
         {":6: error: bad number 'ten' for x", ":7: error: size_mm needs two numbers",
          ":9: warning: [Window02] is not listed"},
         1,
         1},
        {"a panel with nothing to draw",
         "[Window00]\r\nsize_mm=10,10\r\n",
         {": error: no [Window Titles] section"},
         1,
         1},
        {"a name that is not the module's",
         kHead + "gauge00=vemo.ias!vemo.ais, 0, 0\r\n",
         {":6: error: module 'vemo.ias' holds gauge 'vemo.ias', not 'vemo.ais'; left out"},
         1,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cfg = writeTemp("check/panel.cfg", c.text);
        const auto r = testing_support::panelhost("check " + cfg + " --modules " JETPANEL_MODULE_DIR);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        for (const std::string& text : c.absent) EXPECT_EQ(r.out.find(text), std::string::npos) << r.out;
        // Every line is FILE:LINE: level: message, and the last sums up,
        // a good file's too.
        std::istringstream lines(r.out);
        std::vector<std::string> all;
        for (std::string l; std::getline(lines, l);) all.push_back(l);
        ASSERT_FALSE(all.empty());
        for (size_t i = 0; i + 1 < all.size(); ++i) EXPECT_TRUE(isCheckLine(all[i], cfg)) << all[i];
        EXPECT_EQ(all.back().rfind(cfg + ": ", 0), 0u) << all.back();
        EXPECT_NE(all.back().find(" warning"), std::string::npos) << all.back();
        if (c.lines.empty()) {
            EXPECT_EQ(all.size(), 1u) << r.out;
        }
        const auto s = testing_support::panelhost("check --strict " + cfg + " --modules " JETPANEL_MODULE_DIR);
        EXPECT_EQ(s.status, c.strict) << s.out;
    }
    // The help says the form the lines have.
    const auto help = testing_support::panelhost("check --help");
    EXPECT_NE(help.out.find("FILE:LINE: level: message"), std::string::npos) << help.out;
}

// render says the panel's notes as check prints them: FILE:LINE, in line
// order, whichever part of the reading found them.
TEST(PanelCfgLayout, RenderSaysItsNotesInLineOrderAsCheckDoes) {
    const std::string cfg =
        writeTemp("render-notes/panel.cfg", kHead + "gauge00=cessna!Airspeed, 10, 10\r\n[Window02]\r\nsize_mm=1,1\r\n");
    const auto r = testing_support::panelhost("render --panel " + cfg + " --modules " JETPANEL_MODULE_DIR " -o " +
                                              tempPath("render-notes/x.png"));
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t gauge = r.err.find("panelhost: " + cfg + ":6: note: 'cessna!Airspeed' is not one of our gauges");
    const size_t window = r.err.find("panelhost: " + cfg + ":7: warning: [Window02] is not listed");
    ASSERT_NE(gauge, std::string::npos) << r.err;
    ASSERT_NE(window, std::string::npos) << r.err;
    EXPECT_LT(gauge, window) << r.err;
    EXPECT_EQ(r.err.find(": line "), std::string::npos) << r.err;
}

// Our demo flight on a panel that has three of our gauges: the clicks on
// gauges it does not have are skipped with one line per gauge, and the
// variables play through the whole flight.
TEST(PanelCfgLayout, TheDemoFlightPlaysOnAnyPanel) {
    const std::string cfg = writeTemp("demo/panel.cfg", kHead +
                                                            "gauge00=vemo.ias!vemo.ias, 10, 10, 300\r\n"
                                                            "gauge01=vemo.altimeter!vemo Altimeter, 330, 10, 300\r\n"
                                                            "gauge02=Vemo.OILP!vemo.oilp, 650, 10, 300\r\n");
    const std::string flight = sourcePath("panels/demo-flight.flight");
    const auto r = testing_support::panelhost("run " + cfg + " --modules " JETPANEL_MODULE_DIR " --scenario " + flight +
                                              " --at 300 --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err, "clicks on 'vemo.ff' go nowhere: the panel has no such gauge"), 1) << r.err;
    EXPECT_EQ(count(r.err, "clicks on 'vemo.xpdr'"), 1) << r.err;
    // The altimeter is ours and on the panel: its knob's clicks are not skipped.
    EXPECT_EQ(count(r.err, "clicks on 'vemo.altimeter'"), 0) << r.err;
    const auto state = testing_support::jsonLines(r.out).at(0);
    EXPECT_EQ(state["gauges"].size(), 3u);

    // A click on a gauge that is none of ours is still a fault: a typing error.
    const std::string typo = writeTemp("demo/typo.flight", "0 set TOK_AIRSPEED=100\n1 click vemo.fff 1 1\n");
    const auto t = testing_support::panelhost("run " + cfg + " --modules " JETPANEL_MODULE_DIR " --scenario " + typo +
                                              " --at 1 --json");
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.err.find("typo.flight: line 2: no gauge 'vemo.fff'"), std::string::npos) << t.err;
    // Found before anything runs: served, it is not first announced and then stopped.
    const auto served = testing_support::panelhost("run " + cfg + " --modules " JETPANEL_MODULE_DIR " --scenario " +
                                                   typo + " --serve 0");
    EXPECT_EQ(served.status, 1);
    EXPECT_EQ(served.out, "");
    EXPECT_NE(served.err.find("typo.flight: line 2: no gauge 'vemo.fff'"), std::string::npos) << served.err;
}

// The README's preview command on the same panel: served, it keeps serving
// past the scenario's first click on a gauge the panel does not have.
TEST(PanelCfgLayout, ThePreviewCommandServesAnAuthorsPanel) {
    const std::string cfg = writeTemp("serve/panel.cfg", kHead +
                                                             "gauge00=vemo.ias!vemo.ias, 10, 10, 300\r\n"
                                                             "gauge01=vemo.altimeter!vemo Altimeter, 330, 10, 300\r\n"
                                                             "gauge02=Vemo.OILP!vemo.oilp, 650, 10, 300\r\n");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        const std::string flight = sourcePath("panels/demo-flight.flight");
        execl(PANELHOST_BIN, PANELHOST_BIN, "run", cfg.c_str(), "--modules", JETPANEL_MODULE_DIR, "--scenario",
              flight.c_str(), "--serve", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string first;
    for (char ch; first.find('\n') == std::string::npos && read(out[0], &ch, 1) == 1;) first += ch;
    const size_t at = first.find("127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << first;
    const int port = std::atoi(first.c_str() + at + 10);
    ASSERT_GT(port, 0) << first;
    const auto stateStatus = [&] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string reply;
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const std::string get =
                "GET /state.json HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
            if (write(fd, get.data(), get.size()) == ssize_t(get.size())) {
                char buf[4096];
                for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) reply.append(buf, size_t(n));
            }
        }
        close(fd);
        return reply.substr(0, 12);
    };
    // The scenario clicks the fuel flow gauge at 2 s and the transponder at 3 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "panelhost stopped";
    EXPECT_EQ(stateStatus(), "HTTP/1.1 200");
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    close(out[0]);
}
