// The cockpit's memory: what the pilot tuned and switched survives a
// restart; --fresh starts clean; a damaged state file is reported and set
// aside, never fatal; the file's default place follows XDG_STATE_HOME.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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
    // Folders the file needs are made private; no temporary file is left.
    struct stat st {};
    ASSERT_EQ(::stat(tempPath("remembers/state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tempPath("remembers/state")), {}), 1);

    Pilot quiet;
    Flight b;
    b.fly(quiet, {file, false});
    EXPECT_TRUE(b.logged("restored from " + file)) << b.logText();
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
        {"{\"format\": \"jetpanel cockpit", "not JSON"},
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
    std::ofstream(file) << "{\"format\": \"jetpanel cockpit state 1\", \"variables\": {\"TOK_COM_FREQUENCY\": 8704, "
                           "\"TOK_WARP_DRIVE\": 9}, \"failed\": [\"electrical\", \"teleporter\"]}";
    Pilot pilot;
    Flight r;
    r.fly(pilot, {file, false});
    EXPECT_TRUE(r.logged("not known here, left out: TOK_WARP_DRIVE, teleporter")) << r.logText();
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

// Free play and the battery: an instructor who switches the bus on.
struct BatteryOn : FreePlaySource {
    void feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) override {
        FreePlaySource::feed(time, aircraft, inputs);
        if (updateAt(time) == 3) aircraft.variables().setFailed(1, false);
    }
};

TEST(CockpitState, FreePlayStartsWithTheBusOffAndTheBatteryIsRemembered) {
    const std::string file = tempPath("battery.json");
    std::filesystem::remove(file);
    FreePlaySource cold;
    Flight first;
    first.fly(cold, {file, false}, 1);
    EXPECT_TRUE(first.aircraft.variables().failed(1)) << "cold and dark: the DC bus is off";

    BatteryOn switching;
    Flight second;
    second.fly(switching, {file, false}, 1);
    EXPECT_FALSE(second.aircraft.variables().failed(1));

    Flight third;  // restarted: the battery is on as it was left
    third.fly(cold, {file, false}, 1);
    EXPECT_FALSE(third.aircraft.variables().failed(1));

    Flight failed;  // --fail electrical wins over the remembered battery
    failed.aircraft.variables().setFailed(1, true);
    failed.fly(cold, {file, false}, 1);
    EXPECT_TRUE(failed.aircraft.variables().failed(1));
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
    };
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    const std::string savedXdg = xdg ? xdg : "", savedHome = home ? home : "";
    for (const Case& c : cases) {
        c.xdg ? ::setenv("XDG_STATE_HOME", c.xdg, 1) : ::unsetenv("XDG_STATE_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(defaultStateFile(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    xdg ? ::setenv("XDG_STATE_HOME", savedXdg.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    home ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
}

TEST(CockpitState, OnlyALiveCockpitTakesStateOptions) {
    auto r = testing_support::panelhost("run " + sourcePath("panels/jetpanel.ini") + " --skip-missing --scenario " +
                                        sourcePath("panels/demo-flight.flight") + " --json --at 1 --state x.json");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--state and --fresh are for a live cockpit"), std::string::npos) << r.err;
}

}  // namespace
