// Loading module files: the two exports, the records, the bitmaps and the
// mouse list are checked, and a faulty file is refused with a message that
// names the file and the fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "host/core/loaded_gauge.h"
#include "tests/support.h"

using namespace panelhost;
using testing_support::fixturePath;
using testing_support::modulePath;

namespace {

// Returns the text of the HostError thrown by the constructor or, when install is set, by
// install(); an empty string means neither threw one. Other exception types are not caught and
// fail the test.
std::string loadError(const std::string& path, bool install = false) {
    try {
        LoadedGauge host(path);
        if (install) host.install();
    } catch (const HostError& e) {
        return e.what();
    }
    return "";
}

struct Refusal {
    const char* file;
    bool install;  // the fault shows when the gauge installs its mouse list
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.file; }

class RefusedModule : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedModule, NamesFileAndFault) {
    const Refusal& c = GetParam();
    const std::string path = fixturePath(c.file);
    const std::string error = loadError(path, c.install);
    // rfind with position 0 can match only at the very start, so this is a prefix test: the
    // message must open with the path.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

// The last argument names each case after its fixture. GoogleTest wants these names unique and
// made of letters, digits and underscores, so a second row with the same file would need another
// naming rule.
INSTANTIATE_TEST_SUITE_P(
    Loader, RefusedModule,
    ::testing::Values(Refusal{"broken_no_linkage", false, "missing export Linkage"},
                      Refusal{"broken_linkage_id", false, "Linkage module id is 20, not 19 (0x13)"},
                      Refusal{"broken_empty_table", false, "gauge table is empty"},
                      Refusal{"broken_version", false, "GaugeHeader version is 611, not 610"},
                      Refusal{"broken_missing_bitmap", false, "bitmap 0x3000 of element 1 (needle) is missing"},
                      Refusal{"broken_mouse_both", true, "malformed mouse list: record 1: a click area with both"},
                      Refusal{"broken_mouse_unclosed", true,
                              "malformed mouse list: record 2: end of list inside an open parent"}),
    [](const auto& info) { return std::string(info.param.file); });

#if !defined(_WIN32)
TEST(Loader, RefusesLibrariesThatAreNotModules) {
    // This fixture gets through the ELF checks and the library load, so the first thing to fail is
    // the lookup of the exports, where ImportTable comes before Linkage.
    const std::string path = fixturePath("not_a_module");
    EXPECT_EQ(loadError(path), path + ": missing export ImportTable");
}

TEST(Loader, RefusesFilesThatAreNotLibraries) {
    const std::string text = testing_support::tempPath("not_a_library.gau");
    // The text is 15 bytes, below the 64 of an ELF header, so it is refused before the system
    // loader sees it.
    std::ofstream(text) << "just some text\n";
    EXPECT_EQ(loadError(text), text + ": not a module: not a shared library");
    EXPECT_EQ(loadError("/nonexistent/Vemo.OILP.so"),
              "/nonexistent/Vemo.OILP.so: cannot open the file: No such file or directory");
}

#endif

// The counterpart of the broken fixtures: it also installs, so its mouse list has to parse too.
TEST(Loader, SoundFixtureLoads) { EXPECT_EQ(loadError(fixturePath("broken_none"), true), ""); }

#if !defined(_WIN32)
// A module exports its two records and nothing else (the Windows files are
// checked by gau_file_tests, tests/gau_file_test.cpp).
TEST(Loader, ModulesExportOnlyTheirTwoRecords) {
    for (const auto& module : testing_support::allModules()) {
        const std::string& m = module.name;
        const std::string cmd = "nm -D --defined-only " + modulePath(m);
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::vector<std::string> names;
        char line[512];
        while (fgets(line, sizeof line, p)) {
            std::string s(line);
            // Keeps the word after the last space, without the newline. For "0000000000004010 D
            // Linkage\n" the last space is at 18 and the last letter at 25, so 7 characters from
            // 19 are taken: "Linkage".
            s = s.substr(s.rfind(' ') + 1, s.find_last_not_of("\n") - s.rfind(' '));
            if (s.rfind("__odr_asan.", 0) != 0) names.push_back(s);  // the sanitizer's own markers
        }
        EXPECT_EQ(pclose(p), 0);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"ImportTable", "Linkage"})) << m;
    }
}
#endif

}  // namespace
