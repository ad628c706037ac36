// vemo.tacan loaded from its built module file: frequency to channel and
// back over all 200 channels, every knob half's step and wrap, the
// frequencies outside the band, and the clicks that do nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/core/loaded_gauge.h"
#include "tests/radio_checks.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

constexpr size_t kReadout = 1;
constexpr u32 kHelp = 0xA129;

// Background pixels inside each knob half.
struct Knob {
    const char* name;
    int x, y;
};
constexpr Knob kTensDown{"tens down", 56, 130}, kTensUp{"tens up", 90, 130}, kUnitsDown{"units down", 204, 130},
    kUnitsUp{"units up", 240, 130};

// The band's frequency of channel m, worked out in decimal: 108.00 MHz +
// m x 50 kHz, in units of 10 kHz, less the leading 1, as BCD digits.
u32 bcdOf(int m) {
    int f = 10800 + 5 * m - 10000;
    u32 v = 0;
    for (int shift = 0; shift < 16; shift += 4, f /= 10) v |= u32(f % 10) << shift;
    return v;
}

std::string threeDigits(int m) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", m);
    return text;
}

class Tacan : public ::testing::Test {
protected:
    std::string textFor(u32 frequency) { return radioText(host, kReadout, TOK_TACAN_FREQUENCY, frequency); }
    // The frequency one click sends, with the variable at frequency.
    u32 click(const Knob& knob, u32 frequency) {
        host.variables().setRaw(TOK_TACAN_FREQUENCY, integerValue(static_cast<s32>(frequency)));
        host.takeCalls();
        const ClickResult r = host.click(knob.x, knob.y);
        EXPECT_TRUE(r.handled) << knob.name;
        EXPECT_EQ(r.result, 0) << knob.name;
        EXPECT_EQ(r.help, kHelp);
        const auto calls = host.takeCalls();  // the variable is refreshed before it is read
        EXPECT_TRUE(!calls.empty() && calls[0].service == "lookupVar" &&
                    callArgs(calls[0].args) == Json::array({TOK_TACAN_FREQUENCY}))
            << knob.name;
        const auto events = host.takeEvents();
        if (events.size() != 1) {
            ADD_FAILURE() << knob.name << " sent " << events.size() << " events";
            return 0xDEAD;
        }
        EXPECT_EQ(events[0].id, EVT_TACAN_FREQUENCY_SET);
        return events[0].value;
    }
    InstalledHost host{modulePath("vemo.tacan")};
};

TEST_F(Tacan, Records) {
    expectGauge(host, "vemo TACAN Tuner", 57, 458, 173, 2);
    expectRadioReadout(host, kReadout, {111, 25, 90, 57}, TOK_TACAN_FREQUENCY, 3, {});
    expectOuterParent(host, kHelp, 5);
    expectChild(host, 1, {39, 100, 35, 70}, 2, 0x20200000, 0);
    expectChild(host, 2, {74, 100, 35, 70}, 1, 0x20200000, 0);
    expectChild(host, 3, {187, 100, 35, 70}, 2, 0x20200000, 0);
    expectChild(host, 4, {223, 100, 35, 70}, 1, 0x20200000, 0);
    expectReinstall(host, TOK_TACAN_FREQUENCY);
}

// Every channel of the band: its frequency reads as the channel, and each
// knob half sends the frequency of the channel one tens or one unit on, with
// the tens wrapping between 0 and 19 and the units within their tens.
TEST_F(Tacan, EveryChannelBothWays) {
    for (int m = 0; m < 200; ++m) {
        SCOPED_TRACE(m);
        const u32 f = bcdOf(m);
        ASSERT_EQ(textFor(f), threeDigits(m));
        const int q = m / 10, r = m % 10;
        EXPECT_EQ(click(kTensDown, f), bcdOf((q + 19) % 20 * 10 + r));
        EXPECT_EQ(click(kTensUp, f), bcdOf((q + 1) % 20 * 10 + r));
        EXPECT_EQ(click(kUnitsDown, f), bcdOf(q * 10 + (r + 9) % 10));
        EXPECT_EQ(click(kUnitsUp, f), bcdOf(q * 10 + (r + 1) % 10));
    }
}

// The worked examples, each written out.
TEST_F(Tacan, Examples) {
    const struct {
        u32 frequency;
        const char* text;
    } readings[] = {{0x0800, "000"}, {0x0805, "001"}, {0x0995, "039"}, {0x1000, "040"}, {0x1325, "105"},
                    {0x1795, "199"}, {0x0803, "000"}, {0x0807, "000"}, {0x0859, "010"}};
    for (const auto& c : readings) EXPECT_EQ(textFor(c.frequency), c.text) << std::hex << c.frequency;
    const struct {
        u32 from;
        const Knob& knob;
        u32 sent;
    } steps[] = {
        {0x1325, kTensUp, 0x1375},    {0x1325, kTensDown, 0x1275}, {0x1325, kUnitsUp, 0x1330},
        {0x1325, kUnitsDown, 0x1320}, {0x1775, kTensUp, 0x0825},   {0x0825, kTensDown, 0x1775},
        {0x1795, kTensUp, 0x0845},    {0x1345, kUnitsUp, 0x1300},  {0x1300, kUnitsDown, 0x1345},
        {0x0800, kUnitsDown, 0x0845}, {0x0995, kTensUp, 0x1045},   {0x1000, kTensDown, 0x0950},
    };
    for (const auto& c : steps) EXPECT_EQ(click(c.knob, c.from), c.sent) << std::hex << c.from << " " << c.knob.name;
}

// Frequencies that give no channel of the band count as its nearest end:
// below 108.00 MHz (and any first digit but 1 with a low second) as 000,
// above 117.95 MHz as 199; the readout shows that channel and the knobs step
// from it. Bits above the four digits are not part of the frequency.
TEST_F(Tacan, OutsideTheBand) {
    const struct {
        u32 frequency;
        const char* text;
        u32 tensDown, tensUp, unitsDown, unitsUp;
    } cases[] = {
        {0x0000, "000", 0x1750, 0x0850, 0x0845, 0x0805},      // 100.00 MHz
        {0x0795, "000", 0x1750, 0x0850, 0x0845, 0x0805},      // 107.95 MHz, channel -1
        {0x2350, "000", 0x1750, 0x0850, 0x0845, 0x0805},      // a first digit 2 counts as 10x MHz
        {0x1800, "199", 0x1745, 0x0845, 0x1790, 0x1750},      // 118.00 MHz, channel 200
        {0x1FFF, "199", 0x1745, 0x0845, 0x1790, 0x1750},      // not BCD, channel 370
        {0x10800, "000", 0x1750, 0x0850, 0x0845, 0x0805},     // the upper bits are ignored
        {0xFFFFFFFF, "170", 0x1600, 0x1700, 0x1695, 0x1655},  // digits F F F F: channel 170
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(textFor(c.frequency), c.text);
        EXPECT_EQ(click(kTensDown, c.frequency), c.tensDown);
        EXPECT_EQ(click(kTensUp, c.frequency), c.tensUp);
        EXPECT_EQ(click(kUnitsDown, c.frequency), c.unitsDown);
        EXPECT_EQ(click(kUnitsUp, c.frequency), c.unitsUp);
    }
}

// Each click starts from the frequency the variable holds: two clicks before
// the host applies the first send the same frequency twice.
TEST_F(Tacan, EachClickStartsFromTheVariable) {
    EXPECT_EQ(click(kTensUp, 0x1325), 0x1375u);
    EXPECT_EQ(click(kTensUp, 0x1325), 0x1375u);
    EXPECT_EQ(click(kTensUp, 0x1375), 0x1425u);
}

// Between and beside the knob halves, and on the TEST button, the volume
// knob and the mode switch, nothing happens; hovering shows the help text.
TEST_F(Tacan, ClicksThatDoNothing) {
    expectEventClicks(host, kHelp,
                      {{38, 130, 0},
                       {109, 130, 0},
                       {222, 130, 0},
                       {258, 130, 0},
                       {90, 99, 0},
                       {90, 170, 0},
                       {148, 112, 0},
                       {148, 138, 0},
                       {292, 58, 0},
                       {372, 100, 0},
                       {155, 50, 0}});
}

}  // namespace
