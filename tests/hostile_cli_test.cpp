// panelhost fed what a careless or hostile user might feed it: text that is
// not UTF-8, files that are not files, outputs that cannot be written,
// scripts that cannot be read, numbers with leading zeros, bad command
// lines. Each ends in a defined result: valid JSON, or one line on standard
// error and exit status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using nlohmann::json;
using testing_support::fixturePath;
using testing_support::jsonLines;
using testing_support::modulePath;

namespace {

// Inside the namespace, so that it hides the host's namespace of that name.
using testing_support::panelhost;

long lineCount(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

// One fault: exit status 1 and one line naming it.
void expectOneLine(const testing_support::Run& r, const std::string& message, const std::string& what) {
    EXPECT_EQ(r.status, 1) << what << ": " << r.err;
    EXPECT_EQ(lineCount(r.err), 1) << what << ": " << r.err;
    EXPECT_EQ(r.err.rfind("panelhost: ", 0), 0u) << what << ": " << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << what << ": " << r.err;
}

// A name of this test's own in the temporary folder (the tests run in
// parallel).
std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

std::string tempFile(const std::string& name, const std::string& content) {
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

TEST(HostileCli, WesternTextIsUtf8InTheJson) {
    const std::string western = fixturePath("western");
    const auto info = panelhost("info " + western);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(json::parse(info.out)["gauge"], "fixture \u00E9cran \u20AC");

    const auto probe = panelhost("probe " + western, "install\nset TOK_OIL_TEMPERATURE 45\nupdate\nshow\n");
    ASSERT_EQ(probe.status, 0) << probe.err;
    const auto shows = jsonLines(probe.out);
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0]["elements"][1]["text"], "45\u00B0\u20AC\u0081");

    const auto summary = panelhost("summary " + western);
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(summary.out.find("fixture \u00E9cran \u20AC  ("), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("\"text\":\"0\u00B0\u20AC\u0081\""), std::string::npos) << summary.out;
}

TEST(HostileCli, CommentsOnlyScriptDoesNothing) {
    const auto r = panelhost("probe " + modulePath("Vemo.OILP"), "# nothing to do\n\n   # still nothing\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// Numbers are decimal unless written 0x: a leading zero is no octal mark.
TEST(HostileCli, LeadingZerosAreDecimal) {
    const auto r = panelhost("probe " + fixturePath("broken_none"),
                             "install 010\nset 0148 12000\nupdate 010\ngenerate 010\nclick 010 020\nclick 08 09\n"
                             "select 010\nclick 0x0A 0x14\nshow\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto shows = jsonLines(r.out);
    ASSERT_EQ(shows.size(), 1u);
    const json& s = shows[0];
    EXPECT_EQ(s["calls"][0], json({{"service", "installElements"}, {"args", {0, 10}}}));
    long updates = 0;
    for (const json& c : s["calls"]) {
        if (c["service"] == "updateElements") updates += c.value("count", 1);
        if (c["service"] == "generateElements") {
            EXPECT_EQ(c["args"], json({0, 10}));
        }
    }
    EXPECT_EQ(updates, 10);
    EXPECT_EQ(s["elements"][1]["value"], 12000.0);  // token 148, the oil pressure, is the needle's
    ASSERT_EQ(s["clicks"].size(), 3u);
    EXPECT_EQ(s["clicks"][0]["x"], 10);
    EXPECT_EQ(s["clicks"][0]["y"], 20);
    EXPECT_EQ(s["clicks"][1]["x"], 8);
    EXPECT_EQ(s["clicks"][1]["y"], 9);
    EXPECT_EQ(s["clicks"][2]["x"], 10);
    EXPECT_EQ(s["clicks"][2]["y"], 20);
}

// A million updates are a few entries, not a million: a call repeated in a
// row is one entry with its count, and beyond the record's limit calls are
// only counted. Either way every call is accounted for.
TEST(HostileCli, CallRecordStaysBounded) {
    const struct {
        std::string module;
        long callsPerUpdate;
    } cases[] = {{modulePath("Vemo.OILP"), 1}, {fixturePath("variant_bound"), 3}};
    for (const auto& c : cases) {
        const auto r = panelhost("probe " + c.module, "install\nupdate 1000000\nshow\nupdate\nshow\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LT(r.out.size(), 2u << 20) << c.module;
        const auto shows = jsonLines(r.out);
        ASSERT_EQ(shows.size(), 2u);
        long updates = 0, calls = 0;
        for (const json& call : shows[0]["calls"]) {
            calls += call.value("count", 1);
            if (call["service"] == "updateElements") updates += call.value("count", 1);
        }
        calls += shows[0].contains("omitted") ? shows[0]["omitted"]["calls"].get<long>() : 0;
        // install's few calls, then every update's
        EXPECT_GE(calls, c.callsPerUpdate * 1000000) << c.module;
        EXPECT_LT(calls, c.callsPerUpdate * 1000000 + 20) << c.module;
        if (c.callsPerUpdate == 1) {
            EXPECT_EQ(updates, 1000000) << c.module;
        }
        // The next show starts afresh, whole.
        EXPECT_FALSE(shows[1].contains("omitted")) << c.module;
        EXPECT_EQ(shows[1]["calls"].back()["service"], "updateElements") << c.module;
        EXPECT_FALSE(shows[1]["calls"].back().contains("count")) << c.module;
    }
}

TEST(HostileCli, BadScriptLinesAreQuotedAndCut) {
    const std::string oilp = modulePath("Vemo.OILP");
    const std::string junk = "jump\x01\x1b[31m" + std::string(3000, 'a');
    const struct {
        std::string script, message;
    } cases[] = {
        {junk + "\n", "script line 1: unknown command 'jump\\x01\\x1B[31maaaa"},
        {"set TOK_OIL_PRESSURE 1" + std::string(3000, '0') + "x\n", "script line 1: '1000"},
        {"set TOK_\xFF\x7F 1\n", "unknown token 'TOK_\\xFF\\x7F'"},
        {"install\n" + std::string(100000, 'b') + "\n", "script line 2: longer than 4096 characters"},
        {"set TOK_OIL_PRESSURE 5" + std::string(1, '\0') + "9\n", "script line 1: '5\\x009' is not a number"},
        {"select 2147483648\n", "select needs a whole selection id"},
        {"click 08.5 1\n", "click needs two whole pixel coordinates"},
        {"install 0x\n", "handle must be a whole number"},
    };
    for (const auto& c : cases) {
        const auto r = panelhost("probe " + oilp, c.script);
        expectOneLine(r, c.message, c.script.substr(0, 40));
        EXPECT_LT(r.err.size(), oilp.size() + 200) << r.err.substr(0, 300);
    }
}

TEST(HostileCli, UsageErrorsAreOneLine) {
    const struct {
        std::string args, message;
    } cases[] = {
        {"", "A subcommand is required"},
        {"info", "MODULE_FILE is required"},
        {"frob", "A subcommand is required"},
        {"info a b", "b"},
        {"probe --frob x", "--frob"},
        {"summary", "MODULE_FILE is required"},
    };
    for (const auto& c : cases) expectOneLine(panelhost(c.args), c.message, c.args);
    const auto help = panelhost("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("probe"), std::string::npos);
}

// A directory, in every command that reads a module file; summary still
// reports the good module beside it.
TEST(HostileCli, RefusesADirectoryAsModuleFile) {
    const std::string folder = tempPath("folder.so");
    std::filesystem::create_directories(folder);
    for (const std::string command : {"info", "probe", "summary"})
        expectOneLine(panelhost(command + " " + folder, ""), folder + ": not a regular file but a directory", command);
    const auto r = panelhost("summary " + modulePath("Vemo.OILP") + " " + folder);
    expectOneLine(r, folder + ": not a regular file", "summary of two");
    EXPECT_NE(r.out.find("vemo.oilp  ("), std::string::npos) << r.out;
}

// The file type decides, not the name: a Windows gauge file given to the
// native host, a native module given to panelhost.exe.
TEST(HostileCli, NamesTheOtherBuildsModuleFiles) {
#if defined(_WIN32)
    const std::string other = tempFile("native.so", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(80, '\0'));
    const std::string message = "not a module: a native module file (the native panelhost loads it)";
#else
    const std::string other = tempFile("windows.gau", std::string("MZ\x90\0", 4) + std::string(80, '\0'));
    const std::string message = "not a module: a Windows gauge file (panelhost.exe loads it)";
#endif
    expectOneLine(panelhost("info " + other), other + ": " + message, other);
}

#if !defined(_WIN32)

// A shell command line; its standard error in err.
testing_support::Run shell(const std::string& line) {
    const std::string err = tempPath("shell.err");
    const int raw = std::system(("(" + line + ") 2>" + err).c_str());
    std::ifstream in(err);
    std::stringstream s;
    s << in.rdbuf();
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", s.str()};
}

const std::string kPanelhost = PANELHOST_BIN;

TEST(HostileCli, FileNameThatIsNotUtf8IsEscaped) {
    const std::string folder = tempPath("names");
    std::filesystem::create_directories(folder);
    const std::string odd = folder + "/oil\xFF\xC3(.so";
    std::filesystem::copy_file(modulePath("Vemo.OILP"), odd, std::filesystem::copy_options::overwrite_existing);
    const auto r = panelhost("info '" + odd + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["module"], folder + "/oil\\xFF\\xC3(.so");
    const auto s = panelhost("summary '" + odd + "'");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find("oil\\xFF\\xC3(.so)"), std::string::npos) << s.out;
}

// A FIFO would block and a device never end: both are refused unread.
TEST(HostileCli, RefusesFifosAndDevices) {
    const std::string fifo = tempPath("fifo.so");
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string args, message;
    } cases[] = {
        {"info " + fifo, fifo + ": not a regular file but a FIFO"},
        {"probe " + fifo, fifo + ": not a regular file but a FIFO"},
        {"summary " + fifo, fifo + ": not a regular file but a FIFO"},
        {"render " + fifo + " -o x.png", fifo + ": not a regular file but a FIFO"},
        {"info /dev/zero", "/dev/zero: not a regular file but a character device"},
        {"render /dev/zero -o x.png", "/dev/zero: not a regular file but a character device"},
        {"render --panel " + fifo + " -o x.png", fifo + ": not a regular file but a FIFO"},
        {"render --panel /dev/zero -o x.png", "/dev/zero: not a regular file but a character device"},
        {"render --panel . -o x.png", ".: not a regular file but a directory"},
    };
    for (const auto& c : cases)
        expectOneLine(shell("timeout 20 " + kPanelhost + " " + c.args + " </dev/null >/dev/null"), c.message, c.args);
}

TEST(HostileCli, WriteErrorsFail) {
    const std::string oilp = modulePath("Vemo.OILP");
    for (const std::string& args : {"info " + oilp, "probe " + oilp, "summary " + oilp + " " + oilp})
        expectOneLine(shell("echo 'install\nupdate\nshow' | " + kPanelhost + " " + args + " >/dev/full"),
                      "cannot write the output: No space left on device", args);
}

TEST(HostileCli, UnreadableScriptFails) {
    expectOneLine(shell(kPanelhost + " probe " + modulePath("Vemo.OILP") + " <. >/dev/null"),
                  "cannot read the script: Is a directory", "a directory as standard input");
}

// Only without any standard input (a terminal, or none open) does probe
// run its default script.
TEST(HostileCli, DefaultScriptOnlyWithoutInput) {
    const std::string out = tempPath("probe.out");
    const std::string oilp = modulePath("Vemo.OILP");
    auto shows = [&](const std::string& line) {
        EXPECT_EQ(shell(line).status, 0) << line;
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        return jsonLines(s.str());
    };
    auto expectDefault = [&](const std::vector<json>& s) {
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0]["elements"][1]["value"], 0.0);
        EXPECT_EQ(s[0]["calls"].back()["service"], "updateElements");
    };
    expectDefault(shows(kPanelhost + " probe " + oilp + " <&- >" + out));
    if (std::system("command -v script >/dev/null") == 0)
        expectDefault(shows("script -qec '" + kPanelhost + " probe " + oilp + " >" + out + "' /dev/null </dev/null"));
}

#endif

}  // namespace
