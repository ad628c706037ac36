// Shared helpers of the host tests: where the built files are, a gauge
// loaded ready to update, the services it called, and running the panelhost
// program.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/loaded_gauge.h"
#include "host/json/json.h"
#include "host/json/report.h"

namespace testing_support {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Every gauge module the build declares (not the test fixtures).
struct ModuleFile {
    std::string name;         // the module file name, "Vemo.OILP"
    std::string windowsFile;  // "Vemo.OILP.gau"
};
const std::vector<ModuleFile>& allModules();

std::string modulePath(const std::string& moduleFile);  // a built gauge
std::string fixturePath(const std::string& name);       // a test fixture
std::string sourcePath(const std::string& relative);
// A path for a test's own file in a folder of this test process's own, so
// tests running in parallel never share a file; the name stays as given.
std::string tempPath(const std::string& name);
// Writes the text to tempPath(name), making its folders, and returns the path.
std::string writeTemp(const std::string& name, const std::string& text);

// A module file loaded, installed and initialised: where most gauge tests
// start.
struct InstalledHost : panelhost::LoadedGauge {
    explicit InstalledHost(const std::string& path) : LoadedGauge(path) {
        install();
        initialize();
    }
};

// The names of the services called, in order; with tokens, initVar and
// lookupVar carry their record's token ("lookupVar 148").
std::vector<std::string> serviceNames(const std::vector<panelhost::ServiceCall>& calls, bool withTokens = false);
// The tokens that initVar and lookupVar were called with, in order.
std::vector<jetpanel::u32> variableTokens(const std::vector<panelhost::ServiceCall>& calls);

struct Run {
    int status;
    std::string out, err;
};

// Runs panelhost with the arguments (each passed as one word) and the text
// on standard input.
Run panelhost(const std::string& args, const std::string& input = "");

// Each line of probe's output as JSON.
std::vector<nlohmann::json> jsonLines(const std::string& out);

}  // namespace testing_support
