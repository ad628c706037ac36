// The cockpit's memory: what the pilot tuned and switched survives a
// restart; --fresh starts clean; a damaged state file is reported and set
// aside, never fatal; the file's default place follows XDG_STATE_HOME.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "framework/catalogue.h"
#include "host/aircraft/aircraft.h"
#include "host/memory/cockpit_memory.h"
#include "host/panel/panel.h"
#include "host/pipeline/pipeline.h"
#include "host/sources/free_play.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using testing_support::sourcePath;
using testing_support::tempPath;

namespace {

// The pilot's clicks at their updates, and failures from the instructor.
struct Pilot : Source {
    std::multimap<std::int64_t, std::pair<std::uint32_t, std::uint32_t>> events;  // update -> event, value
    std::map<std::int64_t, std::uint32_t> failures;
    double end = 1;
    void feed(double time, Aircraft& aircraft, std::vector<PanelInput>&) override {
        const std::int64_t n = updateAt(time);
        for (auto [e, last] = events.equal_range(n); e != last; ++e) aircraft.send(e->second.first, e->second.second);
        if (failures.count(n)) aircraft.variables().setFailed(failures[n], true);
    }
    std::optional<double> duration() const override { return end; }
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Flight {
    std::vector<std::string> log;
    Aircraft aircraft;
    // A live cockpit's run of pilot, through the demonstration panel, with
    // its memory in file.
    void fly(Source& pilot, const MemoryOptions& options, double end = -1) {
        CockpitMemory memory(pilot, options, [&](const std::string& l) { log.push_back(l); });
        Panel panel(loadPanel(sourcePath("panels/jetpanel.ini")), aircraft, JETPANEL_MODULE_DIR, {}, true);
        Pipeline pipeline(memory, aircraft, panel);
        pipeline.addSink(memory);
        ASSERT_EQ(pipeline.run(end >= 0 ? std::optional<double>(end) : pilot.duration()), Pipeline::Outcome::Finished);
    }
    bool logged(const std::string& text) const {
        for (const std::string& l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::string logText() const {
        std::string s;
        for (const std::string& l : log) s += l + "\n";
        return s;
    }
};

constexpr std::uint32_t kRemembered[] = {TOK_COM_FREQUENCY, TOK_NAV1_FREQUENCY, TOK_TRANSPONDER_CODE,
                                         TOK_NAV_SOURCE,    TOK_HEADING_BUG,    TOK_NAV1_COURSE,
                                         TOK_BARO_SETTING,  TOK_TRIM_POSITION,  TOK_GEAR_NOSE_POSITION};

TEST(CockpitState, WhatThePilotSetSurvivesARestartAndFreshStartsClean) {
    const std::string file = tempPath("remembers/state/cockpit.json");
    std::filesystem::remove_all(tempPath("remembers"));

    Pilot first;
    first.end = 8;  // the gear down and at rest
    first.events = {{3, {EVT_COM_WHOLE_INC, 0}},  {4, {EVT_NAV1_FRACTION_INC, 0}}, {5, {EVT_XPDR_SET, 0x7700}},
                    {6, {EVT_VOR_TAC_BUTTON, 0}}, {7, {EVT_HEADING_BUG_INC, 0}},   {8, {EVT_COURSE1_INC, 0}},
                    {9, {EVT_BARO_INC, 0}},       {10, {EVT_TRIM_SET, 1234}},      {11, {EVT_GEAR_BUTTON, 0}}};
    first.failures[12] = 1;
    Flight a;
    a.fly(first, {file, false});
    ASSERT_TRUE(a.logged("none saved yet")) << a.logText();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(a.aircraft.variables().number(TOK_GEAR_NOSE_POSITION), 16383);
    // Folders the file needs are made private; no temporary file is left,
    // only the file and its lock.
    struct stat st {};
    ASSERT_EQ(::stat(tempPath("remembers/state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(tempPath("remembers/state")))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"cockpit.json", "cockpit.json.lock"}));

    Pilot quiet;
    Flight b;
    b.fly(quiet, {file, false});
    EXPECT_TRUE(
        b.logged("state: restored the cockpit from " + file + ": the settings, the battery on, failed: electrical"))
        << b.logText();
    for (std::uint32_t token : kRemembered)
        EXPECT_EQ(b.aircraft.variables().number(token), a.aircraft.variables().number(token)) << tokenName(token);
    EXPECT_NE(a.aircraft.variables().number(TOK_COM_FREQUENCY), 0);
    EXPECT_TRUE(b.aircraft.variables().failed(1));
    EXPECT_FALSE(b.aircraft.variables().failed(3));

    Flight c;
    c.fly(quiet, {file, true});
    EXPECT_TRUE(c.logged("starting fresh")) << c.logText();
    EXPECT_EQ(c.aircraft.variables().number(TOK_COM_FREQUENCY), 0);
    EXPECT_FALSE(c.aircraft.variables().failed(1));
    // The clean cockpit is what is remembered now.
    std::vector<std::string> ignored;
    const CockpitState saved = parseState(slurp(file), ignored);
    EXPECT_EQ(saved, captureState(c.aircraft));
}

TEST(CockpitState, ADamagedFileIsReportedAndSetAsideAndTheCockpitStartsClean) {
    const std::string format = "\"format\": \"jetpanel cockpit state 1\"";
    struct Case {
        std::string text, reason;
    };
    const Case cases[] = {
        {"{\"format\": \"jetpanel cockpit", "not JSON: it ends at byte 28, inside a value)"},
        {"{\"format\": 1,, }", "not JSON: unexpected ',' at byte 13)"},
        {"", "not JSON: the file is empty)"},
        {"[1, 2]", "not a JSON object"},
        {"{\"format\": \"jetpanel cockpit state 9\"}", "its \"format\" is not"},
        {"{" + format + ", \"variables\": {\"TOK_COM_FREQUENCY\": 1.5}}", "TOK_COM_FREQUENCY is not a whole number"},
        {"{" + format + ", \"variables\": {\"TOK_COM_FREQUENCY\": 8589934592}}", "not a whole number of 32 bits"},
        {"{" + format + ", \"variables\": {\"TOK_BARO_SETTING\": \"high\"}}", "TOK_BARO_SETTING is not a number"},
        {"{" + format + ", \"variables\": [1]}", "\"variables\" is not an object"},
        {"{" + format + ", \"failed\": [3]}", "not a system's name"},
        {"{" + format + ", \"failed\": \"static\"}", "\"failed\" is not a list"},
        {std::string(100000, ' '), "larger than"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.reason);
        const std::string file = tempPath("damaged.json");
        std::filesystem::remove(file + ".damaged");
        std::ofstream(file, std::ios::binary) << k.text;
        Pilot pilot;
        pilot.events = {{2, {EVT_COM_WHOLE_INC, 0}}};
        Flight r;
        r.fly(pilot, {file, false});
        EXPECT_TRUE(r.logged(file + " is damaged (")) << r.logText();
        EXPECT_TRUE(r.logged(k.reason)) << r.logText();
        EXPECT_TRUE(r.logged("set aside as " + file + ".damaged, starting clean")) << r.logText();
        EXPECT_EQ(slurp(file + ".damaged"), k.text);
        // Started clean, and the new state replaced the damaged one.
        std::vector<std::string> ignored;
        EXPECT_EQ(parseState(slurp(file), ignored), captureState(r.aircraft));
    }
}

TEST(CockpitState, NamesOfAnotherVersionAreLeftOutAndAFileThatCannotBeWrittenIsNotFatal) {
    const std::string file = tempPath("other-version.json");
    std::ofstream(file)
        << "{\"format\": \"jetpanel cockpit state 1\", \"variables\": {\"TOK_COM_FREQUENCY\": 8704, "
           "\"TOK_WARP_DRIVE\": 9, \"TOK_\\u001b[2J\": 1}, \"failed\": [\"electrical\", \"teleporter\"]}";
    Pilot pilot;
    Flight r;
    r.fly(pilot, {file, false});
    // A name with an escape character is quoted, its byte as \xHH.
    EXPECT_TRUE(r.logged("not known here, left out: TOK_WARP_DRIVE, 'TOK_\\x1B[2J', teleporter")) << r.logText();
    EXPECT_EQ(r.aircraft.variables().number(TOK_COM_FREQUENCY), 0x2200);
    EXPECT_TRUE(r.aircraft.variables().failed(1));

    // A file in the way of the state's folder: it cannot be read, so
    // nothing is kept; a folder that cannot be made: each save fails,
    // reported once. The runs go on.
    std::ofstream(tempPath("in-the-way")) << "a file";
    Pilot busy;
    busy.end = 3;
    for (std::int64_t n = 1; n < 50; n += 2) busy.events.insert({n, {EVT_COM_WHOLE_INC, 0}});
    Flight blocked;
    blocked.fly(busy, {tempPath("in-the-way/cockpit.json"), false});
    EXPECT_TRUE(blocked.logged("Not a directory; the cockpit's state is not kept")) << blocked.logText();
    EXPECT_EQ(slurp(tempPath("in-the-way")), "a file");
    Flight w;
    w.fly(busy, {"/proc/jetpanel-no-such-folder/cockpit.json", false});
    int reports = 0;
    for (const std::string& l : w.log) reports += l.find("cannot save the cockpit's state") != std::string::npos;
    EXPECT_EQ(reports, 1) << w.logText();
}

// The file itself: a second cockpit on it keeps its state in memory only;
// a damaged file is set aside under a name no earlier copy has; a link is
// never followed.
TEST(CockpitState, TheFileIsKeptByOneCockpitAndNeverThroughALink) {
    const std::string file = tempPath("shared/cockpit.json");
    std::filesystem::remove_all(tempPath("shared"));
    std::filesystem::create_directories(tempPath("shared"));
    {
        Pilot quiet;
        Flight first;
        first.fly(quiet, {file, false});
    }
    const std::string saved = slurp(file);
    ASSERT_FALSE(saved.empty());
    {
        // While the first runs (its lock held), a second tunes and saves nothing.
        Pilot tuner;
        tuner.events = {{2, {EVT_COM_WHOLE_INC, 0}}};
        std::vector<std::string> log;
        CockpitMemory holder(tuner, {file, false}, [&](const std::string& l) { log.push_back(l); });
        Flight second;
        second.fly(tuner, {file, false});
        EXPECT_TRUE(second.logged(file + " is in use by another panelhost")) << second.logText();
        EXPECT_TRUE(second.logged("keeps its state in memory only")) << second.logText();
        EXPECT_TRUE(second.logged("restored the cockpit from " + file)) << second.logText();
        EXPECT_EQ(slurp(file), saved);
    }

    // Two damaged files one after the other: both copies are kept.
    for (const char* text : {"first damage", "second damage"}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        Pilot quiet;
        Flight r;
        r.fly(quiet, {file, false});
    }
    EXPECT_EQ(slurp(file + ".damaged"), "first damage");
    EXPECT_EQ(slurp(file + ".damaged.2"), "second damage");

    // Links: one that dangles, one to a file; neither is followed, and
    // nothing is made or replaced.
    const std::string target = tempPath("shared/target.json"), dangling = tempPath("shared/dangling.json"),
                      link = tempPath("shared/link.json");
    std::ofstream(target) << "someone else's";
    std::filesystem::create_symlink(tempPath("shared/missing.json"), dangling);
    std::filesystem::create_symlink(target, link);
    for (const std::string& l : {dangling, link}) {
        Pilot tuner;
        tuner.events = {{2, {EVT_COM_WHOLE_INC, 0}}};
        Flight r;
        r.fly(tuner, {l, false});
        EXPECT_TRUE(r.logged(l + " is a symbolic link; the state is never kept through one")) << r.logText();
    }
    EXPECT_FALSE(std::filesystem::exists(tempPath("shared/missing.json")));
    EXPECT_EQ(slurp(target), "someone else's");
}

// Free play and the battery: a pilot who switches it on, and an instructor
// who fails a system.
struct Switching : FreePlaySource {
    std::int64_t batteryOnAt = -1, failStaticAt = -1;
    void feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) override {
        FreePlaySource::feed(time, aircraft, inputs);
        if (updateAt(time) == batteryOnAt) aircraft.setBattery(true);
        if (updateAt(time) == failStaticAt) aircraft.variables().setFailed(3, true);
    }
};

TEST(CockpitState, FreePlayStartsWithTheBatteryOffAndTheSwitchIsRemembered) {
    const std::string file = tempPath("battery.json");
    std::filesystem::remove(file);
    const MemoryOptions options{file, false, "free play"};
    FreePlaySource cold;
    Flight first;
    first.fly(cold, options, 1);
    EXPECT_FALSE(first.aircraft.battery()) << "cold and dark: the battery is off";
    EXPECT_TRUE(first.aircraft.variables().dark(1)) << "so the DC bus is off";
    EXPECT_FALSE(first.aircraft.variables().failed(1)) << "which is no failure";

    Switching switching;
    switching.batteryOnAt = 3;
    Flight second;
    second.fly(switching, options, 1);
    EXPECT_TRUE(second.aircraft.battery());
    EXPECT_FALSE(second.aircraft.variables().dark(1));

    Flight third;  // restarted: the battery is on as it was left
    third.fly(cold, options, 1);
    EXPECT_TRUE(third.aircraft.battery());
    EXPECT_TRUE(third.logged("state: restored the free play cockpit from " + file +
                             ": the settings, the battery on, failed: none"))
        << third.logText();

    Flight failed;  // --fail electrical: a failure, whatever the battery
    failed.aircraft.variables().setFailed(1, true);
    failed.fly(cold, options, 1);
    EXPECT_TRUE(failed.aircraft.battery());
    EXPECT_TRUE(failed.aircraft.variables().failed(1));
}

// Each mode its own cockpit: free play's battery off and its instructor's
// failure stay in free play; a FlightGear flight keeps its own radios; the
// single file of earlier versions gives its settings only.
TEST(CockpitState, EachModeKeepsItsOwnCockpit) {
    const std::string home = tempPath("modes");
    std::filesystem::remove_all(home);
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const std::string savedXdg = xdg ? xdg : "";
    ::setenv("XDG_STATE_HOME", home.c_str(), 1);
    const MemoryOptions freePlay{"", false, "free play"}, flightgear{"", false, "flightgear"};

    // The older single file: free play's cold and dark, saved as a failure.
    std::filesystem::create_directories(home + "/jetpanel");
    std::ofstream(home + "/jetpanel/cockpit.json")
        << "{\"format\": \"jetpanel cockpit state 1\", \"variables\": {\"TOK_COM_FREQUENCY\": 8704}, "
           "\"failed\": [\"electrical\"]}";
    Pilot quiet;
    Flight fg;
    fg.fly(quiet, flightgear);
    EXPECT_EQ(fg.aircraft.variables().number(TOK_COM_FREQUENCY), 0x2200) << "its settings";
    EXPECT_FALSE(fg.aircraft.variables().dark(1)) << "not its failures";
    EXPECT_TRUE(fg.logged("state: restored the flightgear cockpit from " + home +
                          "/jetpanel/cockpit.json: the settings only (its battery and failures, of no mode, are left "
                          "out); from now on it is kept in " +
                          home + "/jetpanel/cockpit-flightgear.json"))
        << fg.logText();

    // Free play: cold and dark, and the instructor fails the static source.
    Switching instructor;
    instructor.failStaticAt = 2;
    Flight play;
    play.fly(instructor, freePlay, 1);
    EXPECT_TRUE(play.aircraft.variables().dark(1));
    EXPECT_TRUE(play.aircraft.variables().failed(3));

    // FlightGear again: its own cockpit, battery on, nothing failed.
    Flight fg2;
    fg2.fly(quiet, flightgear);
    EXPECT_TRUE(fg2.aircraft.battery());
    EXPECT_FALSE(fg2.aircraft.variables().anyDark()) << fg2.logText();
    EXPECT_EQ(fg2.aircraft.variables().number(TOK_COM_FREQUENCY), 0x2200);

    // Free play again: its battery off and its failure, as left.
    FreePlaySource cold;
    Flight play2;
    play2.fly(cold, freePlay, 1);
    EXPECT_FALSE(play2.aircraft.battery());
    EXPECT_TRUE(play2.aircraft.variables().failed(3));
    EXPECT_TRUE(play2.logged("restored the free play cockpit from " + home +
                             "/jetpanel/cockpit-free-play.json: the settings, the battery off, failed: static"))
        << play2.logText();

    // A file of another mode named with --state: its settings only.
    Flight named;
    named.fly(quiet, {home + "/jetpanel/cockpit-free-play.json", false, "flightgear"});
    EXPECT_TRUE(named.aircraft.battery());
    EXPECT_FALSE(named.aircraft.variables().failed(3));
    EXPECT_TRUE(named.logged("the settings only (its battery and failures, free play's, are left out)"))
        << named.logText();

    xdg ? ::setenv("XDG_STATE_HOME", savedXdg.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
}

TEST(CockpitState, TheDefaultFileFollowsXdgStateHome) {
    struct Case {
        const char *xdg, *home, *expected;
    };
    const Case cases[] = {
        {"/var/lib/me/state", "/home/me", "/var/lib/me/state/jetpanel/cockpit.json"},
        {"/var/lib/me/state/", "/home/me", "/var/lib/me/state/jetpanel/cockpit.json"},
        {nullptr, "/home/me", "/home/me/.local/state/jetpanel/cockpit.json"},
        {"", "/home/me", "/home/me/.local/state/jetpanel/cockpit.json"},
        {"relative/state", "/home/me", "/home/me/.local/state/jetpanel/cockpit.json"},
        {nullptr, nullptr, ""},
        {nullptr, "relhome", ""},
    };
    struct ModeCase {
        const char *mode, *expected;
    };
    const ModeCase modes[] = {
        {"free play", "/s/jetpanel/cockpit-free-play.json"},
        {"flightgear", "/s/jetpanel/cockpit-flightgear.json"},
        {"", "/s/jetpanel/cockpit.json"},
    };
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    const std::string savedXdg = xdg ? xdg : "", savedHome = home ? home : "";
    for (const Case& c : cases) {
        c.xdg ? ::setenv("XDG_STATE_HOME", c.xdg, 1) : ::unsetenv("XDG_STATE_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(defaultStateFile(), c.expected) << (c.xdg ? c.xdg : "(unset)");
        if (*c.expected) continue;
        // Without a place, the cockpit says why.
        Pilot quiet;
        Flight r;
        r.fly(quiet, {"", false});
        EXPECT_TRUE(
            r.logged(c.home ? "HOME ('relhome') is not an absolute path" : "neither XDG_STATE_HOME nor HOME is set"))
            << r.logText();
    }
    ::setenv("XDG_STATE_HOME", "/s", 1);
    for (const ModeCase& m : modes) EXPECT_EQ(defaultStateFile(m.mode), m.expected) << m.mode;
    xdg ? ::setenv("XDG_STATE_HOME", savedXdg.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    home ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
}

TEST(CockpitState, OnlyALiveCockpitTakesStateOptions) {
    auto r = testing_support::panelhost("run " + sourcePath("panels/jetpanel.ini") + " --skip-missing --scenario " +
                                        sourcePath("panels/demo-flight.flight") + " --json --at 1 --state x.json");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--state and --fresh are for a live cockpit"), std::string::npos) << r.err;
    // An empty name is no file, not the default one.
    r = testing_support::panelhost("run " + sourcePath("panels/jetpanel.ini") +
                                   " --skip-missing --serve 127.0.0.1:0 "
                                   "--state ''");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--state: the file name is empty"), std::string::npos) << r.err;
}

}  // namespace
