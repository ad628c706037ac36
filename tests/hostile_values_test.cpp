// Every module's own code under hostile values (tests/hostile_values.h): no
// violation, no sanitizer report, every update, click and selection
// returns. The modules are every one the build declares, so a new gauge is
// covered without naming it here.
#include <gtest/gtest.h>

#include <cctype>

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
    panelhost::Host host(testing_support::modulePath(GetParam()));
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

TEST(HostileValues, EveryModuleIsFound) { EXPECT_GE(builtModules().size(), 6u); }

}  // namespace

namespace {

// A host that has not installed the elements shows no text, even when the
// module's record still points at the buffer of an earlier host, long
// freed (found by fuzz_probe_script).
TEST(HostLifetime, TextBeforeInstallIsEmpty) {
    const std::string module = testing_support::fixturePath("elements");
    {
        panelhost::Host first(module);
        first.install();
        first.update();
    }
    panelhost::Host second(module);
    for (size_t i = 0; i < second.nodes().size(); ++i) EXPECT_EQ(second.text(i), "") << i;
}

}  // namespace
