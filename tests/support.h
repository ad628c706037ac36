// Shared helpers of the host tests: where the built files are, and running
// the panelhost program.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Every gauge module the build declares (not the test fixtures).
struct ModuleFile {
    std::string name;         // the module file name, "Vemo.OILP"
    std::string windowsFile;  // "Vemo.OILP.gau"
};
const std::vector<ModuleFile>& allModules();

std::string modulePath(const std::string& moduleFile);   // a built gauge
std::string fixturePath(const std::string& name);        // a test fixture
std::string sourcePath(const std::string& relative);

struct Run {
    int status;
    std::string out, err;
};

// Runs panelhost with the arguments (each passed as one word) and the text
// on standard input.
Run panelhost(const std::string& args, const std::string& input = "");

}  // namespace testing_support
