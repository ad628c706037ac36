// vemo.adf loaded from its built module file: the three-digit frequency with
// leading zeros, one highlighted digit per selection, the digit knobs' events
// and the clicks that do nothing.
#include <gtest/gtest.h>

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
constexpr u32 kHelp = 0xA12B;

class Adf : public ::testing::Test {
protected:
    std::string textFor(u32 frequency) { return radioText(host, kReadout, TOK_ADF_FREQUENCY, frequency); }
    InstalledHost host{modulePath("vemo.adf")};
};

TEST_F(Adf, Records) {
    expectGauge(host, "vemo ADF Tuner", 57, 458, 197, 2);
    expectRadioReadout(host, kReadout, {140, 25, 180, 58}, TOK_ADF_FREQUENCY, 3, {{19, 0, 0}, {20, 1, 1}, {21, 2, 2}});
    expectOuterParent(host, kHelp, 4);
    expectChild(host, 1, {94, 93, 84, 98}, 5, 0x20200000, EVT_ADF_HUNDREDS_STEP);
    expectChild(host, 2, {186, 93, 84, 98}, 5, 0x20200000, EVT_ADF_TENS_STEP);
    expectChild(host, 3, {280, 93, 84, 98}, 5, 0x20200000, EVT_ADF_UNITS_STEP);
    expectReinstall(host, TOK_ADF_FREQUENCY);
}

// Leading zeros at every length; values too large for three characters pin
// at the largest text the field holds.
TEST_F(Adf, FrequencyText) {
    const struct {
        u32 frequency;
        const char* text;
    } cases[] = {
        {0x0000, "000"}, {0x0005, "005"}, {0x0009, "009"}, {0x000F, "00F"},     {0x0010, "010"},
        {0x0099, "099"}, {0x00FF, "0FF"}, {0x0100, "100"}, {0x0350, "350"},     {0x0999, "999"},
        {0x0FFF, "FFF"}, {0x1000, "FFF"}, {0x1750, "FFF"}, {0xFFFFFFFF, "FFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(textFor(c.frequency), c.text) << std::hex << c.frequency;
    EXPECT_EQ(host.state(kReadout).value, -1);  // the argument (the integer form, signed), unchanged
}

TEST_F(Adf, OneDigitPerSelection) {
    textFor(0x0350);
    const struct {
        s32 selection;
        std::vector<int> lit;
    } cases[] = {{0, {}}, {19, {0}}, {20, {1}}, {21, {2}}, {22, {}}, {6, {}}, {10, {}}};
    for (const auto& c : cases) {
        host.select(c.selection);
        EXPECT_EQ(host.highlighted(kReadout), c.lit) << c.selection;
    }
}

// Each knob sends its one event wherever it is clicked; the TEST button, the
// adjustment screw, the volume knob and the grey button do nothing.
TEST_F(Adf, KnobsSendTheirEvents) {
    expectEventClicks(host, kHelp,
                      {{94, 93, EVT_ADF_HUNDREDS_STEP},
                       {177, 190, EVT_ADF_HUNDREDS_STEP},
                       {136, 142, EVT_ADF_HUNDREDS_STEP},
                       {178, 142, 0},
                       {186, 93, EVT_ADF_TENS_STEP},
                       {269, 190, EVT_ADF_TENS_STEP},
                       {270, 142, 0},
                       {279, 142, 0},
                       {280, 93, EVT_ADF_UNITS_STEP},
                       {363, 190, EVT_ADF_UNITS_STEP},
                       {364, 142, 0},
                       {136, 92, 0},
                       {136, 191, 0},
                       {70, 34, 0},
                       {70, 66, 0},
                       {402, 46, 0},
                       {432, 141, 0},
                       {230, 50, 0}});
}

}  // namespace
