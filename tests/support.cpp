/*
 * Finds the built modules and sources for the tests, keeps scratch files apart per process, and
 * runs the panelhost program with its streams on files. The platform blocks each supply run() and
 * processId(), so the code after them is shared. A run goes in a fixed order: the input is written
 * and closed, run() waits for the child to end, then both outputs are read back. The remaining
 * helpers flatten recorded service calls and split JSON output for comparison.
 */
#include "tests/support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

// Runs a command line with its standard streams on three files; returns its
// exit status.
#if defined(_WIN32)
#include <windows.h>
namespace {
// The files become the child's handles directly. Through cmd.exe (system)
// the child's C runtime would take the parent's streams under Wine, and the
// redirections would be lost.
int run(std::string line, const std::string& in, const std::string& out, const std::string& err) {
    // An inheritable handle reaches the child only if CreateProcessA is also told to inherit (its
    // first TRUE); both are needed.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const auto open = [&](const std::string& path, bool write) {
        return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = open(in, false);
    si.hStdOutput = open(out, true);
    si.hStdError = open(err, true);
    PROCESS_INFORMATION pi{};
    // Stays -1 when the process cannot be started.
    DWORD status = static_cast<DWORD>(-1);
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        // The wait comes first, since the exit code of a running process reads as STILL_ACTIVE.
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &status);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return static_cast<int>(status);
}
int processId() { return static_cast<int>(GetCurrentProcessId()); }
}  // namespace
#else
#include <sys/wait.h>
#include <unistd.h>
namespace {
int run(const std::string& line, const std::string& in, const std::string& out, const std::string& err) {
    const int raw = std::system((line + " <" + in + " >" + out + " 2>" + err).c_str());
    // system() gives a wait status, not an exit code: on Linux, exit code 3 arrives as 768 and is
    // unpacked to 3. Without a normal exit the result is -1.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
int processId() { return static_cast<int>(::getpid()); }
}  // namespace
#endif

namespace testing_support {

const std::vector<ModuleFile>& allModules() {
    static const std::vector<ModuleFile> modules = {
#define X(name, windowsFile) {name, windowsFile},
#include "tests/modules.inc"
#undef X
    };
    return modules;
}

// On Windows a listed name such as "Vemo.OILP" gives its windowsFile, "Vemo.OILP.gau"; an unlisted
// one falls through to the common extension.
std::string modulePath(const std::string& m) {
#if defined(_WIN32)
    // The Windows file keeps its own extension (Harlex_pk_b.GAU).
    for (const ModuleFile& f : allModules())
        if (f.name == m) return std::string(JETPANEL_MODULE_DIR) + "/" + f.windowsFile;
#endif
    return std::string(JETPANEL_MODULE_DIR) + "/" + m + JETPANEL_MODULE_EXT;
}
std::string fixturePath(const std::string& n) {
    return std::string(JETPANEL_FIXTURE_DIR) + "/" + n + JETPANEL_MODULE_EXT;
}
std::string tempPath(const std::string& name) {
    // Made once, on the first call. Folders inside name are left to writeTemp.
    static const std::string dir = [] {
        const std::string d = ::testing::TempDir() + "jetpanel_" + std::to_string(processId());
        std::filesystem::create_directories(d);
        return d + "/";
    }();
    return dir + name;
}

std::string writeTemp(const std::string& name, const std::string& text) {
    const std::string path = tempPath(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string sourcePath(const std::string& r) { return std::string(JETPANEL_SOURCE_DIR) + "/" + r; }

namespace {
bool bindsVariable(const panelhost::ServiceCall& c) { return c.service == "initVar" || c.service == "lookupVar"; }
}  // namespace

std::vector<std::string> serviceNames(const std::vector<panelhost::ServiceCall>& calls, bool withTokens) {
    std::vector<std::string> out;
    // A collapsed entry stands for its count of calls in a row.
    for (const panelhost::ServiceCall& c : calls)
        for (std::uint64_t k = 0; k < c.count; ++k)
            out.push_back(withTokens && bindsVariable(c) ? c.service + " " + panelhost::callArgs(c.args)[0].dump()
                                                         : c.service);
    return out;
}

std::vector<jetpanel::u32> variableTokens(const std::vector<panelhost::ServiceCall>& calls) {
    std::vector<jetpanel::u32> out;
    // Expands counts as serviceNames does: token 148 with count 3 gives 148 three times.
    for (const panelhost::ServiceCall& c : calls)
        if (bindsVariable(c)) out.insert(out.end(), c.count, static_cast<jetpanel::u32>(c.args[0].number));
    return out;
}

namespace {
// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

Run panelhost(const std::string& args, const std::string& input) {
    // Every call in a process reuses these three files, so runs must not overlap; Run holds copies
    // of the output.
    const std::string base = ::testing::TempDir() + "panelhost_run_" + std::to_string(processId());
    std::ofstream(base + ".in") << input;
    const int status = run(std::string(PANELHOST_BIN) + " " + args, base + ".in", base + ".out", base + ".err");
    return {status, slurp(base + ".out"), slurp(base + ".err")};
}

std::vector<nlohmann::json> jsonLines(const std::string& out) {
    std::vector<nlohmann::json> v;
    std::istringstream in(out);
    // A final newline adds no element, but a blank line in between makes parse throw.
    for (std::string l; std::getline(in, l);) v.push_back(nlohmann::json::parse(l));
    return v;
}

}  // namespace testing_support
