// The scenario reader, panel windows and the pipeline (no drawing): values
// at their times, clicks reaching gauges, events reaching the aircraft,
// window toggles, the JSON state and determinism.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "framework/catalogue.h"
#include "host/pipeline/pipeline.h"
#include "host/core/report.h"
#include "host/sinks/sinks.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;

namespace {

Scenario scenario(const std::string& text) {
    std::istringstream in(text);
    return parseScenario(in, "test.flight");
}

// Plays a scenario into an aircraft alone (no panel) and returns one
// token's value at each of the times.
std::vector<double> played(const std::string& text, std::uint32_t token, const std::vector<double>& times) {
    ScenarioSource source(scenario(text));
    Aircraft a;
    std::vector<double> out;
    std::vector<PanelInput> inputs;
    size_t next = 0;
    for (std::int64_t n = 0; next < times.size(); ++n) {
        const double t = double(n) / kUpdatesPerSecond;
        source.feed(t, a, inputs);
        while (next < times.size() && updateAt(times[next]) == n) out.push_back(a.variables().number(token)), ++next;
    }
    return out;
}

TEST(Scenario, InterpolatesSteppsAndHoldsValues) {
    const struct {
        const char* text;
        std::uint32_t token;
        std::vector<double> times, values;
    } cases[] = {
        // Linear: nothing before the first keyframe, a line between, held after.
        {"2 set TOK_AIRSPEED=100\n4 set TOK_AIRSPEED=200\n", TOK_AIRSPEED, {0, 2, 3, 4, 10}, {0, 100, 150, 200, 200}},
        // Minutes and seconds; several tokens on one line.
        {"0 set TOK_ALTITUDE=0 TOK_AIRSPEED=0\n1:00 set TOK_ALTITUDE=6000\n", TOK_ALTITUDE, {30, 60}, {3000, 6000}},
        // Stepped: the keyframe's value from its time on.
        {"step TOK_PARKING_BRAKE\n0 set TOK_PARKING_BRAKE=1\n5 set TOK_PARKING_BRAKE=0\n",
         TOK_PARKING_BRAKE,
         {0, 4.9, 5, 9},
         {1, 1, 0, 0}},
        // A switch's position steps without being declared: it holds between
        // keyframes far apart, as the demo flight's parking brake does.
        {"0 set TOK_PARKING_BRAKE=1\n48 set TOK_PARKING_BRAKE=0\n360 set TOK_PARKING_BRAKE=1\n",
         TOK_PARKING_BRAKE,
         {47, 48, 48.1, 49, 359.9, 360},
         {1, 0, 0, 0, 0, 1}},
        // Integer-form tokens step by default.
        {"0 set TOK_NAV1_TO_FROM=1\n3 set TOK_NAV1_TO_FROM=2\n", TOK_NAV1_TO_FROM, {1, 2.9, 3}, {1, 1, 2}},
        // Angles the short way round.
        {"angle TOK_HEADING\n0 set TOK_HEADING=350\n2 set TOK_HEADING=10\n",
         TOK_HEADING,
         {0, 1, 1.5, 2},
         {350, 0, 5, 10}},
        // Keyframes out of order are taken by time.
        {"4 set TOK_AIRSPEED=200\n2 set TOK_AIRSPEED=100\n", TOK_AIRSPEED, {3}, {150}},
    };
    for (const auto& c : cases) {
        const auto got = played(c.text, c.token, c.times);
        ASSERT_EQ(got.size(), c.values.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.values[i], 1e-9) << c.text << " at " << c.times[i];
    }
}

TEST(Scenario, FailsAndRestoresSystemsAtTheirTimes) {
    ScenarioSource source(scenario("2 fail electrical static\n1 fail 3\n3 restore electrical\n4 restore static\n"));
    EXPECT_EQ(source.duration(), 4);
    Aircraft a;
    std::vector<PanelInput> inputs;
    std::vector<std::pair<bool, bool>> seen;  // electrical, static, at 0.5 .. 4.5 s
    for (std::int64_t n = 0; n <= 5 * kUpdatesPerSecond; ++n) {
        source.feed(double(n) / kUpdatesPerSecond, a, inputs);
        if (n % kUpdatesPerSecond == kUpdatesPerSecond / 2)
            seen.emplace_back(a.variables().failed(1), a.variables().failed(3));
    }
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{
                        {false, false}, {false, true}, {true, true}, {false, true}, {false, false}}));
}

TEST(Scenario, DemoFlightReleasesTheParkingBrakeForTheFlight) {
    std::ifstream file(std::string(JETPANEL_SOURCE_DIR) + "/panels/demo-flight.flight");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(played(text.str(), TOK_PARKING_BRAKE, {47, 48.1, 49, 200}), (std::vector<double>{1, 0, 0, 0}));
}

TEST(Scenario, LeavesAVariableAloneAfterItsLastKeyframe) {
    // So that a click can change it afterwards.
    ScenarioSource source(scenario("0 set TOK_BARO_SETTING=1000\n1 set TOK_BARO_SETTING=1013\n"));
    Aircraft a;
    std::vector<PanelInput> inputs;
    for (std::int64_t n = 0; n <= kUpdatesPerSecond; ++n) source.feed(double(n) / kUpdatesPerSecond, a, inputs);
    a.variables().set(TOK_BARO_SETTING, 1020);
    source.feed(2.0, a, inputs);
    EXPECT_EQ(a.variables().number(TOK_BARO_SETTING), 1020);
}

TEST(Scenario, DeliversClicksAndSelectionsAtTheirTimes) {
    ScenarioSource source(scenario("1.5 click vemo.com 300 120\n0.5 select 5\n2 click 10 20 repeat 3 every 0.5\n"));
    EXPECT_EQ(*source.duration(), 3.0);
    Aircraft a;
    std::vector<std::pair<std::int64_t, PanelInput>> seen;
    for (std::int64_t n = 0; n <= 3 * kUpdatesPerSecond; ++n) {
        std::vector<PanelInput> inputs;
        source.feed(double(n) / kUpdatesPerSecond, a, inputs);
        for (auto& i : inputs) seen.emplace_back(n, i);
    }
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].first, 9);
    EXPECT_EQ(seen[0].second.kind, PanelInput::Kind::Select);
    EXPECT_EQ(seen[0].second.selection, 5);
    EXPECT_EQ(seen[1].first, 27);
    EXPECT_EQ(seen[1].second.gauge, "vemo.com");
    EXPECT_EQ(seen[1].second.x, 300);
    EXPECT_EQ(seen[1].second.origin, "test.flight: line 1");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[2 + i].first, 36 + 9 * i);
        EXPECT_EQ(seen[2 + i].second.gauge, "");
        EXPECT_EQ(seen[2 + i].second.y, 20);
    }
}

TEST(Scenario, FaultsNameTheFileAndLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"# ok\n1 set TOK_NOPE=3\n", "line 2: unknown token 'TOK_NOPE'"},
        {"x set TOK_AIRSPEED=3\n", "line 1: bad time 'x'"},
        {"-1 set TOK_AIRSPEED=3\n", "line 1: time '-1' is out of range"},
        {"1:75 set TOK_AIRSPEED=3\n", "line 1: bad time '1:75': seconds must be below 60"},
        {"1 set TOK_AIRSPEED\n", "line 1: 'TOK_AIRSPEED' is not TOKEN=VALUE"},
        {"1 set TOK_NAV_SOURCE=1.5\n", "line 1: TOK_NAV_SOURCE: '1.5' is not a whole number"},
        {"1\n", "line 1: a time needs a command"},
        {"1 jump\n", "line 1: unknown command 'jump'"},
        {"1 click 10\n", "line 1: click takes X Y"},
        {"1 click a b\n", "line 1: bad x 'a'"},
        {"1 click 1 2 repeat\n", "line 1: repeat takes a count"},
        {"1 click 1 2 repeat 0\n", "line 1: repeat count 0 is out of range"},
        {"1 click 1 2 repeat 2 every 0\n", "line 1: the interval of repeat must be above 0"},
        {"1 select\n", "line 1: select takes one selection id"},
        {"linear TOK_COM_FREQUENCY\n", "line 1: TOK_COM_FREQUENCY holds a whole number"},
        {"1 set TOK_AIRSPEED=3\nstep TOK_AIRSPEED\n", "line 2: TOK_AIRSPEED has keyframes already"},
        {"step TOK_AIRSPEED\nlinear TOK_AIRSPEED\n", "line 2: TOK_AIRSPEED is declared already (line 1)"},
        {"1 set TOK_AIRSPEED=nan\n", "line 1: TOK_AIRSPEED is linear; its keyframes need finite values"},
        {"duration 5\nduration 6\n", "line 2: duration given twice"},
        {"1 fail\n", "line 1: fail names one or more systems"},
        {"1 restore electrical hydraulics\n", "line 1: unknown system 'hydraulics'; the systems are electrical, static"},
    };
    for (const auto& c : cases) {
        try {
            scenario(c.text);
            ADD_FAILURE() << "no fault for: " << c.text;
        } catch (const HostError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(std::string("test.flight: ") + c.message, 0), 0u) << e.what();
        }
    }
}

// ---- panels with windows ----

std::string tempFile(const std::string& name, const std::string& text) {
    const std::string path = testing_support::tempPath(name);
    std::ofstream(path) << text;
    return path;
}

// The fixture gauge (its first click area toggles window 300 and sends the
// SBY events; its second sends the gear button) on the panel, and an oil
// gauge in window 300, hidden at start.
std::string windowPanel() {
    return tempFile("windows.ini", "[panel]\nsize = 400, 300\nmodules = " JETPANEL_FIXTURE_DIR
                                   "\n"
                                   "[window]\nid = 300\nposition = 200, 50\nsize = 180, 180\nvisible = no\n"
                                   "[gauge]\nmodule = elements\nname = fixture elements\nposition = 10, 20\n"
                                   "[gauge]\nmodule = variant_bound\nname = fixture\nwindow = 300\nposition = 0, 0\n");
}

TEST(PanelWindows, ClickTogglesAWindowAndEventsReachTheAircraft) {
    Aircraft aircraft;
    Panel panel(loadPanel(windowPanel()), aircraft);
    ASSERT_EQ(panel.size(), 2u);
    EXPECT_FALSE(panel.gaugeVisible(1));
    const struct {
        double x, y;
        bool shown;
        size_t events;
    } clicks[] = {{15, 25, true, 2}, {15, 25, false, 4}, {35, 45, false, 5}, {5, 5, false, 5}};
    for (const auto& c : clicks) {
        panel.click(c.x, c.y);
        EXPECT_EQ(panel.windowVisible(300), c.shown) << c.x << "," << c.y;
        EXPECT_EQ(panel.gaugeVisible(1), c.shown);
        EXPECT_EQ(aircraft.sent().size(), c.events);
    }
    EXPECT_EQ(aircraft.sent().back().event, EVT_GEAR_BUTTON);
}

TEST(PanelWindows, HiddenGaugesAreNeitherUpdatedNorClicked) {
    Aircraft aircraft;
    Panel panel(loadPanel(windowPanel()), aircraft);
    panel.update();
    EXPECT_TRUE(panel.lastUpdate(1).calls.empty());
    EXPECT_FALSE(panel.lastUpdate(0).calls.empty());
    EXPECT_EQ(panel.click(210, 60).gauge, -1);  // window 300 is hidden: nothing there
    panel.toggleWindow(300);
    EXPECT_EQ(panel.click(210, 60).gauge, 1);
    panel.update();
    const auto calls = panel.lastUpdate(1).calls.size();
    EXPECT_GT(calls, 0u);
    // Hidden again: its record stays that of its last update.
    panel.toggleWindow(300);
    panel.update();
    EXPECT_EQ(panel.lastUpdate(1).calls.size(), calls);
    const PanelBox b = panel.gaugeBox(1);
    EXPECT_EQ(b.x, 200);
    EXPECT_EQ(b.y, 50);
}

// The fuel flow gauge's click box reaches past its right and bottom edges:
// there the gauge beside it takes the click, and the button stays as it was.
TEST(PanelClicks, AnAreaIsLiveOnItsGaugeAlone) {
    Aircraft aircraft;
    Panel panel(loadPanel(tempFile("reach.ini", "[panel]\nsize = 500, 300\nmodules = " JETPANEL_MODULE_DIR
                                                "\n"
                                                "[gauge]\nmodule = vemo.ff\nname = vemo Fuel Flow\nposition = 0, 0\n"
                                                "[gauge]\nmodule = Vemo.OILP\nname = vemo.oilp\nposition = 261, 0\n")),
                aircraft);
    const struct {
        double x, y;
        int gauge;
        bool handled;
    } clicks[] = {{270, 100, 1, false}, {230, 200, -1, false}, {230, 100, 0, true}, {230, 100, 0, true}};
    for (const auto& c : clicks) {
        const Panel::Hit hit = panel.click(c.x, c.y);
        EXPECT_EQ(hit.gauge, c.gauge) << c.x << "," << c.y;
        EXPECT_EQ(hit.click.handled, c.handled) << c.x << "," << c.y;
    }
}

TEST(PanelWindows, ToggleOfAnUnknownWindowIsLoggedOnce) {
    std::vector<std::string> log;
    Aircraft aircraft;
    Panel panel(loadPanel(tempFile("nowindow.ini", "[panel]\nsize = 200, 200\nmodules = " JETPANEL_FIXTURE_DIR
                                                   "\n[gauge]\nmodule = elements\nname = fixture elements\n"
                                                   "position = 0, 0\n")),
                aircraft, "", [&](const std::string& l) { log.push_back(l); });
    panel.click(5, 5);
    panel.click(5, 5);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("toggles window 300, which this panel does not have"), std::string::npos) << log[0];
}

TEST(PanelWindows, FileFaultsNameTheFileAndLine) {
    const std::string head = "[panel]\nsize = 300, 200\nmodules = " JETPANEL_FIXTURE_DIR "\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {head + "[window]\nsize = 10, 10\n", "line 4: [window] has no id"},
        {head + "[window]\nid = 3\n", "line 4: [window] has no size"},
        {head + "[window]\nid = 0\n", "line 5: id 0 is out of range"},
        {head + "[window]\nid = 3\nsize = 1, 1\n[window]\nid = 3\n", "line 8: window 3 is declared already (line 4)"},
        {head + "[window]\nid = 3\nvisible = maybe\n", "line 6: visible is yes or no, not 'maybe'"},
        {head + "[window]\nid = 3\nsize = 1, 1\nheight = 4\n", "line 7: unknown key 'height'"},
        {head + "[gauge]\nmodule = elements\nname = x\nposition = 0, 0\nwindow = 7\n", "line 8: no [window] has id 7"},
    };
    for (const auto& c : cases) {
        const std::string file = tempFile("faulty.ini", c.text);
        try {
            loadPanel(file);
            ADD_FAILURE() << "no fault for: " << c.text;
        } catch (const HostError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(file + ": " + c.message, 0), 0u) << e.what();
        }
    }
}

// ---- the pipeline ----

// Keeps the JSON state of every frame.
class Recorder : public Sink {
public:
    void frame(const Frame& f) override { states.push_back(panelState(f.panel, f.time).dump()); }
    std::vector<std::string> states;
};

struct Played {
    explicit Played(const std::string& scenarioText)
        : source(scenario(scenarioText)), panel(loadPanel(windowPanel()), aircraft), pipeline(source, aircraft, panel) {
        pipeline.addSink(recorder);
    }
    ScenarioSource source;
    Aircraft aircraft;
    Panel panel;
    Pipeline pipeline;
    Recorder recorder;
};

const char* kFlight =
    "angle TOK_HEADING\n"
    "0 set TOK_HEADING=300 TOK_NAV1_GLIDE_SLOPE=-40\n"
    "3 set TOK_HEADING=60 TOK_NAV1_GLIDE_SLOPE=40\n"
    "1 click elements 5 5\n"
    "2 click 35 45\n";

TEST(Pipeline, PlaysAScenarioThroughThePanel) {
    Played run(kFlight);
    ASSERT_EQ(run.pipeline.run(), Pipeline::Outcome::Finished);
    ASSERT_EQ(run.recorder.states.size(), size_t(3 * kUpdatesPerSecond + 1));
    EXPECT_TRUE(run.panel.windowVisible(300));
    EXPECT_EQ(run.aircraft.updates(), 3 * kUpdatesPerSecond + 1);
    EXPECT_EQ(run.aircraft.variables().number(TOK_TICK_COUNT), 3 * kUpdatesPerSecond + 1);
    EXPECT_TRUE(run.aircraft.autopilot().engaged);  // the SBY events of the click at 1 s
    EXPECT_EQ(run.aircraft.gearMotion(), +1);       // the gear button at 2 s
    // The frame of the click at 1 s shows it: its click and the window
    // toggle are in that update's record.
    const Json at1 = Json::parse(run.recorder.states[kUpdatesPerSecond]);
    EXPECT_EQ(at1["time"], 1.0);
    EXPECT_EQ(at1["gauges"][0]["show"]["windows"], Json::array({300}));
    EXPECT_EQ(at1["gauges"][0]["show"]["clicks"].size(), 1u);
    EXPECT_EQ(at1["gauges"][1]["visible"], true);
    const Json before = Json::parse(run.recorder.states[kUpdatesPerSecond - 1]);
    EXPECT_EQ(before["gauges"][1]["visible"], false);
    EXPECT_EQ(before["gauges"][0]["show"]["clicks"].size(), 0u);
}

TEST(Pipeline, SameScenarioGivesTheSameFrames) {
    Played a(kFlight), b(kFlight);
    a.pipeline.run();
    b.pipeline.run();
    EXPECT_EQ(a.recorder.states, b.recorder.states);
}

TEST(Pipeline, JsonStateMatchesProbeForTheSameState) {
    // One gauge's entry in the panel's state is what probe's show prints
    // after the same updates with the same variables.
    Played run("0 set TOK_HEADING=30 TOK_NAV1_GLIDE_SLOPE=20 TOK_TICK_COUNT=0\n");
    run.pipeline.run(1.0);
    const Json panel = Json::parse(run.recorder.states.back())["gauges"][0];
    EXPECT_EQ(panel["module"], "elements");
    EXPECT_EQ(panel["gauge"], "fixture elements");
    EXPECT_EQ(panel["window"], 0);

    std::string script = "set TOK_HEADING 30\nset TOK_NAV1_GLIDE_SLOPE 20\ninstall\ninitialize\nshow\n";
    for (int n = 1; n <= kUpdatesPerSecond + 1; ++n)
        script += "set TOK_TICK_COUNT " + std::to_string(n) + "\nupdate\n" + (n >= kUpdatesPerSecond ? "show\n" : "");
    const auto probe = testing_support::panelhost("probe " + testing_support::fixturePath("elements"), script);
    ASSERT_EQ(probe.status, 0) << probe.err;
    std::istringstream lines(probe.out);
    std::string line, last;
    while (std::getline(lines, line)) last = line;
    EXPECT_EQ(panel["show"], Json::parse(last));
}

TEST(Pipeline, StopsBeforeTheNextUpdateAndAbandonsItsSinks) {
    struct Stopper : Sink {
        Pipeline* p = nullptr;
        int frames = 0;
        bool abandoned = false, finished = false;
        void frame(const Frame&) override {
            if (++frames == 5) p->requestStop();
        }
        void abandon() override { abandoned = true; }
        void finish() override { finished = true; }
    } stopper;
    Played run(kFlight);
    stopper.p = &run.pipeline;
    run.pipeline.addSink(stopper);
    EXPECT_EQ(run.pipeline.run(), Pipeline::Outcome::Stopped);
    EXPECT_EQ(stopper.frames, 5);
    EXPECT_TRUE(stopper.abandoned);
    EXPECT_FALSE(stopper.finished);
}

TEST(Pipeline, ClickOnAGaugeThatIsNotThereNamesTheScenarioLine) {
    Played run("0 set TOK_HEADING=1\n1 click vemo.nothing 1 1\n");
    try {
        run.pipeline.run();
        ADD_FAILURE() << "no fault";
    } catch (const HostError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("test.flight: line 2: no gauge 'vemo.nothing' on ", 0), 0u) << e.what();
    }
}

}  // namespace
