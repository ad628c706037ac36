#include "tests/support.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace testing_support {

std::string modulePath(const std::string& m) { return std::string(JETPANEL_MODULE_DIR) + "/" + m + JETPANEL_MODULE_EXT; }
std::string fixturePath(const std::string& n) { return std::string(JETPANEL_FIXTURE_DIR) + "/" + n + JETPANEL_MODULE_EXT; }
std::string sourcePath(const std::string& r) { return std::string(JETPANEL_SOURCE_DIR) + "/" + r; }

#if !defined(_WIN32)
namespace {
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

Run panelhost(const std::string& args, const std::string& input) {
    const std::string base = ::testing::TempDir() + "panelhost_run_" + std::to_string(::getpid());
    std::ofstream(base + ".in") << input;
    const std::string cmd = std::string(PANELHOST_BIN) + " " + args + " <" + base + ".in >" + base + ".out 2>" + base + ".err";
    const int raw = std::system(cmd.c_str());
    Run r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(base + ".out"), slurp(base + ".err")};
    return r;
}
#endif

}  // namespace testing_support
