// The [inputs] lines as the cockpit builder's guide writes them: the
// quoted field form of a step, and check reading the lines with the
// reader that run uses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/aircraft/aircraft.h"
#include "host/panel/panel.h"
#include "host/sources/input_bindings.h"
#include "tests/support.h"

using namespace panelhost;

namespace {

// A panel with the COM and NAV1 tuners, and the [inputs] lines given.
std::string writePanel(const std::string& name, const std::string& inputs) {
    const std::string path = testing_support::tempPath(name);
    std::ofstream(path) << "[panel]\nsize = 800, 200\nmodules = " JETPANEL_MODULE_DIR "\n"
                        << "[gauge]\nmodule = vemo.com\nname = vemo Radio Tuner\nposition = 0, 0\nwidth = 370\n"
                        << "[gauge]\nmodule = vemo.nav1\nname = vemo NAV1 Tuner\nposition = 400, 0\nwidth = 370\n"
                        << "[inputs]\n"
                        << inputs;
    return path;
}

// Where each press of an action clicks: gauge and pixel.
std::vector<std::string> presses(const InputAction& a) {
    std::vector<std::string> out;
    for (const PanelInput& in : a.press)
        out.push_back(in.gauge + " " + std::to_string(in.x) + "," + std::to_string(in.y));
    return out;
}

}  // namespace

// A quoted field name with blanks, in any case, is the dashed name.
TEST(InputBindings, AQuotedFieldNameStepsThatField) {
    const struct {
        const char *quoted, *dashed;
    } cases[] = {
        {"step \"COM MHz\" down", "step com-mhz down"},
        {"step \"com mhz\" up", "step com-mhz up"},
        {"step \"nav1 khz\"", "step nav1-khz"},
        {"step \"NAV1 MHz\" up", "step NAV1_MHz up"},
    };
    std::string lines;
    for (const auto& c : cases)
        lines +=
            std::string("/dev/input/by-id/x BTN_0 = ") + c.quoted + "\n/dev/input/by-id/x BTN_1 = " + c.dashed + "\n";
    Aircraft aircraft;
    Panel panel(loadPanel(writePanel("quoted-fields.ini", lines)), aircraft);
    std::vector<std::string> report;
    const InputReport log = [&](const std::string& l) { report.push_back(l); };
    const InputBindings parsed = parseInputBindings(panel.layout(), log);
    ASSERT_EQ(parsed.bindings.size(), 2 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].quoted);
        const auto quoted = resolveAction(parsed.bindings[2 * i], panel, log);
        const auto dashed = resolveAction(parsed.bindings[2 * i + 1], panel, log);
        ASSERT_TRUE(quoted && dashed);
        EXPECT_EQ(presses(*quoted), presses(*dashed));
        EXPECT_FALSE(presses(*quoted).empty());
    }
    EXPECT_TRUE(report.empty()) << report.front();
}

// check reports each [inputs] line that run would leave out, with its
// line, and counts the bindings that work; the exit status says so.
TEST(InputBindings, CheckReportsTheLinesRunLeavesOut) {
    const std::string file = writePanel("check-inputs.ini",
                                        "/dev/input/by-id/x BTN_0 = step com-ghz\n"              // 15
                                        "/dev/input/by-id/x BTN_1 = click nosuchgauge EVT_X\n"   // 16
                                        "/dev/input/by-id/x BTN_2 = step \"COM MHz\" down\n"     // 17
                                        "/dev/input/by-id/x BTN_3 = window 300\n"                // 18
                                        "/dev/input/by-id/x BTN_4 = step nav1-khz sideways\n");  // 19
    const auto r = testing_support::panelhost("check " + file);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::vector<std::string> expected = {
        file + ":15: error: no tunable field 'com-ghz'; the fields are",
        file + ":16: error: no gauge 'nosuchgauge' on the panel; left out",
        file + ":18: error: no [window] has id 300; left out",
        file + ":19: error: step is: step FIELD [up|down]; left out",
        file + ": checked 2 gauges in 1 window, 1 binding: 4 errors, 0 warnings, 0 notes",
    };
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), expected.size()) << r.out;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
}
