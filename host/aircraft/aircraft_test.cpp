// The aircraft: every event's effect, its steps and wraps at both ends, the
// gear cycle over time, the tick count, events without effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "framework/catalogue.h"
#include "host/aircraft/aircraft.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;

namespace {

// before and after are plain numbers even for radio words: 0x2350, which means 123.50 MHz, is
// stored as 9040.
struct EffectCase {
    std::uint32_t event;
    std::uint32_t value;
    std::uint32_t token;
    double before, after;
};

// Each call uses a new aircraft, so no case sees the gear, the kept selector choice or the log of
// another. The update is needed because send() only queues the event.
double afterOne(std::uint32_t token, double before, std::uint32_t event, std::uint32_t value) {
    Aircraft a;
    a.variables().set(token, before);
    a.send(event, value);
    a.update();
    return a.variables().number(token);
}

TEST(Aircraft, EveryEventStepsAndWrapsAtBothEnds) {
    const EffectCase cases[] = {
        // COM: whole MHz 118..136 and 50 kHz fractions wrap on their own.
        {EVT_COM_WHOLE_INC, 0, TOK_COM_FREQUENCY, 0x2350, 0x2450},
        {EVT_COM_WHOLE_INC, 0, TOK_COM_FREQUENCY, 0x3695, 0x1895},
        {EVT_COM_WHOLE_DEC, 0, TOK_COM_FREQUENCY, 0x1800, 0x3600},
        {EVT_COM_WHOLE_DEC, 0, TOK_COM_FREQUENCY, 0x2350, 0x2250},
        {EVT_COM_FRACTION_INC, 0, TOK_COM_FREQUENCY, 0x2350, 0x2355},
        {EVT_COM_FRACTION_INC, 0, TOK_COM_FREQUENCY, 0x2395, 0x2300},
        {EVT_COM_FRACTION_DEC, 0, TOK_COM_FREQUENCY, 0x2300, 0x2395},
        {EVT_COM_FRACTION_DEC, 0, TOK_COM_FREQUENCY, 0x2352, 0x2350},  // off the spacing: to the channel below
        {EVT_COM_FRACTION_INC, 0, TOK_COM_FREQUENCY, 0x2352, 0x2355},
        {EVT_COM_WHOLE_INC, 0, TOK_COM_FREQUENCY, 0x0850, 0x1900},  // outside the band: from 118.00
        {EVT_COM_WHOLE_INC, 0, TOK_COM_FREQUENCY, 0x23A0, 0x1900},  // not BCD: from 118.00
        // NAV1: 108..117.
        {EVT_NAV1_WHOLE_INC, 0, TOK_NAV1_FREQUENCY, 0x1790, 0x0890},
        {EVT_NAV1_WHOLE_INC, 0, TOK_NAV1_FREQUENCY, 0x0850, 0x0950},
        {EVT_NAV1_WHOLE_DEC, 0, TOK_NAV1_FREQUENCY, 0x0810, 0x1710},
        {EVT_NAV1_FRACTION_INC, 0, TOK_NAV1_FREQUENCY, 0x1795, 0x1700},
        {EVT_NAV1_FRACTION_DEC, 0, TOK_NAV1_FREQUENCY, 0x0800, 0x0895},
        {EVT_NAV1_FRACTION_DEC, 0, TOK_NAV1_FREQUENCY, 0x1030, 0x1025},
        // ADF: each digit on its own, the hundreds 1..9, the others 0..9.
        {EVT_ADF_HUNDREDS_STEP, 0, TOK_ADF_FREQUENCY, 0x0350, 0x0450},
        {EVT_ADF_HUNDREDS_STEP, 0, TOK_ADF_FREQUENCY, 0x0999, 0x0199},
        {EVT_ADF_TENS_STEP, 0, TOK_ADF_FREQUENCY, 0x0350, 0x0360},
        {EVT_ADF_TENS_STEP, 0, TOK_ADF_FREQUENCY, 0x0399, 0x0309},
        {EVT_ADF_UNITS_STEP, 0, TOK_ADF_FREQUENCY, 0x0350, 0x0351},
        {EVT_ADF_UNITS_STEP, 0, TOK_ADF_FREQUENCY, 0x0359, 0x0350},
        // Transponder: each digit 0..7 on its own.
        {EVT_XPDR_THOUSANDS_STEP, 0, TOK_TRANSPONDER_CODE, 0x1200, 0x2200},
        {EVT_XPDR_THOUSANDS_STEP, 0, TOK_TRANSPONDER_CODE, 0x7777, 0x0777},
        {EVT_XPDR_HUNDREDS_STEP, 0, TOK_TRANSPONDER_CODE, 0x1700, 0x1000},
        {EVT_XPDR_TENS_STEP, 0, TOK_TRANSPONDER_CODE, 0x1270, 0x1200},
        {EVT_XPDR_UNITS_STEP, 0, TOK_TRANSPONDER_CODE, 0x1206, 0x1207},
        {EVT_XPDR_UNITS_STEP, 0, TOK_TRANSPONDER_CODE, 0x1207, 0x1200},
        {EVT_XPDR_SET, 0x7700, TOK_TRANSPONDER_CODE, 0x1200, 0x7700},
        {EVT_XPDR_SET, 0x1280, TOK_TRANSPONDER_CODE, 0x1200, 0x1200},   // digit 8: refused
        {EVT_XPDR_SET, 0x12345, TOK_TRANSPONDER_CODE, 0x1200, 0x1200},  // five digits: refused
        // Courses and the heading bug: one degree, 1 to 360.
        {EVT_COURSE1_INC, 1, TOK_NAV1_COURSE, 359, 360},
        {EVT_COURSE1_INC, 1, TOK_NAV1_COURSE, 360, 1},
        {EVT_COURSE1_DEC, 1, TOK_NAV1_COURSE, 1, 360},
        {EVT_COURSE1_DEC, 1, TOK_NAV1_COURSE, 90, 89},
        {EVT_COURSE1_INC, 1, TOK_NAV1_COURSE, NAN, 1},
        {EVT_COURSE2_INC, 1, TOK_NAV2_COURSE, 360, 1},
        {EVT_COURSE2_DEC, 1, TOK_NAV2_COURSE, 1, 360},
        {EVT_HEADING_BUG_INC, 1, TOK_HEADING_BUG, 360, 1},
        {EVT_HEADING_BUG_INC, 1, TOK_HEADING_BUG, 720.5, 1.5},
        {EVT_HEADING_BUG_DEC, 1, TOK_HEADING_BUG, 1, 360},
        {EVT_HEADING_BUG_DEC, 1, TOK_HEADING_BUG, 0, 359},
        // Barometric setting: whole millibars, stopping at 946 and 1050.
        {EVT_BARO_INC, 0, TOK_BARO_SETTING, 1013, 1014},
        {EVT_BARO_INC, 0, TOK_BARO_SETTING, 1013.25, 1014},
        {EVT_BARO_DEC, 0, TOK_BARO_SETTING, 1013.25, 1013},
        {EVT_BARO_INC, 0, TOK_BARO_SETTING, 1050, 1050},
        {EVT_BARO_DEC, 0, TOK_BARO_SETTING, 946, 946},
        {EVT_BARO_INC, 0, TOK_BARO_SETTING, 5000, 1050},
        {EVT_BARO_DEC, 0, TOK_BARO_SETTING, NAN, 1012},
        // Trim: set, kept within +-16383, the value read as signed.
        {EVT_TRIM_SET, 1200, TOK_TRIM_POSITION, 0, 1200},
        {EVT_TRIM_SET, std::uint32_t(-1200), TOK_TRIM_POSITION, 0, -1200},
        {EVT_TRIM_SET, 16384, TOK_TRIM_POSITION, 0, 16383},
        {EVT_TRIM_SET, std::uint32_t(-20000), TOK_TRIM_POSITION, 0, -16383},
        {EVT_TRIM_SET, 0, TOK_TRIM_POSITION, 500, 0},
        // TACAN: set within 108.00..117.95.
        {EVT_TACAN_FREQUENCY_SET, 0x1130, TOK_TACAN_FREQUENCY, 0x0800, 0x1130},
        {EVT_TACAN_FREQUENCY_SET, 0x0800, TOK_TACAN_FREQUENCY, 0x1000, 0x0800},
        {EVT_TACAN_FREQUENCY_SET, 0x1795, TOK_TACAN_FREQUENCY, 0x1000, 0x1795},
        {EVT_TACAN_FREQUENCY_SET, 0x1800, TOK_TACAN_FREQUENCY, 0x1000, 0x1000},
        {EVT_TACAN_FREQUENCY_SET, 0x10A0, TOK_TACAN_FREQUENCY, 0x1000, 0x1000},
        // The navigation source selector: 0 VOR, 1 TAC, 2 dark.
        {EVT_VOR_TAC_BUTTON, 0, TOK_NAV_SOURCE, 0, 1},
        {EVT_VOR_TAC_BUTTON, 0, TOK_NAV_SOURCE, 1, 0},
        {EVT_VOR_TAC_BUTTON, 0, TOK_NAV_SOURCE, 2, 2},
        {EVT_NAV_BUTTON, 0, TOK_NAV_SOURCE, 0, 2},
        {EVT_NAV_BUTTON, 0, TOK_NAV_SOURCE, 1, 2},
        {EVT_NAV_BUTTON, 0, TOK_NAV_SOURCE, 2, 0},
    };
    for (const EffectCase& c : cases) {
        const double got = afterOne(c.token, c.before, c.event, c.value);
        // Whole-number tokens are compared as unsigned words and printed in hex, so that a failing
        // radio case can be read digit by digit. The others allow for the rounding of floating
        // point, as EXPECT_DOUBLE_EQ does.
        if (tokenForm(c.token) == ValueForm::Integer)
            EXPECT_EQ(std::uint32_t(got), std::uint32_t(c.after))
                << std::hex << "event 0x" << c.event << " on 0x" << std::uint32_t(c.before) << " gives 0x"
                << std::uint32_t(got);
        else
            EXPECT_DOUBLE_EQ(got, c.after) << std::hex << "event 0x" << c.event << std::dec << " on " << c.before;
    }
}

TEST(Aircraft, EveryCatalogueEventHasAnEffect) {
    std::set<std::uint32_t> withEffect;
    for (const EventEffect& e : eventEffects()) {
        // insert reports false for an event already seen. A second row would never run, since the
        // lookup stops at the first one.
        EXPECT_TRUE(withEffect.insert(e.event).second) << e.name << " is in the table twice";
        EXPECT_STRNE(e.effect, "") << e.name;
    }
    // The check in the other direction: an event added to the catalogue fails here until it gets a
    // row, whether written by hand or generated from a digit wheel.
    for (const EventInfo& e : eventCatalogue) EXPECT_TRUE(withEffect.count(e.number)) << e.name << " has no effect";
}

// Each row is built exactly as the document must hold it, with the name in backquotes and the
// number in upper-case hex. Changing an effect's text in the code therefore means changing
// docs/pipeline.md with it. Rows in the document that the code does not have are not noticed.
TEST(Aircraft, DocumentedTableIsTheCodesTable) {
    std::ifstream in(testing_support::sourcePath("docs/pipeline.md"));
    ASSERT_TRUE(in) << "docs/pipeline.md";
    std::stringstream text;
    text << in.rdbuf();
    for (const EventEffect& e : eventEffects()) {
        char row[256];
        std::snprintf(row, sizeof row, "| `%s` | 0x%X | %s |", e.name, e.event, e.effect);
        EXPECT_NE(text.str().find(row), std::string::npos) << "docs/pipeline.md lacks the row\n" << row;
    }
}

TEST(Aircraft, SelectorKeepsItsChoiceWhileDark) {
    // VOR -> NAV off -> VOR/TAC flips the kept choice -> NAV on shows TAC.
    Aircraft a;
    // Both events fall into one update. The first keeps choice 0 and sets the source to 2; the
    // second then finds 2 and flips only the kept choice, 1 - 0 = 1.
    for (std::uint32_t e : {EVT_NAV_BUTTON, EVT_VOR_TAC_BUTTON}) a.send(e, 0);
    a.update();
    EXPECT_EQ(a.variables().raw(TOK_NAV_SOURCE).integer, 2);
    // Leaving the dark state copies the kept choice into the source, hence 1 although the aircraft
    // began at 0.
    a.send(EVT_NAV_BUTTON, 0);
    a.update();
    EXPECT_EQ(a.variables().raw(TOK_NAV_SOURCE).integer, 1);
}

// The steps run on one aircraft, so each starts from the modes the step before it left. The
// standby button toggles engaged, which is why the same pair of events gives true in the third
// step and false in the fourth.
TEST(Aircraft, AutopilotButtonsSwitchItsModes) {
    Aircraft a;
    const struct {
        std::vector<std::uint32_t> events;
        bool engaged, goAround;
    } steps[] = {
        {{EVT_AP_SBY_FIRST, EVT_AP_SBY_SECOND}, true, false},
        {{EVT_GO_AROUND_FIRST, EVT_GO_AROUND_SECOND}, false, true},
        {{EVT_AP_SBY_FIRST, EVT_AP_SBY_SECOND}, true, false},
        {{EVT_AP_SBY_FIRST, EVT_AP_SBY_SECOND}, false, false},
    };
    for (const auto& s : steps) {
        // Each button press stands for a pair of events: one acts on engaged, the other on
        // go-around. Both are applied in the same update.
        for (std::uint32_t e : s.events) a.send(e, 0);
        a.update();
        EXPECT_EQ(a.autopilot().engaged, s.engaged);
        EXPECT_EQ(a.autopilot().goAround, s.goAround);
    }
}

TEST(Aircraft, EventsTakeEffectAtTheNextUpdateInTheOrderSent) {
    Aircraft a;
    a.variables().set(TOK_COM_FREQUENCY, 0x3695);
    a.send(EVT_COM_FRACTION_INC, 0);  // 136.95 -> 136.00
    a.send(EVT_COM_WHOLE_INC, 0);     // -> 118.00
    a.send(EVT_COM_FRACTION_INC, 0);  // -> 118.05
    // Still the old value: sending changes no variable before update().
    EXPECT_EQ(a.variables().raw(TOK_COM_FREQUENCY).integer, 0x3695);
    a.update();
    EXPECT_EQ(a.variables().raw(TOK_COM_FREQUENCY).integer, 0x1805);
    // The events remain listed after the update that applied them, because the mark was still 0
    // when it began and nothing was dropped.
    ASSERT_EQ(a.sent().size(), 3u);
}

// The events sent are kept only for a while: a long run with an event
// every update (the autotrim's) keeps a bounded list, numbered on.
TEST(Aircraft, RecentEventsOnlyAreKept) {
    Aircraft a;
    for (int i = 0; i < 10000; ++i) {
        a.send(EVT_COM_WHOLE_INC, std::uint32_t(i));
        a.update();
        // After each update only the event just taken is left, as the one before it was dropped at
        // the update's start. The bound of 2 allows one more than that; without the dropping the
        // list would reach 10000.
        ASSERT_LE(a.sent().size(), 2u);
        // The total counts dropped events too, since sentBase() grows by as many as are erased.
        ASSERT_EQ(a.sentTotal(), std::uint64_t(i + 1));
        EXPECT_EQ(a.sent().back().value, std::uint32_t(i));  // seen through the update that took it
    }
    EXPECT_EQ(a.sentBase() + a.sent().size(), a.sentTotal());
}

TEST(Aircraft, EffectsCanBeSwitchedOff) {
    Aircraft a;
    // This must come before send(), which is where the switch decides whether an event is queued.
    a.setEffects(false);
    a.variables().set(TOK_COM_FREQUENCY, 0x2350);
    a.send(EVT_COM_WHOLE_INC, 0);
    a.update();
    EXPECT_EQ(a.variables().raw(TOK_COM_FREQUENCY).integer, 0x2350);
    // The event is recorded all the same, so the gauges' output can be checked without the
    // aircraft reacting to it.
    EXPECT_EQ(a.sent().size(), 1u);
}

TEST(Aircraft, TickCountAdvances18PerSimulatedSecond) {
    Aircraft a;
    a.variables().set(TOK_TICK_COUNT, 100);
    // 3 * 18 = 54 updates, each adding 1 to the starting value of 100.
    for (int i = 0; i < kUpdatesPerSecond * 3; ++i) a.update();
    EXPECT_EQ(a.variables().number(TOK_TICK_COUNT), 100 + 54);
}

TEST(Aircraft, EventsWithoutEffectAreLoggedOncePerId) {
    std::vector<std::string> log;
    Aircraft a([&](const std::string& line) { log.push_back(line); });
    // Six events are sent but only two different lines result. The first event has no row in the
    // table; the second has one, whose effect refuses 0x9999 because its digits, though decimal,
    // are above 7. The value is part of the text, so it must stay the same in each round for the
    // line to appear once.
    for (int i = 0; i < 3; ++i) {
        a.send(0x12345, 7);
        a.send(EVT_XPDR_SET, 0x9999);
    }
    // The log fills only here, when the queue is applied, and in the order sent.
    a.update();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "event 0x12345 (not in the catalogue): has no effect here; ignored");
    EXPECT_EQ(log[1], "event 0x100B3 (EVT_XPDR_SET): value 0x9999 is not a code of four digits 0 to 7; ignored");
}

// Returns the legs in the order nose, left, right, the same as in kGearTravel.
std::vector<double> gear(const Aircraft& a) {
    return {a.variables().number(TOK_GEAR_NOSE_POSITION), a.variables().number(TOK_GEAR_LEFT_POSITION),
            a.variables().number(TOK_GEAR_RIGHT_POSITION)};
}

TEST(Aircraft, GearCycleTravelsThroughTransitAndLocks) {
    Aircraft a;
    // All legs start fully down, so the press finds the gear at rest and not up, and raises it.
    for (std::uint32_t t : {TOK_GEAR_NOSE_POSITION, TOK_GEAR_LEFT_POSITION, TOK_GEAR_RIGHT_POSITION})
        a.variables().set(t, tuning::kGearDown);
    a.send(EVT_GEAR_BUTTON, 0);
    // (seconds after the button, nose, left, right): -1 up, 0 in transit, 1 down.
    const struct {
        // The times lie just around each leg's arrival. 3.9 s is reached after 71 updates, one
        // short of the nose's 72; 4.1 s takes 74. The left leg needs 90 and is checked at 92,
        // while the right leg, needing 99, is still moving; it is checked again at 101.
        double seconds;
        int nose, left, right;
    } timeline[] = {{0.5, 0, 0, 0}, {3.9, 0, 0, 0}, {4.1, -1, 0, 0}, {5.1, -1, -1, 0}, {5.6, -1, -1, -1}};
    // Exact comparisons are right here, because a leg that arrives is clamped to exactly 0 or
    // kGearDown and anything between counts as transit.
    const auto state = [](double p) { return p == 0 ? -1 : p == tuning::kGearDown ? 1 : 0; };
    // Counts on from row to row, so each time is measured from the button press and not from the
    // row before.
    int updates = 0;
    for (const auto& t : timeline) {
        while (updates < t.seconds * kUpdatesPerSecond) a.update(), ++updates;
        const auto g = gear(a);
        EXPECT_EQ(state(g[0]), t.nose) << t.seconds << " s: " << g[0];
        EXPECT_EQ(state(g[1]), t.left) << t.seconds << " s: " << g[1];
        EXPECT_EQ(state(g[2]), t.right) << t.seconds << " s: " << g[2];
    }
    // The motion is cleared in the update where the last leg arrives, so the next press counts as
    // one at rest.
    EXPECT_EQ(a.gearMotion(), 0);
    // Up, so the next press lowers it; pressed again halfway, it goes back up.
    a.send(EVT_GEAR_BUTTON, 0);
    // 36 updates are half of the nose leg's 72 and less than half for the other two, so all three
    // are in transit at the next press.
    for (int i = 0; i < 2 * kUpdatesPerSecond; ++i) a.update();
    EXPECT_EQ(a.gearMotion(), +1);
    const double halfway = gear(a)[0];
    EXPECT_GT(halfway, 0);
    a.send(EVT_GEAR_BUTTON, 0);
    a.update();
    // One update is enough to see the reversal, as the legs move after the events within the same
    // update.
    EXPECT_LT(gear(a)[0], halfway);
    // 108 updates are more than enough: each leg goes back at the speed it came, so about 36 bring
    // it up again. The surplus also shows that the legs stay at 0.
    for (int i = 0; i < 6 * kUpdatesPerSecond; ++i) a.update();
    EXPECT_EQ(gear(a), std::vector<double>({0, 0, 0}));
}

TEST(Bcd, VhfEncodingRoundTrips) {
    Vhf f;
    // The four digits 1, 7, 9, 5 stand for 117.95: the hundred of the megahertz is not stored but
    // implied.
    ASSERT_TRUE(decodeVhf(0x1795, f));
    EXPECT_EQ(f.mhz, 117);
    EXPECT_EQ(f.hundredths, 95);
    EXPECT_EQ(encodeVhf({108, 50}), 0x0850u);
    // A is not a decimal digit, and the next value has a fifth digit; both are refused.
    EXPECT_FALSE(decodeVhf(0x1A00, f));
    EXPECT_FALSE(decodeVhf(0x10000, f));
}

}  // namespace

// A panel drawn without a scenario is a cockpit after a cold start: the
// same picture as one whose panel file sets those values itself.
TEST(Aircraft, APanelDrawnWithoutAScenarioStartsCold) {
    if (!PANELHOST_RENDER) GTEST_SKIP() << "this panelhost does not render (the Windows build)";
    // The five gauges show the five variables that a cold start sets, so a wrong cold value can
    // show in the picture.
    const std::string gauges =
        "[gauge]\nmodule = vemo.com\nname = vemo Radio Tuner\nposition = 0, 0\nwidth = 300\n"
        "[gauge]\nmodule = vemo.nav1\nname = vemo NAV1 Tuner\nposition = 300, 0\nwidth = 300\n"
        "[gauge]\nmodule = vemo.adf\nname = vemo ADF Tuner\nposition = 0, 150\nwidth = 300\n"
        "[gauge]\nmodule = vemo.xpdr\nname = vemo Transpondedor\nposition = 300, 150\nwidth = 300\n"
        "[gauge]\nmodule = vemo.altimeter\nname = vemo Altimeter\nposition = 600, 0\nwidth = 250\n";
    const std::string head = "[panel]\nsize = 850, 300\nmodules = " JETPANEL_MODULE_DIR "\n";
    const std::string cold = testing_support::writeTemp("cold/cold.ini", head + gauges);
    const std::string set = testing_support::writeTemp(
        "cold/set.ini", head + gauges +
                            "set = TOK_COM_FREQUENCY=0x1800\nset = TOK_NAV1_FREQUENCY=0x0800\n"
                            "set = TOK_ADF_FREQUENCY=0x0100\nset = TOK_TRANSPONDER_CODE=0x1200\n"
                            "set = TOK_BARO_SETTING=1013\n");
    // Binary mode keeps the bytes of the PNG as they are. A file that cannot be opened gives an
    // empty string.
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    std::string pictures[2];
    int i = 0;
    // The first run relies on the cold start alone, the second sets the same values in its panel
    // file. The counter i gives each its own picture file and place in the array.
    for (const std::string& panel : {cold, set}) {
        const std::string png = testing_support::tempPath("cold/" + std::to_string(i) + ".png");
        const auto r = testing_support::panelhost("render --panel " + panel + " -o " + png);
        ASSERT_EQ(r.status, 0) << r.err;
        pictures[i++] = slurp(png);
    }
    // Without this check two pictures that both failed to load would be empty and count as equal.
    ASSERT_FALSE(pictures[0].empty());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both binary files, which
    // EXPECT_EQ would do.
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the cold panel differs from one set to the cold values";
}

// The cold values themselves, and a knob's first step from them.
TEST(Aircraft, AColdStartHoldsTheRadiosLowestChannelsAndStandardPressure) {
    // No panel or rendering is needed here: setColdStart() writes straight into the variable store
    // and nothing is drawn.
    Aircraft a;
    setColdStart(a.variables());
    const struct {
        std::uint32_t token;
        double value;
    } cold[] = {{TOK_COM_FREQUENCY, 0x1800},
                {TOK_NAV1_FREQUENCY, 0x0800},
                {TOK_ADF_FREQUENCY, 0x0100},
                {TOK_TRANSPONDER_CODE, 0x1200},
                {TOK_BARO_SETTING, 1013}};
    for (const auto& c : cold) EXPECT_EQ(a.variables().number(c.token), c.value) << tokenName(c.token);
    // The two steps are applied one after the other in a single update, the second on the result
    // of the first: 1013, 1014, 1015.
    a.send(EVT_BARO_INC, 0);
    a.send(EVT_BARO_INC, 0);
    // 118 is the bottom of the COM band, so the first step down wraps to 136.00 (0x3600).
    a.send(EVT_COM_WHOLE_DEC, 0);
    a.update();
    EXPECT_EQ(a.variables().number(TOK_BARO_SETTING), 1015);
    EXPECT_EQ(a.variables().number(TOK_COM_FREQUENCY), 0x3600);
}
