// Failed systems, as an instructor sets them: over every built gauge, every
// element whose failure list names the failed system does what its action
// says, on every element kind the gauges give that action to; nothing else
// changes, and restoring the system brings every element back.
#include <gtest/gtest.h>

#include <set>

#include "framework/catalogue.h"
#include "host/aircraft/aircraft.h"
#include "host/core/loaded_gauge.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// Readings away from every zero, so that "the reading of 0" shows.
void setReadings(VariableStore& v) {
    for (const auto& t : tokenCatalogue) {
        if (t.number == TOK_TICK_COUNT) continue;
        if (t.form == ValueForm::Integer)
            v.set(t.number, 0x1234);
        else
            v.set(t.number, 45);
    }
    v.set(TOK_N1_SPEED, 9000);
    v.set(TOK_N2_SPEED, 12000);
    v.set(TOK_ALTITUDE, 12345);
    v.set(TOK_AIRSPEED, 250);
}

int actionFor(const ElementHeader* e, std::uint32_t key) {
    for (const FailureRecord* f = e->failures; f && f->key != 0; ++f)
        if (f->key == key) return static_cast<int>(f->action);
    return -1;
}

struct Snapshot {
    std::vector<double> values, angles;
    std::vector<std::int32_t> states;
    std::vector<std::optional<double>> axes;
    std::vector<bool> failed;
    std::vector<std::string> texts;
};

Snapshot snapshot(const LoadedGauge& h) {
    Snapshot s;
    for (size_t i = 0; i < h.nodes().size(); ++i) {
        const ElementState& st = h.state(i);
        s.values.push_back(st.value);
        s.angles.push_back(st.target);
        s.states.push_back(st.state);
        s.axes.insert(s.axes.end(), {st.x, st.y, st.rotation});
        s.failed.push_back(st.failed);
        s.texts.push_back(h.text(i));
    }
    return s;
}

TEST(Failures, EveryActionOnEveryElementKindItReaches) {
    // The (action, kind, root) combinations the gauges have, so that the
    // table below is known to reach each one.
    std::set<std::tuple<int, std::uint32_t, bool>> seen;
    for (const testing_support::ModuleFile& m : allModules()) {
        SCOPED_TRACE(m.name);
        VariableStore store;
        setReadings(store);
        LoadedGauge h(modulePath(m.name));
        h.useVariables(store);
        h.install();
        h.initialize();
        for (int i = 0; i < 3; ++i) h.update();
        const Snapshot working = snapshot(h);
        // Each system failed; and the DC bus switched off by the battery,
        // which its elements show as they show its failure.
        std::vector<std::pair<const SystemInfo*, bool>> ways;
        for (const SystemInfo& system : systems()) ways.push_back({&system, false});
        ways.push_back({findSystem("electrical"), true});
        for (const auto& way : ways) {
            // Not a structured binding: clang 14's lambdas cannot capture one.
            const SystemInfo& system = *way.first;
            const bool batteryOff = way.second;
            SCOPED_TRACE(std::string(system.name) + (batteryOff ? ", the battery off" : ""));
            const auto set = [&](bool off) {
                batteryOff ? store.setUnpowered(system.key, off) : store.setFailed(system.key, off);
            };
            set(true);
            // Needles turn to their zero at their own rate: give them time.
            for (int i = 0; i < 400; ++i) h.update();
            const Snapshot failed = snapshot(h);
            for (size_t i = 0; i < h.nodes().size(); ++i) {
                const ElementHeader* e = h.nodes()[i].element;
                const bool root = h.nodes()[i].parent < 0;
                const int action = actionFor(e, system.key);
                seen.insert({action, e->kind, root});
                SCOPED_TRACE("element " + std::to_string(i) + " kind " + std::to_string(e->kind) + " action " +
                             std::to_string(action));
                const ElementState& st = h.state(i);
                if (action == 2) {
                    // The reading of 0; a readout goes blank, a face stays.
                    EXPECT_EQ(st.failed, e->kind == kString);
                    if (e->kind == kNeedle) {
                        EXPECT_EQ(st.value, 0);
                    }
                    if (e->kind == kIcon) {
                        EXPECT_EQ(st.state, 0);
                    }
                    for (const auto& a : {st.x, st.y, st.rotation}) {
                        if (a) {
                            EXPECT_EQ(*a, 0);
                        }
                    }
                } else if (action == 3) {
                    // Not drawn, but for the gauge's face: an unpowered
                    // instrument keeps its face.
                    EXPECT_EQ(st.failed, !root);
                } else if (action >= 0 && e->kind == kString) {
                    // A lit readout goes dark under any action of its list
                    // (the HSI's COURSE and DIST, the Mach window).
                    EXPECT_TRUE(st.failed);
                } else {
                    // Action 0, another system's list, or none: as it was.
                    EXPECT_FALSE(st.failed);
                    EXPECT_EQ(failed.texts[i], working.texts[i]);
                    if (e->kind == kNeedle) {
                        EXPECT_EQ(failed.values[i], working.values[i]);
                    }
                }
            }
            set(false);
            for (int i = 0; i < 400; ++i) h.update();
            const Snapshot back = snapshot(h);
            EXPECT_EQ(back.failed, working.failed);
            EXPECT_EQ(back.texts, working.texts);
            EXPECT_EQ(back.angles, working.angles);
            EXPECT_EQ(back.states, working.states);
        }
    }
    for (const auto& reached : std::set<std::tuple<int, std::uint32_t, bool>>{{2, kNeedle, false},
                                                                              {2, kMoving, false},
                                                                              {2, kString, false},
                                                                              {2, kStatic, true},
                                                                              {3, kString, false},
                                                                              {3, kIcon, false},
                                                                              {3, kStatic, true},
                                                                              {0, kSprite, false},
                                                                              {0, kString, false}})
        EXPECT_TRUE(seen.count(reached)) << "action " << std::get<0>(reached) << " on kind " << std::get<1>(reached);
}

TEST(Failures, SystemsByNameOrKey) {
    ASSERT_NE(findSystem("electrical"), nullptr);
    EXPECT_EQ(findSystem("electrical")->key, 1u);
    EXPECT_EQ(findSystem("3"), findSystem("static"));
    EXPECT_EQ(findSystem("Electrical"), nullptr);
    EXPECT_EQ(findSystem(""), nullptr);
    EXPECT_EQ(findSystem("0"), nullptr);

    // Key 0 ends a failure list and names no system.
    VariableStore v;
    v.setFailed(0, true);
    EXPECT_FALSE(v.anyFailed());
    v.setFailed(3, true);
    v.setFailed(3, true);
    EXPECT_TRUE(v.failed(3));
    EXPECT_FALSE(v.failed(1));
    v.setFailed(3, false);
    EXPECT_FALSE(v.anyFailed());
    v.setAllFailed(true);
    EXPECT_TRUE(v.failed(1) && v.failed(7));
    EXPECT_FALSE(v.failed(0));
}

}  // namespace
