// A panel file's views: the [view] sections, their faults, and the boxes
// they give on a loaded panel.
#include <gtest/gtest.h>

#include <fstream>

#include "host/panel/panel.h"
#include "host/panel/view_layout.h"
#include "tests/support.h"

using namespace panelhost;

namespace {

// Checks the [view] sections of a panel file from loading to layout. Most tests write a small
// panel file made of kHead and some view text, load it through loadPanel and, where it is sound,
// build a Panel to ask for the boxes. The fault test stops at loadPanel and compares the start of
// each message, line number included. The last test loads the demo panel instead and examines the
// pieces that layoutView places for each view.
std::string writePanel(const std::string& name, const std::string& text) {
    const std::string path = testing_support::tempPath(name);
    std::ofstream(path) << text;
    return path;
}

const std::string kHead =
    "[panel]\nsize = 1000, 560\nmodules = " JETPANEL_MODULE_DIR
    "\n[window]\nid = 300\nposition = 700, 330\nsize = 290, 220\nvisible = no\n"
    "[gauge]\nmodule = vemo.ias\nname = vemo.ias\nposition = 10, 10\nwidth = 300\n"
    "[gauge]\nmodule = vemo.altimeter\nname = vemo Altimeter\nposition = 330, 20\nwidth = 250\n";  // lines 1-18

}  // namespace

TEST(PanelViews, BoxesOfARectangleAWindowAndGauges) {
    const std::string file = writePanel("views.ini", kHead +
                                                         "[view]\nname = top\nbox = 0, 0, 1000, 330\n"
                                                         "[view]\nname = tacan\nwindow = 300\n"
                                                         "[view]\nname = flight-1\ngauges = vemo.ias, vemo Altimeter\n"
                                                         "[view]\nname = alt\ngauges = vemo.altimeter\n");
    Aircraft aircraft;
    Panel panel(loadPanel(file), aircraft);
    const auto& views = panel.layout().views;
    ASSERT_EQ(views.size(), 4u);
    EXPECT_EQ(views[0].name, "top");
    EXPECT_EQ(views[2].gauges, (std::vector<std::string>{"vemo.ias", "vemo Altimeter"}));
    // ASSERT_TRUE returns from this lambda alone, which is enough to keep an empty optional from
    // being read; the test then goes on to its next box.
    auto same = [](std::optional<PanelBox> b, PanelBox want) {
        ASSERT_TRUE(b);
        EXPECT_DOUBLE_EQ(b->x, want.x);
        EXPECT_DOUBLE_EQ(b->y, want.y);
        EXPECT_DOUBLE_EQ(b->width, want.width);
        EXPECT_DOUBLE_EQ(b->height, want.height);
    };
    same(panel.viewBox(views[0]), {0, 0, 1000, 330});
    // A hidden window's view is its box all the same.
    same(panel.viewBox(views[1]), {700, 330, 290, 220});
    const PanelBox ias = panel.gaugeBox(0), alt = panel.gaugeBox(1);
    // The view of two gauges is the smallest box around both. It starts at 10, 10, the corner of
    // the first gauge, and runs to the right edge of the second at 330 + 250 = 580, so it is 570
    // wide. The heights are not in the panel file, so the bottom edge is taken from the loaded
    // gauges.
    same(panel.viewBox(views[2]), {10, 10, 330 + 250 - 10, std::max(ias.y + ias.height, alt.y + alt.height) - 10});
    // This view names its gauge by module, while the one before it names the same gauge by its
    // name; both must find it.
    same(panel.viewBox(views[3]), alt);
}

TEST(PanelViews, AViewOfGaugesLeftOutHasNoBox) {
    // The view names a gauge that the file does declare, so loadPanel has no fault to report. What
    // is missing is the gauge itself, and the view must then come back without a box and not with
    // an empty one.
    const std::string file =
        writePanel("views_missing.ini", kHead +
                                            "[gauge]\nmodule = vemo.notbuilt\nname = x\nposition = 0, 0\n"
                                            "[view]\nname = gone\ngauges = vemo.notbuilt\n");
    Aircraft aircraft;
    Panel panel(loadPanel(file), aircraft, "", {}, true);
    ASSERT_EQ(panel.layout().views.size(), 1u);
    EXPECT_FALSE(panel.viewBox(panel.layout().views[0]));
}

TEST(PanelViews, FaultsNameTheFileAndLine) {
    const struct {
        std::string text, message;
    } cases[] = {
        {"[view]\nbox = 0, 0, 10, 10\n", "line 19: [view] has no name"},
        {"[view]\nname = a\n", "line 19: [view] has none of box, window and gauges"},
        {"[view]\nname = a b\n", "line 20: view name 'a b': use up to 64 letters"},
        {"[view]\nname = ../x\n", "line 20: view name '../x': use up to 64 letters"},
        {"[view]\nname = .hidden\n", "line 20: view name '.hidden'"},
        {"[view]\nname = " + std::string(65, 'v') + "\n", "line 20: view name"},
        {"[view]\nname = a\nwindow = 300\n[view]\nname = a\n", "line 23: view 'a' is named already (line 19)"},
        {"[view]\nname = a\nwindow = 300\nbox = 0, 0, 5, 5\n",
         "line 22: a view is one of box, window or gauges; this one has a window already"},
        {"[view]\nname = a\nbox = 0, 0, 5\n", "line 21: box needs four numbers"},
        {"[view]\nname = a\nbox = 0, 0, 0, 5\n", "line 21: box 0 is out of range (1 to 8192)"},
        {"[view]\nname = a\nbox = 900, 0, 200, 5\n",
         "line 19: view 'a': the box reaches outside the panel (1000 x 560)"},
        {"[view]\nname = a\nwindow = 301\n", "line 19: view 'a': no [window] has id 301"},
        {"[view]\nname = a\ngauges = vemo.ias, Vemo.HSI\n",
         "line 19: view 'a': no [gauge] has module or name 'Vemo.HSI'"},
        {"[view]\nname = a\ngauges = vemo.ias,,\n", "line 21: gauges: an empty name in 'vemo.ias,,'"},
        {"[view]\nname = a\nsize = 1, 1\n", "line 21: unknown key 'size'"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file, so the cases must run one after another.
        const std::string file = writePanel("views_faulty.ini", kHead + c.text);
        try {
            loadPanel(file);
            ADD_FAILURE() << "no fault for: " << c.text;
        } catch (const HostError& e) {
            // rfind from position 0 matches only at the start, so the message must begin with the
            // file and the expected text but may go on after it. That is why some entries above
            // stop early.
            EXPECT_EQ(std::string(e.what()).rfind(file + ": " + c.message, 0), 0u) << e.what();
        }
    }
}

// The demo panel's views of gauges show just their gauges, closed up: no
// other gauge's pixels, nothing overlapping, each column in line and each
// gap between the view's own gauges as on the panel.
TEST(PanelViews, AViewOfGaugesIsLaidOutFromJustThoseGauges) {
    Aircraft aircraft;
    Panel panel(loadPanel(JETPANEL_SOURCE_DIR "/panels/jetpanel.ini"), aircraft, JETPANEL_MODULE_DIR, {}, true);
    const auto& views = panel.layout().views;
    // The name must be one of the demo panel's views, since the search result is dereferenced
    // without a test for the end.
    auto view = [&](const std::string& name) -> const PanelView& {
        return *std::find_if(views.begin(), views.end(), [&](const PanelView& v) { return v.name == name; });
    };
    for (const PanelView& v : views) {
        SCOPED_TRACE(v.name);
        ASSERT_EQ(v.kind, PanelView::Kind::Gauges);
        const std::optional<ViewLayout> laid = layoutView(panel, v);
        ASSERT_TRUE(laid);
        for (size_t a = 0; a < laid->pieces.size(); ++a) {
            const ViewPiece& p = laid->pieces[a];
            const PanelGauge& g = panel.layout().gauges[size_t(p.gauge)];
            // A view may list a gauge by module or by name, so a piece belongs if either one
            // matches.
            EXPECT_NE(std::find_if(v.gauges.begin(), v.gauges.end(),
                                   [&](const std::string& n) { return n == g.module || n == g.name; }),
                      v.gauges.end());
            // Pieces are moved but not scaled, so the width must come through exactly.
            EXPECT_EQ(p.to.width, p.from.width);
            EXPECT_GE(p.to.x, 0);
            EXPECT_GE(p.to.y, 0);
            // The edges are sums of doubles; the small allowance keeps rounding from failing a
            // piece that ends right at the view's border.
            EXPECT_LE(p.to.x + p.to.width, laid->width + 1e-9);
            EXPECT_LE(p.to.y + p.to.height, laid->height + 1e-9);
            // Starting at a + 1 compares each pair once and keeps a piece from being compared with
            // itself.
            for (size_t b = a + 1; b < laid->pieces.size(); ++b) {
                const PanelBox& q = laid->pieces[b].to;
                // Two boxes overlap when they cross in both x and y. The comparisons are strict,
                // so pieces that just touch are allowed: one ending at 100 and the next starting
                // at 100 do not overlap.
                EXPECT_FALSE(p.to.x < q.x + q.width && q.x < p.to.x + p.to.width && p.to.y < q.y + q.height &&
                             q.y < p.to.y + p.to.height)
                    << g.module << " overlaps " << panel.layout().gauges[size_t(laid->pieces[b].gauge)].module;
            }
        }
    }
    // The engine view: the fuel flow gauge rises to the top, where the
    // altimeter was; the oil gauges keep their gap under it; N1, N2 and ITT
    // stay one column.
    const std::optional<ViewLayout> engine = layoutView(panel, view("engine"));
    ASSERT_TRUE(engine);
    auto piece = [&](const ViewLayout& l, const std::string& module) {
        // A piece holds its gauge's index in the layout, the same number that find gives for a
        // module. The gauge must be part of the view, as the result is dereferenced directly.
        const int i = panel.find(module);
        return *std::find_if(l.pieces.begin(), l.pieces.end(), [&](const ViewPiece& p) { return p.gauge == i; });
    };
    const ViewPiece ff = piece(*engine, "vemo.ff"), oil = piece(*engine, "Vemo.OILP");
    const ViewPiece n1 = piece(*engine, "Vemo.N1"), itt = piece(*engine, "vemo.ITT");
    EXPECT_EQ(ff.to.y, 0);
    EXPECT_EQ(n1.to.y, 0);
    // Compares the gap between the two gauges in the view with the gap on the panel. If one ends
    // at 150 on the panel and the next starts at 160, they must still be 10 apart, wherever the
    // pair has moved.
    EXPECT_NEAR(oil.to.y - (ff.to.y + ff.to.height), oil.from.y - (ff.from.y + ff.from.height), 1e-9);
    EXPECT_EQ(itt.to.x, n1.to.x);
    // The TACAN view is its gauge alone, in window 300.
    const std::optional<ViewLayout> tacan = layoutView(panel, view("tacan"));
    ASSERT_TRUE(tacan);
    ASSERT_EQ(tacan->pieces.size(), 1u);
    // The piece keeps the id of the window its gauge sits in, not the panel's.
    EXPECT_EQ(tacan->pieces[0].window, 300u);
    EXPECT_EQ(view("tacan").hidden, "select TAC");
}
