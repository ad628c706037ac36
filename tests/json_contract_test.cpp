// The JSON of info, probe and run --json is read by other tools: it stays
// byte for byte what it was. tests/data/contract holds each module's info
// and a probe of it (install, update, a click in every area, a selection)
// and the demo flight's state at three moments, as the program printed
// them; the live server's /state.json is the same panelState text.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string contract(const std::string& name) { return testing_support::sourcePath("tests/data/contract/" + name); }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

TEST(JsonContract, InfoAndProbeOfEveryModuleAreAsRecorded) {
    size_t checked = 0;
    for (const auto& m : testing_support::allModules()) {
        SCOPED_TRACE(m.name);
        const std::string path = testing_support::modulePath(m.name);
        std::string info = slurp(contract(m.name + ".info.json"));
        ASSERT_FALSE(info.empty()) << "no recorded info for " << m.name;
        // The one field that is the command's own argument: the module's path.
        const std::string recorded = "\"module\": \"build/modules/" + m.name + ".so\"";
        const auto at = info.find(recorded);
        ASSERT_NE(at, std::string::npos);
        info.replace(at, recorded.size(), "\"module\": \"" + path + "\"");
        const auto i = testing_support::panelhost("info " + quoted(path));
        ASSERT_EQ(i.status, 0) << i.err;
        EXPECT_EQ(i.out, info);
        const auto p = testing_support::panelhost("probe " + quoted(path), slurp(contract(m.name + ".probe.in")));
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(p.out, slurp(contract(m.name + ".probe.json")));
        ++checked;
    }
    EXPECT_EQ(checked, testing_support::allModules().size());
}

TEST(JsonContract, RunJsonOfTheDemoFlightIsAsRecorded) {
    for (const char* at : {"0", "30", "163"}) {
        SCOPED_TRACE(at);
        const auto r = testing_support::panelhost("run " + quoted(testing_support::sourcePath("panels/jetpanel.ini")) +
                                                  " --modules " + quoted(JETPANEL_MODULE_DIR) + " --scenario " +
                                                  quoted(testing_support::sourcePath("panels/demo-flight.flight")) +
                                                  " --at " + at + " --json");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, slurp(contract(std::string("run-") + at + ".json")));
    }
}
