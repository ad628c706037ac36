// A scenario's size is bounded (its file, its clicks with their repeats),
// and a long one's keyframes are found by halves, with the values a scan
// from the start gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/sources/source.h"
#include "tests/support.h"

using panelhost::HostError;
using testing_support::tempPath;

TEST(ScenarioLimits, FileAndInputsAreBounded) {
    // A file past 32 MiB (sparse: nothing to write) is refused before it is parsed.
    const std::string big = tempPath("limits/big.flight");
    std::filesystem::create_directories(std::filesystem::path(big).parent_path());
    std::ofstream(big) << "0 set TOK_AIRSPEED=1\n";
    std::filesystem::resize_file(big, (32u << 20) + 1);
    try {
        panelhost::loadScenario(big);
        ADD_FAILURE() << "a 32 MiB scenario was read";
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("larger than 33554432 bytes"), std::string::npos) << e.what();
    }
    // 100 lines of 1000 clicks are the most; the 101st line is one too many.
    std::string text;
    for (int i = 0; i < 101; ++i) text += "0 click 1 1 repeat 1000 every 0.001\n";
    std::istringstream in(text);
    try {
        panelhost::parseScenario(in, "many.flight");
        ADD_FAILURE() << "101000 clicks were taken";
    } catch (const HostError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "many.flight: line 101: the scenario's clicks and selections come to more than 100000, repeats "
                  "counted");
    }
    std::istringstream hundred(text.substr(0, text.size() / 101 * 100));
    EXPECT_EQ(panelhost::parseScenario(hundred, "hundred.flight").inputs.size(), 100000u);
}

TEST(ScenarioLimits, KeyframesAreFoundByHalves) {
    std::string text;
    for (int i = 0; i <= 1000; ++i)
        text += std::to_string(i) + " set TOK_AIRSPEED=" + std::to_string(i % 7 * 10) + "\n";
    std::istringstream in(text);
    const panelhost::Scenario s = panelhost::parseScenario(in, "long.flight");
    ASSERT_EQ(s.tracks.size(), 1u);
    const panelhost::Track& t = s.tracks[0];
    const struct {
        double time;
        std::optional<double> value;
    } cases[] = {
        {-1, std::nullopt}, {0, 0.0}, {0.5, 5.0}, {6.25, 45.0}, {7, 0.0}, {999.5, 55.0}, {1000, 60.0}, {5000, 60.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        const auto v = panelhost::ScenarioSource::valueAt(t, c.time);
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v) {
            EXPECT_NEAR(v->number, *c.value, 1e-9);
        }
    }
}
