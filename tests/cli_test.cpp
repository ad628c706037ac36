// The panelhost program: info and probe print JSON on standard output;
// faults give one line on standard error and a non-zero exit.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support.h"

using nlohmann::json;
using testing_support::fixturePath;
using testing_support::jsonLines;
using testing_support::modulePath;

namespace {

// Inside the namespace, so that it hides the host's namespace of that name.
using testing_support::panelhost;

TEST(Cli, InfoDescribesTheGauge) {
    const auto r = panelhost("info " + modulePath("Vemo.OILP"));
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["gauge"], "vemo.oilp");
    EXPECT_EQ(j["width"], 90);
    EXPECT_EQ(j["background"], json({{"id", 0x1000}, {"width", 178}, {"height", 176}}));
    ASSERT_EQ(j["elements"].size(), 2u);
    const json& needle = j["elements"][1];
    EXPECT_EQ(needle["kind"], "needle");
    EXPECT_EQ(needle["bitmap"], 0x2000);
    EXPECT_EQ(needle["position"], json({89, 89}));
    EXPECT_EQ(needle["offset"], json({1, 6}));
    EXPECT_EQ(needle["flags"], 3);
    EXPECT_EQ(needle["failures"], json({{1, 2}}));
    EXPECT_EQ(needle["tokens"], json({148}));
    EXPECT_EQ(needle["parent"], 0);
    EXPECT_EQ(needle["calibration"][1], json({{"point", {75, 14}}, {"value", 40.0}}));
    EXPECT_EQ(needle["maxDegrees"], 3);
    ASSERT_EQ(j["mouse"].size(), 1u);
    EXPECT_EQ(j["mouse"][0]["box"], json({0, 0, 178, 176}));
    EXPECT_EQ(j["mouse"][0]["help"], 0xA10D);
    EXPECT_EQ(j["mouse"][0]["handler"], false);
}

TEST(Cli, ProbeRunsTheScript) {
    const auto r = panelhost("probe " + modulePath("Vemo.OILP"),
                             "install 7   # the resource handle\n"
                             "initialize\n"
                             "set TOK_OIL_PRESSURE 12000\n"
                             "update\n"
                             "show\n"
                             "\n"
                             "set 148 nan\n"
                             "update 2\n"
                             "click 10 10\n"
                             "show\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto shows = jsonLines(r.out);
    ASSERT_EQ(shows.size(), 2u);
    const json& first = shows[0];
    EXPECT_EQ(first["elements"][0]["kind"], "static");
    EXPECT_EQ(first["elements"][1]["value"], 40.0);
    EXPECT_EQ(first["events"], json::array());
    EXPECT_EQ(first["windows"], json::array());
    EXPECT_EQ(first["calls"][0], json({{"service", "installElements"}, {"args", {0, 7}}}));
    EXPECT_EQ(first["calls"].size(), 5u);
    const json& second = shows[1];
    EXPECT_EQ(second["elements"][1]["value"], 0.0);
    // only what happened since the first show: two updates in a row, one entry
    EXPECT_EQ(second["calls"], json({{{"service", "updateElements"}, {"args", {0}}, {"count", 2}}}));
    EXPECT_EQ(second["clicks"][0]["help"], 0xA10D);
    EXPECT_TRUE(second["clicks"][0]["area"].is_null());
}

TEST(Cli, FaultsGiveOneClearLine) {
    const std::string oilp = modulePath("Vemo.OILP");
    const struct {
        std::string args, script, message;
    } cases[] = {
        {"probe " + oilp, "install\njump 3\n", oilp + ": script line 2: unknown command 'jump'"},
        {"probe " + oilp, "set TOK_NOPE 1\n", oilp + ": script line 1: unknown token 'TOK_NOPE'"},
        {"probe " + oilp, "set TOK_NAV_SOURCE 1.5\n", "script line 1: '1.5' is not a whole number"},
        {"probe " + oilp, "update 0\n", "script line 1: update count must be 1 to 1000000"},
        {"probe " + oilp, "click 3\n", "script line 1: click takes 2 arguments"},
        {"info " + fixturePath("broken_version"), "", "GaugeHeader version is 611, not 610"},
        {"info " + fixturePath("broken_mouse_unclosed"), "", "malformed mouse list"},
#if defined(__i386__)
        {"--x87 32 info " + oilp, "",
         "--x87 takes 24, 53 or 64 bits and optionally ,nearest ,down ,up or ,zero, not '32'"},
        {"info " + oilp + " --x87 53,sideways", "", "not '53,sideways'"},
#else
        // Only the 32-bit host has an x87 to set.
        {"--x87 53 info " + oilp, "", "--x87"},
#endif
    };
    for (const auto& c : cases) {
        const auto r = panelhost(c.args, c.script);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Whatever x87 setting the host process has (on Windows; the native host
// has no such option), the distance shows the tenths of the double
// product: 0.3 * 10 is 3, though an extended-precision x87 makes it
// 2.99999999999999989.
TEST(Cli, ReadoutsDoNotDependOnTheX87Setting) {
#if defined(__i386__)
    const std::vector<const char*> settings = {"",          "--x87 24 ",      "--x87 53 ",
                                               "--x87 64 ", "--x87 64,down ", "--x87 24,zero "};
#else
    const std::vector<const char*> settings = {""};
#endif
    for (const char* setting : settings) {
        const auto r = panelhost(std::string(setting) + "probe " + modulePath("Vemo.HSI"),
                                 "install\ninitialize\n"
                                 "set TOK_NAV_DISTANCE 0.3\nupdate\nshow\n"
                                 "set TOK_NAV_DISTANCE 999.9\nupdate\nshow\n"
                                 "set TOK_NAV_DISTANCE -999.9\nupdate\nshow\n");
        ASSERT_EQ(r.status, 0) << setting << r.err;
        const auto shows = jsonLines(r.out);
        ASSERT_EQ(shows.size(), 3u) << setting;
        const char* const texts[] = {"0003", "9999", "-9999"};
        for (size_t i = 0; i < 3; ++i) {
            const json& distance = shows[i]["elements"][7];
            ASSERT_EQ(distance["kind"], "string");
            EXPECT_EQ(distance["text"], texts[i]) << setting;
        }
    }
}

// The module must give the host its x87 setting back (the framework's
// entry<> does); one that does not fails the run.
TEST(Cli, AModuleMustLeaveTheX87AsItFoundIt) {
#if !defined(__i386__)
    GTEST_SKIP() << "the native host sets no x87 control word";
#endif
    const std::string script = "install\nclick 5 5\nshow\n";  // the handler leaks
    const auto r = panelhost("probe " + fixturePath("broken_x87_leak"), script);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "panelhost: the module left the x87 control word at 0x037F, not 0x027F\n");
    EXPECT_EQ(panelhost("--x87 64 probe " + fixturePath("broken_x87_leak"), script).status, 0);
}

// A path that begins with '/' is a path, not a Windows-style option (under
// Wine, a Unix path reaches the module file through drive Z:).
TEST(Cli, PathsBeginningWithSlashArePaths) {
    std::string path = modulePath("Vemo.OILP");
    if (path.rfind("Z:", 0) == 0) path.erase(0, 2);
    ASSERT_EQ(path.front(), '/');
    for (const std::string command : {"info ", "probe ", "summary "}) {
        const auto r = panelhost(command + path, "install\nupdate\nshow\n");  // probe's script
        EXPECT_EQ(r.status, 0) << command << r.err;
        EXPECT_NE(r.out.find("\"needle\""), std::string::npos) << command << r.out;
    }
}

// Where panelhost has no renderer (the Windows build), render says so in one
// line and writes nothing.
TEST(Cli, RenderIsRefusedWithoutARenderer) {
    if (PANELHOST_RENDER) GTEST_SKIP() << "this panelhost renders: render_test.cpp";
    const std::string out = testing_support::tempPath("not_rendered.png");
    const auto r = panelhost("render " + modulePath("Vemo.OILP") + " -o " + out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "panelhost: render is not available in this build\n");
    EXPECT_FALSE(std::ifstream(out).good()) << out;
}

}  // namespace
