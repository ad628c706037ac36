// The scenario reader, panel windows and the pipeline (no drawing): values
// at their times, clicks reaching gauges, events reaching the aircraft,
// window toggles, the JSON state and determinism.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "framework/catalogue.h"
#include "host/json/panel_state.h"
#include "host/json/report.h"
#include "host/panel/help_texts.h"
#include "host/pipeline/pipeline.h"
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

TEST(Scenario, WholeNumbersAreDecimalUnlessHexadecimal) {
    // A leading zero is decimal, as in the probe scripts and panel files.
    ScenarioSource source(scenario("1 click 010 0x14\n1 select -010\n1 click 1 2 repeat 02 every 1\n"));
    Aircraft a;
    std::vector<PanelInput> inputs;
    source.feed(1, a, inputs);
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].x, 10);
    EXPECT_EQ(inputs[0].y, 20);
    EXPECT_EQ(inputs[1].selection, -10);
    source.feed(2, a, inputs);
    EXPECT_EQ(inputs.size(), 4u);  // the repeat's second click; a count of two
    source.feed(3, a, inputs);
    EXPECT_EQ(inputs.size(), 4u);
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
        {"1 click +5 2\n", "line 1: bad x '+5'"},
        {"1 click 0x 2\n", "line 1: bad x '0x'"},
        {"1 click 1 99999999999999999999\n", "line 1: bad y '99999999999999999999'"},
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
        {"1 restore electrical hydraulics\n",
         "line 1: unknown system 'hydraulics'; the systems are electrical, static"},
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
    Panel panel(loadPanel(tempFile("reach.ini", "[panel]\nsize = 500, 300\nmodules = " JETPANEL_MODULE_DIR "\n"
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

// The targets the page is sent say what a click does, point for point: on
// the fuel flow gauge's box that reaches past its edges too, where the gauge
// beside it (or none) takes the click, with its own help and no cursor of
// the fuel flow's.
TEST(PanelClicks, TargetsAreWhereClicksLand) {
    Aircraft aircraft;
    Panel panel(loadPanel(tempFile("reach.ini", "[panel]\nsize = 500, 300\nmodules = " JETPANEL_MODULE_DIR "\n"
                                                "[gauge]\nmodule = vemo.ff\nname = vemo Fuel Flow\nposition = 0, 0\n"
                                                "[gauge]\nmodule = Vemo.OILP\nname = vemo.oilp\nposition = 261, 0\n")),
                aircraft);
    // The button's area on the panel reaches past the fuel flow gauge.
    const auto& areas = panel.gauge(0).mouseAreas();
    const auto button = std::find_if(areas.begin(), areas.end(), [](const MouseArea& a) { return !a.isParent(); });
    ASSERT_NE(button, areas.end());
    const PanelBox reach = panel.areaBox(0, size_t(button - areas.begin()));
    const PanelBox ff = panel.gaugeBox(0);
    ASSERT_GT(reach.x + reach.width, ff.x + ff.width);
    int past = 0;
    for (double y = 0.5; y < 300; y += 3)
        for (double x = 0.5; x < 500; x += 3) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const std::optional<PanelTarget> t = panel.targetAt(x, y);
            const Panel::Hit hit = panel.click(x, y);
            ASSERT_EQ(hit.gauge, t ? t->gauge : -1);
            if (!t) continue;
            EXPECT_EQ(hit.click.area, t->area);
            EXPECT_EQ(hit.click.help, t->help);
            EXPECT_TRUE(t->box.contains(x, y));
            if (reach.contains(x, y) && !ff.contains(x, y)) {
                ++past;
                EXPECT_NE(t->gauge, 0);
            }
        }
    EXPECT_GT(past, 0);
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
        {head + "[window]\nid = 0x\n", "line 5: bad number '0x' for id"},
        {head + "[window]\nid = +3\n", "line 5: bad number '+3' for id"},
        {head + "[window]\nid = 3\nsize = 010, 0x2001\n", "line 6: size 8193 is out of range"},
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

// ---- a click's typed reply ----

// Pushes inputs into the pipeline at the frames named, as a browser's HTTP
// thread would between two updates.
struct Pusher : Sink {
    Pipeline* pipeline = nullptr;
    std::map<std::int64_t, std::vector<PanelInput>> at;  // by the frame after which they are pushed
    void frame(const Frame& f) override {
        for (PanelInput& in : at[f.update]) pipeline->inputs().push(in);
    }
};

PanelInput replied(int x, int y) {
    PanelInput in;
    in.x = x, in.y = y;
    in.origin = "browser";
    in.reply = std::make_shared<InputReply>();
    return in;
}

TEST(Pipeline, AClickComesBackWithWhatItHit) {
    Played run("duration 1\n");
    Pusher pusher;
    pusher.pipeline = &run.pipeline;
    run.pipeline.addSink(pusher);
    // The fixture's first area (a handler: window 300 and the SBY events),
    // its gear button (an event area), a point on no gauge, and a click
    // withdrawn before the pipeline takes it.
    const PanelInput handler = replied(15, 25), gear = replied(35, 45), nowhere = replied(390, 290),
                     withdrawn = replied(15, 25);
    pusher.at[3] = {handler, gear, nowhere};
    pusher.at[6] = {withdrawn};
    // The reply is pushed to whoever waits, once, after the frame of its
    // update: the recorder has that frame already. A withdrawn input calls
    // nobody.
    std::vector<std::pair<std::int64_t, size_t>> pushed;  // update, frames recorded then
    handler.reply->onDelivered([&](const ClickReply& c) { pushed.emplace_back(c.update, run.recorder.states.size()); });
    withdrawn.reply->onDelivered([&](const ClickReply&) { ADD_FAILURE() << "a withdrawn input's reply was pushed"; });
    ASSERT_TRUE(withdrawn.reply->withdraw());
    EXPECT_FALSE(handler.reply->wait(std::chrono::milliseconds(0)));  // not before its update
    ASSERT_EQ(run.pipeline.run(), Pipeline::Outcome::Finished);

    EXPECT_EQ(pushed, (std::vector<std::pair<std::int64_t, size_t>>{{4, 5}}));
    const auto h = handler.reply->wait(std::chrono::milliseconds(0));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->update, 4);
    EXPECT_DOUBLE_EQ(h->time, 4.0 / kUpdatesPerSecond);
    EXPECT_EQ(h->x, 15);
    EXPECT_EQ(h->gauge, 0);
    EXPECT_EQ(h->module, "elements");
    EXPECT_EQ(h->name, "fixture elements");
    EXPECT_GE(h->area, 0);
    EXPECT_TRUE(h->handled);
    EXPECT_EQ(h->windowsToggled, std::vector<u32>{300});
    // Every event the gauge sent in that update: the handler's and the gear's.
    ASSERT_GE(h->sent.size(), 3u);
    EXPECT_EQ(h->sent[2].id, EVT_GEAR_BUTTON);

    const auto g = gear.reply->wait(std::chrono::milliseconds(0));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->gauge, 0);
    EXPECT_NE(g->area, h->area);
    EXPECT_FALSE(g->handled);
    EXPECT_EQ(g->event, EVT_GEAR_BUTTON);
    EXPECT_STREQ(g->eventName, "EVT_GEAR_BUTTON");

    const auto n = nowhere.reply->wait(std::chrono::milliseconds(0));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->update, 4);
    EXPECT_EQ(n->gauge, -1);
    EXPECT_EQ(n->x, 390);
    // clickJson writes the reply: a click on no gauge says no more than that.
    EXPECT_EQ(clickJson(*n),
              Json({{"update", 4}, {"time", 4.0 / kUpdatesPerSecond}, {"x", 390}, {"y", 290}, {"gauge", nullptr}}));
    const Json hj = clickJson(*h);
    EXPECT_EQ(hj["gauge"], Json({{"index", 0}, {"module", "elements"}, {"name", "fixture elements"}}));
    EXPECT_EQ(hj["windowsToggled"], Json({300}));
    EXPECT_EQ(hj["sent"][2]["name"], "EVT_GEAR_BUTTON");
    EXPECT_EQ(hj["result"], h->result);
    EXPECT_EQ(clickJson(*g)["event"], Json({{"id", EVT_GEAR_BUTTON}, {"name", "EVT_GEAR_BUTTON"}}));
    EXPECT_EQ(clickJson(*g)["result"], nullptr);

    // The withdrawn click never reached the panel: window 300 stays shown.
    EXPECT_FALSE(withdrawn.reply->wait(std::chrono::milliseconds(0)));
    EXPECT_TRUE(run.panel.windowVisible(300));
    EXPECT_EQ(Json::parse(run.recorder.states[7])["gauges"][0]["show"]["clicks"].size(), 0u);
}

TEST(Pipeline, AClickOnAKnobNamesItsEventAndHelp) {
    Aircraft aircraft;
    Panel panel(loadPanel(tempFile("altimeter.ini", "[panel]\nsize = 400, 400\nmodules = " JETPANEL_MODULE_DIR
                                                    "\n[gauge]\nmodule = vemo.altimeter\nname = vemo Altimeter\n"
                                                    "position = 10, 10\n")),
                aircraft);
    // The knob's right half, as the gauge's mouse list places it.
    const MouseArea* knob = nullptr;
    for (const MouseArea& a : panel.gauge(0).mouseAreas())
        if (!a.isParent() && a.rect->event == EVT_BARO_INC) knob = &a;
    ASSERT_TRUE(knob);
    const PanelBox box = panel.gaugeBox(0);
    const double z = panel.zoom(0);
    PanelInput in =
        replied(int(box.x + (knob->x + knob->width / 2) * z), int(box.y + (knob->y + knob->height / 2) * z));
    ScenarioSource source(scenario("duration 0.1\n"));
    Pipeline pipeline(source, aircraft, panel);
    pipeline.inputs().push(in);
    const double baro = aircraft.variables().number(TOK_BARO_SETTING);
    pipeline.run();
    const auto r = in.reply->wait(std::chrono::milliseconds(0));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->update, 0);
    EXPECT_EQ(r->module, "vemo.altimeter");
    EXPECT_EQ(r->name, "vemo Altimeter");
    EXPECT_EQ(r->event, EVT_BARO_INC);
    EXPECT_STREQ(r->eventName, "EVT_BARO_INC");
    EXPECT_EQ(r->help, 0xA102u);
    EXPECT_STREQ(r->helpText, helpText(0xA102));
    ASSERT_FALSE(r->sent.empty());
    EXPECT_EQ(r->sent[0].id, EVT_BARO_INC);
    EXPECT_NE(aircraft.variables().number(TOK_BARO_SETTING), baro);
}

// ---- pacing, pause and hold in the one loop ----

// Wall-clock time that moves only when the pipeline sleeps: to the time it
// waits for, or, waiting with no deadline (paused), by a twentieth of a
// second, as if something woke it then. At each sleep the test's script may
// act (pause, resume, stop, wake) as another thread would.
class FakeClock : public Clock {
public:
    double now() override { return now_; }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable&, std::optional<double> t) override {
        ++sleeps;
        now_ = t ? std::max(now_, *t) : now_ + 0.05;
        lock.unlock();
        if (onSleep) onSleep(now_);
        lock.lock();
    }
    void advance(double seconds) { now_ += seconds; }
    std::function<void(double)> onSleep;
    int sleeps = 0;

private:
    double now_ = 1000;
};

// A bounded source that counts its feeds.
struct Counting : Source {
    int feeds = 0;
    double lastFed = -1;
    double length = 1.0;
    void feed(double time, Aircraft&, std::vector<PanelInput>&) override {
        ++feeds;
        lastFed = time;
    }
    std::optional<double> duration() const override { return length; }
};

// Each frame's update, simulated time and wall-clock time.
struct Timed : Sink {
    Clock* clock = nullptr;
    std::function<void(const Frame&)> onFrame;
    struct Seen {
        std::int64_t update;
        double time, wall;
    };
    std::vector<Seen> seen;
    int idles = 0;
    std::optional<double> end = 0.0;
    void begin(const Panel&, std::optional<double> e) override { end = e; }
    void frame(const Frame& f) override {
        seen.push_back({f.update, f.time, clock->now()});
        if (onFrame) onFrame(f);
    }
    void idle() override { ++idles; }
};

TEST(Pipeline, PacedRunPausesWithoutCatchingUpAndHoldsAfterTheEnd) {
    Counting source;  // 1 s: updates 0 to 18
    Aircraft aircraft;
    Panel panel(loadPanel(windowPanel()), aircraft);
    Pipeline pipeline(source, aircraft, panel);
    FakeClock clock;
    pipeline.setClock(clock);
    pipeline.setPaced(true);
    pipeline.setHoldAfterEnd(true);
    Timed timed;
    timed.clock = &clock;
    pipeline.addSink(timed);
    const double start = clock.now();
    // Paused after update 9 (wall 0.5 s) for 2 s of wall-clock time; a click
    // pushed after the end still goes through; stopped at 4 s.
    double resumedAt = 0;
    int wakes = 0;
    timed.onFrame = [&](const Frame& f) {
        if (f.update == 9) pipeline.setPaused(true);
        if (f.update == 30) pipeline.inputs().push(PanelInput{PanelInput::Kind::Click, "", 15, 25});
    };
    clock.onSleep = [&](double now) {
        // A browser asks for something now and then while paused.
        if (pipeline.paused() && wakes < 3) {
            ++wakes;
            pipeline.wake();
        }
        if (pipeline.paused() && now - start >= 2.5 && !resumedAt) {
            resumedAt = now;
            pipeline.setPaused(false);
        }
        if (now - start >= 4.0) pipeline.requestStop();
    };
    EXPECT_FALSE(panel.windowVisible(300));
    ASSERT_EQ(pipeline.run(), Pipeline::Outcome::Stopped);
    EXPECT_FALSE(timed.end);  // held: the run goes on until stopped
    ASSERT_GT(resumedAt, 0);
    const double paused = resumedAt - (start + 0.5);
    ASSERT_GT(timed.seen.size(), 30u);
    for (size_t i = 0; i < timed.seen.size(); ++i) {
        const auto& s = timed.seen[i];
        SCOPED_TRACE(s.update);
        EXPECT_EQ(s.update, std::int64_t(i));
        EXPECT_DOUBLE_EQ(s.time, double(i) / kUpdatesPerSecond);
        // Each update at its own time: before the pause at once, after it
        // later by exactly the pause; the paused time is not made up.
        EXPECT_NEAR(s.wall - start, s.time + (s.update <= 9 ? 0 : paused), 1e-9);
    }
    // Nothing was made while paused; the waiting run let the sinks idle once
    // for each wake, and only then: it does not poll.
    EXPECT_EQ(wakes, 3);
    EXPECT_EQ(timed.idles, 3);
    EXPECT_LT(clock.sleeps, 2.0 / 0.05 + 80);
    // The source is fed to its end, then the panel holds: updates go on.
    EXPECT_EQ(source.feeds, 19);
    EXPECT_DOUBLE_EQ(source.lastFed, 1.0);
    EXPECT_TRUE(pipeline.ended());
    EXPECT_GT(timed.seen.back().time, 1.3);
    EXPECT_TRUE(panel.windowVisible(300));  // the click after the end was delivered
}

TEST(Pipeline, APacedRunThatFallsBehindSlips) {
    Counting source;
    source.length = 0.5;
    Aircraft aircraft;
    Panel panel(loadPanel(windowPanel()), aircraft);
    Pipeline pipeline(source, aircraft, panel);
    FakeClock clock;
    pipeline.setClock(clock);
    pipeline.setPaced(true);
    Timed timed;
    timed.clock = &clock;
    // Update 3 takes a whole second of wall-clock time.
    struct Slow : Sink {
        FakeClock* clock;
        void frame(const Frame& f) override {
            if (f.update == 3) clock->advance(1.0);
        }
    } slow;
    slow.clock = &clock;
    pipeline.addSink(timed);
    pipeline.addSink(slow);
    const double start = clock.now();
    ASSERT_EQ(pipeline.run(), Pipeline::Outcome::Finished);
    ASSERT_EQ(timed.seen.size(), 10u);
    ASSERT_TRUE(timed.end);
    EXPECT_DOUBLE_EQ(*timed.end, 0.5);
    // Update 4 comes at once after the slow one, then the pace goes on from
    // there: no burst of updates to make up the lost second.
    EXPECT_NEAR(timed.seen[4].wall - start, 3.0 / kUpdatesPerSecond + 1.0, 1e-9);
    for (size_t i = 5; i < timed.seen.size(); ++i)
        EXPECT_NEAR(timed.seen[i].wall - timed.seen[i - 1].wall, 1.0 / kUpdatesPerSecond, 1e-9) << i;
}

TEST(Pipeline, AnUnpacedRunNeverWaits) {
    Counting source;
    Aircraft aircraft;
    Panel panel(loadPanel(windowPanel()), aircraft);
    Pipeline pipeline(source, aircraft, panel);
    FakeClock clock;
    pipeline.setClock(clock);
    Timed timed;
    timed.clock = &clock;
    pipeline.addSink(timed);
    ASSERT_EQ(pipeline.run(), Pipeline::Outcome::Finished);
    EXPECT_EQ(timed.seen.size(), 19u);
    EXPECT_EQ(clock.sleeps, 0);
    EXPECT_EQ(timed.idles, 0);
}

// Pause and resume from another thread, on the real clock, as the live
// server does: each resume goes on at once (a resume read as lag would
// hold the panel still for as long as the pause lasted), a paused run
// sleeps until something wakes it, and a wake from another thread is
// answered at once.
TEST(Pipeline, PausesFromAnotherThreadResumeAtOnceAndWaitWithoutPolling) {
    using Steady = std::chrono::steady_clock;
    Counting source;
    source.length = 600;
    Aircraft aircraft;
    Panel panel(loadPanel(windowPanel()), aircraft);
    Pipeline pipeline(source, aircraft, panel);
    pipeline.setPaced(true);
    struct Watch : Sink {
        std::mutex mutex;
        std::condition_variable seen;
        std::vector<Steady::time_point> frames;
        std::atomic<int> idles{0};
        void frame(const Frame&) override {
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back(Steady::now());
            seen.notify_all();
        }
        void idle() override {
            ++idles;
            seen.notify_all();
        }
        // Waits until there are n frames; false after 5 s.
        bool await(size_t n) {
            std::unique_lock<std::mutex> lock(mutex);
            return seen.wait_for(lock, std::chrono::seconds(5), [&] { return frames.size() >= n; });
        }
    } watch;
    pipeline.addSink(watch);
    std::thread run([&] { pipeline.run(); });
    ASSERT_TRUE(watch.await(3));
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        pipeline.setPaused(true);
        size_t before;
        {
            std::lock_guard<std::mutex> lock(watch.mutex);
            before = watch.frames.size();
        }
        const int idlesBefore = watch.idles.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Nobody asked for anything: the paused run slept.
        EXPECT_EQ(watch.idles.load(), idlesBefore);
        pipeline.wake();
        const auto woke = Steady::now();
        while (watch.idles.load() == idlesBefore && Steady::now() - woke < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(watch.idles.load(), idlesBefore + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        {
            std::lock_guard<std::mutex> lock(watch.mutex);
            EXPECT_LE(watch.frames.size(), before + 1);  // at most the update under way
            before = watch.frames.size();
        }
        const auto resumed = Steady::now();
        pipeline.setPaused(false);
        ASSERT_TRUE(watch.await(before + 3));
        std::lock_guard<std::mutex> lock(watch.mutex);
        // Three updates at the pace: about 3/18 s, far less than the 0.4 s
        // pause that a resume read as lag would add.
        EXPECT_LT(watch.frames[before + 2] - resumed, std::chrono::milliseconds(330));
    }
    pipeline.requestStop();
    run.join();
}

}  // namespace
