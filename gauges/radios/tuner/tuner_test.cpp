// vemo.nav1 and vemo.com loaded from their built module files: the five-digit
// frequency text, the highlight of the part being tuned, the knob halves'
// events and the clicks that do nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/loaded_gauge.h"
#include "host/json/report.h"
#include "tests/radio_checks.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

constexpr size_t kReadout = 1;

struct Radio {
    const char* module;
    const char* gaugeName;
    u32 help;
    u32 token;
    s32 wholeSelection, fractionSelection;
    u32 wholeDown, wholeUp, fractionDown, fractionUp;
};

void PrintTo(const Radio& r, std::ostream* os) { *os << r.module; }

const Radio kRadios[] = {
    {"vemo.nav1", "vemo NAV1 Tuner", 0xA128, TOK_NAV1_FREQUENCY, 6, 7, EVT_NAV1_WHOLE_DEC, EVT_NAV1_WHOLE_INC,
     EVT_NAV1_FRACTION_DEC, EVT_NAV1_FRACTION_INC},
    {"vemo.com", "vemo Radio Tuner", 0xA127, TOK_COM_FREQUENCY, 4, 5, EVT_COM_WHOLE_DEC, EVT_COM_WHOLE_INC,
     EVT_COM_FRACTION_DEC, EVT_COM_FRACTION_INC},
};

class Tuner : public ::testing::TestWithParam<Radio> {
protected:
    const Radio& radio() const { return GetParam(); }
    std::string textFor(u32 frequency) { return radioText(host, kReadout, radio().token, frequency); }
    InstalledHost host{modulePath(GetParam().module)};
};

TEST_P(Tuner, Records) {
    expectGauge(host, radio().gaugeName, 57, 458, 197, 2);
    expectRadioReadout(host, kReadout, {110, 25, 239, 58}, radio().token, 5,
                       {{radio().wholeSelection, 0, 2}, {radio().fractionSelection, 3, 4}});
    expectOuterParent(host, radio().help, 5);
    expectChild(host, 1, {128, 90, 50, 102}, 2, 0x20200000, radio().wholeDown);
    expectChild(host, 2, {179, 90, 50, 102}, 1, 0x20200000, radio().wholeUp);
    expectChild(host, 3, {230, 90, 57, 102}, 2, 0x20200000, radio().fractionDown);
    expectChild(host, 4, {281, 90, 57, 102}, 1, 0x20200000, radio().fractionUp);
    expectReinstall(host, radio().token);
}

// The frequency examples, the blank fill of the three-character field below
// 0x100, and values too large for five characters, which pin at the largest
// text the field holds.
TEST_P(Tuner, FrequencyText) {
    const struct {
        u32 frequency;
        const char* text;
    } cases[] = {
        {0x0800, "10800"},  {0x0850, "10850"},     {0x0995, "10995"}, {0x1000, "11000"}, {0x1795, "11795"},
        {0x1800, "11800"},  {0x2350, "12350"},     {0x3697, "13697"}, {0x0050, "10 50"}, {0x0005, "10  5"},
        {0x0000, "10  0"},  {0x0FFF, "10FFF"},     {0x9999, "19999"}, {0xFFFF, "1FFFF"}, {0x10000, "1FFFF"},
        {0x12345, "1FFFF"}, {0xFFFFFFFF, "1FFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(textFor(c.frequency), c.text) << std::hex << c.frequency;
}

// The formatter refreshes the module's own variable each time it runs; the
// string callback returns its argument.
TEST_P(Tuner, FormatterRefreshesItsOwnVariable) {
    host.takeCalls();
    textFor(0x1325);
    bool looked = false;
    for (const auto& c : host.takeCalls())
        looked = looked || (c.service == "lookupVar" && callArgs(c.args) == Json::array({radio().token}));
    EXPECT_TRUE(looked);
    EXPECT_EQ(host.state(kReadout).value, 0x1325);
}

// Whole megahertz and fraction light up for their own ids only.
TEST_P(Tuner, HighlightOfEachSelection) {
    textFor(0x1795);
    const std::vector<int> whole{0, 1, 2}, fraction{3, 4}, none{};
    for (s32 selection : {0, 4, 5, 6, 7, 10, 19, -1}) {
        host.select(selection);
        const std::vector<int>& lit = selection == radio().wholeSelection      ? whole
                                      : selection == radio().fractionSelection ? fraction
                                                                               : none;
        EXPECT_EQ(host.highlighted(kReadout), lit) << selection;
    }
}

// Each knob half makes the host send its event (value 0) with no module code
// running; columns 281 to 286 lie in both fraction boxes and go to the down
// half, first in the list; the other painted controls do nothing.
TEST_P(Tuner, KnobHalvesSendTheirEvents) {
    const std::vector<EventClick> cases = {
        {128, 90, radio().wholeDown},
        {177, 191, radio().wholeDown},
        {178, 140, 0},  // the column between the whole halves
        {179, 90, radio().wholeUp},
        {228, 191, radio().wholeUp},
        {229, 140, 0},  // between the knobs
        {230, 90, radio().fractionDown},
        {280, 140, radio().fractionDown},
        {281, 140, radio().fractionDown},
        {286, 191, radio().fractionDown},
        {287, 90, radio().fractionUp},
        {337, 191, radio().fractionUp},
        {338, 140, 0},
        {377, 142, 0},  // the .00/.05 knob
        {200, 89, 0},
        {200, 192, 0},  // above and below the knob row
        {55, 34, 0},
        {20, 100, 0},  // TEST button, adjustment screw
        {420, 46, 0},
        {230, 50, 0},  // volume knob, display window
    };
    expectEventClicks(host, radio().help, cases);
}

INSTANTIATE_TEST_SUITE_P(Radios, Tuner, ::testing::ValuesIn(kRadios));

}  // namespace
