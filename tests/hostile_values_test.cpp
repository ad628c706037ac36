// Every module's own code under hostile values (tests/hostile_values.h): no
// violation, no sanitizer report, every update, click and selection
// returns. The modules are every one the build declares, so a new gauge is
// covered without naming it here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/hostile_values.h"
#include "tests/support.h"

namespace {

std::vector<std::string> builtModules() {
    std::vector<std::string> out;
    for (const auto& m : testing_support::allModules()) out.push_back(m.name);
    return out;
}

class HostileValues : public ::testing::TestWithParam<std::string> {};

TEST_P(HostileValues, GaugeKeepsItsContract) {
    panelhost::LoadedGauge host(testing_support::modulePath(GetParam()));
    hostile::Exerciser gauge(host);
    gauge.run(0x5EED, 300);
    EXPECT_EQ(gauge.breach(), "");
}

INSTANTIATE_TEST_SUITE_P(EveryModule, HostileValues, ::testing::ValuesIn(builtModules()), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// The list the build wrote is the modules on disk: every gauge folder's
// declaration (jetpanel_add_module in gauges/), every file in the module
// folder, and a built file for each of them.
TEST(HostileValues, EveryModuleIsFound) {
    std::set<std::string> declared;
    for (const auto& e : std::filesystem::recursive_directory_iterator(testing_support::sourcePath("gauges"))) {
        if (e.path().filename() != "CMakeLists.txt") continue;
        std::ifstream in(e.path());
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("jetpanel_add_module(");
            if (at == std::string::npos || line.find_first_not_of(' ') != at) continue;
            const size_t name = at + std::strlen("jetpanel_add_module(");
            declared.insert(line.substr(name, line.find_first_of(" )", name) - name));
        }
    }
    const std::vector<std::string> listed = builtModules();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), declared);
    EXPECT_EQ(listed.size(), declared.size()) << "a module is listed twice";

    std::set<std::string> onDisk;
    for (const auto& e : std::filesystem::directory_iterator(JETPANEL_MODULE_DIR)) {
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (e.is_regular_file() && ext == JETPANEL_MODULE_EXT) onDisk.insert(e.path().stem().string());
    }
    EXPECT_EQ(onDisk, declared) << JETPANEL_MODULE_DIR;
    for (const std::string& m : declared)
        EXPECT_TRUE(std::filesystem::is_regular_file(testing_support::modulePath(m))) << m << " is not built";
}

}  // namespace

namespace {

// A host that has not installed the elements shows no text, even when the
// module's record still points at the buffer of an earlier host, long
// freed (found by fuzz_probe_script).
TEST(HostLifetime, TextBeforeInstallIsEmpty) {
    const std::string module = testing_support::fixturePath("elements");
    {
        panelhost::LoadedGauge first(module);
        first.install();
        first.update();
    }
    panelhost::LoadedGauge second(module);
    for (size_t i = 0; i < second.nodes().size(); ++i) EXPECT_EQ(second.text(i), "") << i;
}

}  // namespace
