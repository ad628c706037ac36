// The keyboard's one table (host/sinks/panel_keys.h) on the demonstration
// panel: what each key picks, and that the clicks of + and - land on the
// areas that send the picked field's or knob's step events, as the page
// and the window both click them.
#include "host/sinks/panel_keys.h"

#include <gtest/gtest.h>

#include "framework/catalogue.h"
#include "host/aircraft/aircraft.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using testing_support::sourcePath;

namespace {

struct Desk {
    Aircraft aircraft;
    Panel panel{loadPanel(sourcePath("panels/jetpanel.ini")), aircraft, JETPANEL_MODULE_DIR, {}, true};
    // The event the area under a click sends (0: none).
    std::uint32_t eventAt(const PanelPoint& p) const {
        const auto t = panel.targetAt(p.x, p.y);
        if (!t || t->area < 0) return 0;
        return panel.gauge(size_t(t->gauge)).mouseAreas()[size_t(t->area)].rect->event;
    }
};

const StepKey* field(std::int32_t selection) {
    static const std::vector<StepKey> keys = stepKeys();
    for (const StepKey& k : keys)
        if (k.selection == selection) return &k;
    return nullptr;
}

}  // namespace

TEST(PanelKeys, RadiosDigitsAndKnobs) {
    Desk d;
    KeyPad pad(d.panel);
    auto shown = [](std::uint32_t) { return true; };
    std::int32_t sel = 0;
    auto press = [&](const char* key) {
        KeyPad::Outcome o = pad.press(key, sel, shown);
        if (o.select) sel = *o.select;
        return o;
    };
    // T picks the transponder's fields in turn; a digit picks one of them.
    const KeyPad::Outcome t = press("t");
    ASSERT_TRUE(t.handled && t.select);
    const StepKey* first = field(sel);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->key, 't');
    press("t");
    EXPECT_NE(sel, first->selection);
    press("3");
    const StepKey* third = field(sel);
    ASSERT_TRUE(third);
    EXPECT_EQ(std::string(third->module), first->module);
    // + clicks where the field steps up; - where it steps down, or round
    // the rest of the way for a wheel that only steps up.
    const KeyPad::Outcome up = press("+");
    ASSERT_EQ(up.clicks.size(), 1u);
    EXPECT_EQ(d.eventAt(up.clicks[0]), third->up);
    const KeyPad::Outcome down = press("-");
    if (third->down) {
        ASSERT_EQ(down.clicks.size(), 1u);
        EXPECT_EQ(d.eventAt(down.clicks[0]), third->down);
    } else {
        ASSERT_EQ(down.clicks.size(), size_t(third->round));
        for (const PanelPoint& p : down.clicks) EXPECT_EQ(d.eventAt(p), third->up);
    }
    // B picks the altimeter's knob and clears the radio's highlight; + and
    // - turn the knob.
    const KeyPad::Outcome b = press("b");
    EXPECT_TRUE(b.handled);
    EXPECT_EQ(b.select, std::optional<std::int32_t>(0));
    EXPECT_EQ(pad.picked(sel).empty(), false);
    const KeyPad::Outcome baro = press("=");
    ASSERT_EQ(baro.clicks.size(), 1u);
    EXPECT_EQ(d.eventAt(baro.clicks[0]), std::uint32_t(EVT_BARO_INC));
    EXPECT_EQ(d.eventAt(press("_").clicks.at(0)), std::uint32_t(EVT_BARO_DEC));
    // A digit means nothing while a knob is picked; Escape clears.
    EXPECT_FALSE(press("2").handled);
    const KeyPad::Outcome esc = press("escape");
    EXPECT_TRUE(esc.cleared);
    EXPECT_TRUE(press("+").clicks.empty());
    EXPECT_TRUE(press("p").pause);
    EXPECT_TRUE(press("f").fullScreen);
    EXPECT_FALSE(press("q").handled);
}

// A knob in a hidden window is not turned by the keys.
TEST(PanelKeys, KnobOfAHiddenWindowStaysPut) {
    Desk d;
    KeyPad pad(d.panel);
    for (const PanelKnobKey& k : knobKeys(d.panel)) {
        if (k.window == 0) continue;
        KeyPad fresh(d.panel);
        ASSERT_TRUE(fresh.press(std::string(1, k.key), 0, [](std::uint32_t) { return true; }).handled);
        EXPECT_TRUE(fresh.press("+", 0, [](std::uint32_t id) { return id == 0; }).clicks.empty()) << k.name;
        EXPECT_FALSE(fresh.press("+", 0, [](std::uint32_t) { return true; }).clicks.empty()) << k.name;
    }
}
