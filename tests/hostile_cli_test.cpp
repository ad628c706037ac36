// panelhost fed what a careless or hostile user might feed it: text that is
// not UTF-8, files that are not files, outputs that cannot be written,
// scripts that cannot be read, numbers with leading zeros, bad command
// lines. Each ends in a defined result: valid JSON, or one line on standard
// error and exit status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// The panel's state, as run --json writes it, with a gauge whose name is
// Windows Western text (in the module and in the panel file): UTF-8 too,
// not a failed run.
TEST(HostileCli, WesternGaugeNameIsUtf8InThePanelState) {
    if (!PANELHOST_RENDER) GTEST_SKIP() << "run is not in this build (panelhost.exe draws nothing)";
    // The name in the module's own bytes, and in UTF-8 as info prints it.
    for (const std::string name : {"fixture \xE9"
                                   "cran \x80",
                                   "fixture \u00E9cran \u20AC"}) {
        const std::string panel = tempFile("western.ini",
                                           "[panel]\nsize = 200, 200\n\n[gauge]\nmodule = western\n"
                                           "name = " +
                                               name + "\nposition = 0, 0\n");
        const std::string flight = tempFile("western.flight", "0 set TOK_OIL_TEMPERATURE=45\n");
        const std::string fixtures = std::filesystem::path(fixturePath("western")).parent_path().string();
        const auto r =
            panelhost("run " + panel + " --scenario " + flight + " --modules " + fixtures + " --at 0 --json");
        ASSERT_EQ(r.status, 0) << r.err;
        const json state = json::parse(r.out);
        ASSERT_EQ(state["gauges"].size(), 1u);
        EXPECT_EQ(state["gauges"][0]["gauge"], "fixture \u00E9cran \u20AC");
        EXPECT_EQ(state["gauges"][0]["module"], "western");
    }
}

// A PE32 file of one section at RVA 0x1000 (file offset 0x200) holding
// 'section'; its import and resource directories point at RVAs in it.
std::string peFile(const std::string& section, std::uint32_t importRva, std::uint32_t resourceRva) {
    std::string f(0x200, '\0');
    const auto put = [&f](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<char>(v >> 8 * i);
    };
    f[0] = 'M', f[1] = 'Z';
    put(0x3C, 0x40, 4);
    put(0x40, 0x4550, 4);           // PE\0\0
    put(0x44, 0x014C, 2);           // i386
    put(0x46, 1, 2);                // one section
    put(0x54, 224, 2);              // the optional header's size
    put(0x56, 0x2102, 2);           // a 32-bit DLL
    put(0x58, 0x10B, 2);            // PE32
    put(0x58 + 28, 0x10000000, 4);  // image base
    put(0x58 + 60, 0x200, 4);       // header size
    put(0x58 + 92, 16, 4);          // data directories
    put(0x58 + 104, importRva, 4);  // imports
    put(0x58 + 108, importRva ? 40 : 0, 4);
    put(0x58 + 112, resourceRva, 4);  // resources
    put(0x58 + 116, resourceRva ? std::uint32_t(section.size()) - (resourceRva - 0x1000) : 0, 4);
    const std::size_t table = 0x58 + 224;
    f.replace(table, 5, ".data");
    put(table + 8, std::uint32_t(section.size()), 4);
    put(table + 12, 0x1000, 4);
    put(table + 16, std::uint32_t(section.size()), 4);
    put(table + 20, 0x200, 4);
    return f + section;
}

// Little-endian words appended to a section under construction.
void put16(std::string& b, std::uint32_t v) { b += {char(v), char(v >> 8)}; }
void put32(std::string& b, std::uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }

// Import descriptors sharing one lookup table of 'functions' entries.
std::string sharedImports(int descriptors, int functions) {
    const std::uint32_t lookup = 0x1000 + 20 * (descriptors + 1), names = lookup + 4 * (functions + 1);
    std::string b;
    for (int i = 0; i < descriptors; ++i) put32(b, lookup), put32(b, 0), put32(b, 0), put32(b, names), put32(b, lookup);
    b += std::string(20, '\0');
    for (int i = 0; i < functions; ++i) put32(b, names + 8);
    put32(b, 0);
    b += std::string("X.dll\0\0\0\0\0f\0", 12);  // the DLL, then hint 0 and the function
    return peFile(b, 0x1000, 0);
}

// A resource directory header of this many named and numbered entries.
void directory(std::string& b, std::uint32_t named, std::uint32_t numbered) {
    b += std::string(12, '\0');
    put16(b, named), put16(b, numbered);
}

// The work a file makes the PE reader do is bounded by the reader, not by
// what the file's tables claim: each file is a few kilobytes, each was
// taking gigabytes or minutes.
TEST(HostileCli, PeWorkIsBounded) {
#if defined(_WIN32)
    GTEST_SKIP() << "on Windows the system's loader reads a .gau, not panelhost's PE reader";
#endif
    std::string longName, shared, wide, sharedData, escaped;
    {
        // A type named by an escape character and four letters.
        std::string& b = escaped;
        directory(b, 1, 0), put32(b, 0x80000018), put32(b, 0x80000020);
        for (const char c : std::string("\x05\x1B"
                                        "abcd"))
            put16(b, std::uint8_t(c));
        directory(b, 0, 0);
    }
    {
        // Bitmap 1 named by 300 characters.
        std::string& b = longName;
        directory(b, 0, 1), put32(b, 2), put32(b, 0x80000018);
        directory(b, 1, 0), put32(b, 0x80000030), put32(b, 0x80000000 + 0x30 + 2 + 600);
        put16(b, 300);
        for (int i = 0; i < 300; ++i) put16(b, 'a');
        directory(b, 0, 0);
    }
    {
        // Eight types that all point at one directory.
        std::string& b = shared;
        directory(b, 0, 8);
        for (int i = 0; i < 8; ++i) put32(b, i + 1), put32(b, 0x80000000 + 16 + 64);
        directory(b, 0, 0);
    }
    {
        // A root of 20,000 entries.
        std::string& b = wide;
        directory(b, 0, 20000);
        b += std::string(8 * 20000, '\0');
    }
    {
        // 64 language directories, each a type's of its own, all with the one
        // data entry of 4 KB.
        std::string& b = sharedData;
        const std::uint32_t names = 16 + 64 * 8, languages = names + 64 * 24, data = languages + 64 * 24;
        directory(b, 0, 64);
        for (std::uint32_t i = 0; i < 64; ++i) put32(b, i + 1), put32(b, 0x80000000 + names + 24 * i);
        for (std::uint32_t i = 0; i < 64; ++i)
            directory(b, 0, 1), put32(b, 1), put32(b, 0x80000000 + languages + 24 * i);
        for (std::uint32_t i = 0; i < 64; ++i) directory(b, 0, 1), put32(b, 0), put32(b, data);
        put32(b, 0x1000 + data + 16), put32(b, 4096), put32(b, 0), put32(b, 0);
        b += std::string(4096, 'd');
    }
    const struct {
        const char* what;
        std::string file;
        const char* fault;
    } cases[] = {
        {"300 import descriptors", sharedImports(300, 20), "more than 64 import descriptors"},
        {"6000 imported functions", sharedImports(2, 3000), "more than 4096 imported functions"},
        {"a resource name of 300 characters", peFile(longName, 0, 0x1000), "is longer than 255 characters"},
        {"types sharing a directory", peFile(shared, 0, 0x1000), "is reached twice (a shared subdirectory)"},
        {"20,000 directory entries", peFile(wide, 0, 0x1000), "more than 16384 resource directory entries"},
        {"one data entry for every resource", peFile(sharedData, 0, 0x1000), "more bytes than the file holds"},
        {"a type named with ESC", peFile(escaped, 0, 0x1000), "resource type '\\x1Babcd' is a name, not a number"},
    };
    for (const auto& c : cases) {
        const std::string path = tempFile("limits.gau", c.file);
        const auto r = panelhost("info " + path);
        expectOneLine(r, path + ": not a gauge module: ", c.what);
        EXPECT_NE(r.err.find(c.fault), std::string::npos) << c.what << ": " << r.err;
        EXPECT_LT(r.err.size(), 200u) << c.what;
    }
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
        {"", "A subcommand is required"},     {"info", "MODULE_FILE is required"},
        {"frob", "A subcommand is required"}, {"info a b", "b"},
        {"probe --frob x", "--frob"},         {"summary", "MODULE_FILE is required"},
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
    const std::string other = tempFile("native.so", std::string("\x7f"
                                                                "ELF\x02\x01\x01",
                                                                7) +
                                                        std::string(80, '\0'));
    const std::string message = "not a module: a native module file (the native panelhost loads it)";
#else
    const std::string other = tempFile("windows.gau", std::string("MZ\x90\0", 4) + std::string(80, '\0'));
    const std::string message = "not a module: a Windows gauge file (panelhost info reads it, panelhost.exe runs it)";
    // info reads a .gau without running it: this one has no PE header.
    expectOneLine(panelhost("info " + other), other + ": not a gauge module: no PE signature", other);
#endif
    expectOneLine(panelhost("summary " + other), other + ": " + message, other);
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

// ---- outputs, times, signals and replays ----

namespace fs = std::filesystem;

// The oil panel and a scenario of two seconds, for the run command.
std::string oilRun(const std::string& scenario = "0 set TOK_OIL_PRESSURE=3000\n2 set TOK_OIL_PRESSURE=9000\n") {
    static int count = 0;  // a file for each, as a table's cases are made before they run
    return kPanelhost + " run " + testing_support::sourcePath("panels/oil.ini") +
           " --modules " JETPANEL_MODULE_DIR " --scenario " +
           tempFile("oil" + std::to_string(++count) + ".flight", scenario);
}

std::string fileKind(const fs::path& p) {
    const fs::file_status s = fs::symlink_status(p);
    switch (s.type()) {
        case fs::file_type::character:
            return "character device";
        case fs::file_type::fifo:
            return "FIFO";
        case fs::file_type::directory:
            return "directory";
        case fs::file_type::symlink:
            return "link to " + fileKind(fs::read_symlink(p).is_absolute() ? fs::read_symlink(p)
                                                                           : p.parent_path() / fs::read_symlink(p));
        case fs::file_type::regular:
            return "file";
        case fs::file_type::not_found:
            return "nothing";
        default:
            return "other";
    }
}

// Output replaces files, never a device, FIFO or directory, nor what a link
// leads to when that is one: every command that writes refuses them before
// it runs, in one line, and leaves them as they were.
TEST(HostileCli, OutputsThatAreNotRegularFilesAreRefused) {
    const fs::path folder = tempPath("outputs");
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A device of our own in the test's folder (the null device's numbers).
    if (::mknod((folder / "device.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod is not permitted here: " << std::strerror(errno);
    ASSERT_EQ(::mknod((folder / "device.mp4").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    for (const char* name : {"fifo.png", "fifo.mp4"}) ASSERT_EQ(mkfifo((folder / name).c_str(), 0600), 0);
    for (const char* name : {"folder.png", "folder.mp4"}) fs::create_directories(folder / name);
    fs::create_symlink("device.png", folder / "link.png");
    fs::create_symlink("device.mp4", folder / "link.mp4");
    const struct {
        const char* name;
        const char* kind;
    } targets[] = {{"device", "a character device"},
                   {"fifo", "a FIFO"},
                   {"folder", "a directory"},
                   {"link", "a character device"}};
    for (const auto& t : targets) {
        const std::string png = (folder / (std::string(t.name) + ".png")).string();
        const std::string mp4 = (folder / (std::string(t.name) + ".mp4")).string();
        const std::string before = fileKind(png) + ", " + fileKind(mp4);
        const std::string commands[] = {
            kPanelhost + " render " + fixturePath("elements") + " -o " + png,
            kPanelhost + " render --panel " + testing_support::sourcePath("panels/oil.ini") +
                " --modules " JETPANEL_MODULE_DIR " -o " + png,
            oilRun() + " --at 1 -o " + png,
            oilRun() + " --scale 0.1 --video " + mp4,
        };
        for (const std::string& c : commands) {
            const std::string out = c.find("--video") != std::string::npos ? mp4 : png;
            expectOneLine(shell("timeout 60 " + c + " </dev/null >/dev/null"),
                          "cannot write " + out + ": not a regular file but " + t.kind, c);
            EXPECT_EQ(fileKind(png) + ", " + fileKind(mp4), before) << c;
        }
    }
    // Nothing else appeared beside them: no temporary file left over.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 8);
}

// A video is written through a symbolic link, as a picture is: the link
// stays, the file it names gets the video, and a file of the user's named
// like a part file is left alone.
TEST(HostileCli, VideoWritesThroughALink) {
    const fs::path folder = tempPath("video_link");
    fs::remove_all(folder);
    fs::create_directories(folder / "real");
    fs::create_symlink("real/clip.webm", folder / "link.webm");
    std::ofstream(folder / "link.webm.part") << "the user's own file";
    const auto r = shell(oilRun() + " --scale 0.1 --video " + (folder / "link.webm").string() + " >/dev/null");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(folder / "link.webm"));
    EXPECT_GT(fs::file_size(folder / "real" / "clip.webm"), 100u);
    std::ifstream in(folder / "link.webm.part");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "the user's own file");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "real"), fs::directory_iterator()), 1);
}

// A replay protocol of two columns: the time and the airspeed.
std::string timedProtocol() {
    return tempFile(
        "timed.xml",
        "<?xml version=\"1.0\"?>\n<PropertyList><generic><output><line_separator>newline</line_separator>"
        "<var_separator>,</var_separator><chunk><node>/sim/time/elapsed-sec</node><type>float</type></chunk>"
        "<chunk><node>/instrumentation/airspeed-indicator/indicated-speed-kt</node><type>float</type></chunk>"
        "</output></generic></PropertyList>\n");
}

// Every run ends: a moment or a length that is not a finite number of
// seconds from 0 to 24 hours is refused when the command line is read, and
// a scenario's clicks and a replay's lines are held to the same 24 hours.
TEST(HostileCli, RunsThatWouldNeverEndAreRefused) {
    const std::string replay = tempFile("jump.csv", "0,1\n1,2\n1e308,3\n");
    const std::string protocol = timedProtocol();
    const std::string live = kPanelhost + " run " + testing_support::sourcePath("panels/oil.ini") +
                             " --modules " JETPANEL_MODULE_DIR " --flightgear 127.0.0.1:0";
    const std::string video = " --scale 0.1 --video " + tempPath("never.mp4");
    const struct {
        std::string command, message;
    } cases[] = {
        {oilRun() + " --json --at nan", "--at: 'nan' is not a number"},
        {oilRun() + " --json --at -5", "--at: '-5' is negative"},
        {oilRun() + " --json --at 1e15", "--at: '1e15' is beyond 86400 seconds (24 hours)"},
        {oilRun() + " --json --at inf", "--at: 'inf' is beyond 86400 seconds"},
        {oilRun() + " --json --at 1s", "--at: '1s' is not a number of seconds"},
        {live + " --json --at nan", "--at: 'nan' is not a number"},
        {live + " --json --at -5", "--at: '-5' is negative"},
        {live + video + " --for nan", "--for: 'nan' is not a number"},
        {live + video + " --for -5", "--for: '-5' is negative"},
        {live + video + " --for 1e300", "--for: '1e300' is beyond 86400 seconds"},
        {oilRun("1 click 10 10 repeat 1000 every 86400\n") + " --json --at 1",
         "line 1: the repeated clicks go on until 86313601 s, out of range (0 to 24 hours)"},
        {oilRun("1 click 10 10 repeat 2 every 1e300\n") + " --json --at 1",
         "line 1: the interval of repeat must be above 0 and within 24 hours"},
        {kPanelhost + " run " + testing_support::sourcePath("panels/oil.ini") +
             " --modules " JETPANEL_MODULE_DIR " --json --at 1 --flightgear-replay " + replay + " --protocol " +
             protocol,
         replay + ": the recording runs 1e+308 seconds at --speed max, which is beyond 86400 seconds"},
    };
    for (const auto& c : cases) {
        fs::remove(tempPath("never.mp4"));
        expectOneLine(shell("timeout 20 " + c.command + " </dev/null >/dev/null"), c.message, c.command);
        EXPECT_FALSE(fs::exists(tempPath("never.mp4"))) << c.command;
    }
}

// The shell commands that start run in the background as $pid and wait, at
// most 20 s, until its video's folder holds a file: the encoder writes.
std::string startedVideo(const std::string& run, const fs::path& folder) {
    return run + " >/dev/null & pid=$!; i=0; while [ -z \"$(ls -A " + folder.string() +
           ")\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; ";
}

// SIGTERM (kill, timeout) and SIGHUP (a closed terminal) stop a video as
// Ctrl-C does: the encoder is stopped, its temporary file removed, nothing
// written, and the exit status is 128 + the signal's number.
TEST(HostileCli, SignalsStopAVideoAndLeaveNothing) {
    const struct {
        const char* name;
        int status;
    } signals[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}};
    for (const auto& sig : signals) {
        const fs::path folder = tempPath(std::string("signal_") + sig.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string out = (folder / "long.mp4").string();
        // A scenario of an hour; the signal comes once the encoder writes.
        const std::string run = oilRun("duration 3600\n0 set TOK_OIL_PRESSURE=3000\n") + " --scale 0.1 --video " + out;
        const auto r = shell(startedVideo(run, folder) + "sleep 0.3; kill -" + sig.name + " $pid; wait $pid");
        EXPECT_EQ(r.status, sig.status) << sig.name << ": " << r.err;
        EXPECT_NE(r.err.find("panelhost: stopped; nothing was written"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(folder)) << sig.name << ": " << fileKind(folder / "long.mp4");
    }
}

// An encoder that takes nothing (stopped, hung) does not make the run deaf:
// TERM stops it within a bounded time, as ever, leaving nothing.
TEST(HostileCli, ASignalStopsAVideoWhoseEncoderIsStopped) {
    const fs::path folder = tempPath("stalled");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string out = (folder / "long.mp4").string();
    const std::string run = oilRun("duration 3600\n0 set TOK_OIL_PRESSURE=3000\n") + " --scale 0.1 --video " + out;
    const auto r = shell(startedVideo(run, folder) +
                         "enc=$(pgrep -P $pid ffmpeg); kill -STOP $enc; sleep 1; kill -TERM $pid; "
                         "i=0; while kill -0 $pid 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; "
                         "if kill -0 $pid 2>/dev/null; then kill -9 $pid; kill -9 $enc; echo deaf >&2; fi; "
                         "kill -CONT $enc 2>/dev/null; wait $pid");
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_EQ(r.err.find("deaf"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("panelhost: stopped; nothing was written"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(folder)) << fileKind(folder / "long.mp4");
}

// The replay protocol of the tests: one column of airspeed.
std::string airspeedProtocol() {
    return tempFile("airspeed.xml",
                    "<?xml version=\"1.0\"?>\n<PropertyList><generic><output><line_separator>newline"
                    "</line_separator><var_separator>,</var_separator><chunk><node>"
                    "/instrumentation/airspeed-indicator/indicated-speed-kt</node><type>float</type></chunk>"
                    "</output></generic></PropertyList>\n");
}

// A video the encoder cannot take is refused before the run, and an
// encoder that reports an error fails the video even when it ends with
// success: nothing is written either way.
TEST(HostileCli, VideosTheEncoderCannotTakeFail) {
    const fs::path folder = tempPath("encoder");
    fs::remove_all(folder);
    fs::create_directories(folder / "bin");
    const std::string big = tempFile("big.ini", "[panel]\nsize = 8192, 8192\nmodules = " JETPANEL_MODULE_DIR
                                                "\n[gauge]\nmodule = Vemo.OILP\nname = vemo.oilp\nposition = 0, 0\n");
    expectOneLine(
        shell(kPanelhost + " run " + big + " --scenario " + tempFile("big.flight", "1 set TOK_OIL_PRESSURE=1\n") +
              " --video " + (folder / "big.mp4").string()),
        "a video frame of 8192 x 8192 pixels is larger than the encoders take", "8192 x 8192");
    // An ffmpeg that takes every frame, says an error and ends with success.
    const fs::path fake = folder / "bin" / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\ncat >/dev/null\necho 'Invalid buffer size, packet size 1 < expected' >&2\n";
    fs::permissions(fake, fs::perms::owner_all);
    const auto r = shell("PATH=" + (folder / "bin").string() + ":$PATH " + oilRun() + " --scale 0.1 --video " +
                         (folder / "small.mp4").string() + " >/dev/null");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ffmpeg failed while writing " + (folder / "small.mp4").string() +
                         " (it says 'Invalid buffer size, packet size 1 < expected'); nothing was written"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(folder / "big.mp4"));
    EXPECT_FALSE(fs::exists(folder / "small.mp4"));
}

// A recording must be a regular file, read unread if not (a FIFO would
// block, a device never end), and one of which no line can be taken is a
// fault that says why.
TEST(HostileCli, ReplaysThatCannotBeTaken) {
    const std::string fifo = tempPath("replay.fifo");
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = tempPath("replay_folder");
    fs::create_directories(folder);
    const std::string binary = tempFile("binary.csv", std::string("\x7f"
                                                                  "ELF\x02\x01\x01\0\0\0\n\x01\x02\n",
                                                                  14));
    const std::string other = tempFile("other.csv", "1,2,3\n4,5,6\n");
    const std::string empty = tempFile("empty.csv", "\n\n");
    const std::string run = kPanelhost + " run " + testing_support::sourcePath("panels/oil.ini") +
                            " --modules " JETPANEL_MODULE_DIR " --json --at 0 --protocol " + airspeedProtocol() +
                            " --flightgear-replay ";
    const struct {
        std::string file, message;
    } cases[] = {
        {folder, folder + ": not a regular file but a directory"},
        {fifo, fifo + ": not a regular file but a FIFO"},
        {"/dev/zero", "/dev/zero: not a regular file but a character device"},
        {binary, binary + ": not a recording: it is not text, and none of its 2 lines (2 not text) could be taken"},
        {other, other + ": none of its 2 lines (2 too many fields) fits the protocol " + tempPath("airspeed.xml")},
        {empty, empty + ": no lines: the recording is empty"},
    };
    for (const auto& c : cases)
        expectOneLine(shell("timeout 20 " + run + c.file + " </dev/null >/dev/null"), c.message, c.file);
}

// Peak resident memory of a shell command line, in KiB.
long peakKib(const std::string& line) {
    // AddressSanitizer holds freed memory back in a quarantine of 256 MB
    // before it reuses it; without one the peak measures the program.
    std::string asan = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// A replay is read as a stream: 8 million short lines (32 MB) take little
// memory, where a per-line index over the whole file would take hundreds
// of megabytes.
TEST(HostileCli, ReplayMemoryDoesNotGrowWithItsLines) {
    const std::string big = tempPath("lines.csv");
    {
        std::ofstream out(big, std::ios::binary);
        std::string lines;
        for (size_t i = 0; i < (1 << 20); i += 4) lines += "0,7\n";
        for (int i = 0; i < 32; ++i) out << lines;
    }
    const std::string run = kPanelhost + " run " + testing_support::sourcePath("panels/oil.ini") +
                            " --modules " JETPANEL_MODULE_DIR " --json --at 0 --protocol " + timedProtocol() +
                            " --flightgear-replay ";
    const long small = peakKib(run + tempFile("few.csv", "0,7\n0,8\n") + " >/dev/null 2>&1");
    const long peak = peakKib(run + big + " >/dev/null 2>&1");
    ASSERT_GT(small, 0);
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, small + 20 * 1024) << "KiB: " << peak << " against " << small;
    fs::remove(big);
}

// Messages: a protocol that is a folder says so; a live feed open to the
// network says so, as --serve does; a scenario's bad bytes are quoted.
TEST(HostileCli, MessagesNameTheFault) {
    const std::string folder = tempPath("protocol_folder");
    fs::create_directories(folder);
    const std::string panel =
        kPanelhost + " run " + testing_support::sourcePath("panels/oil.ini") + " --modules " JETPANEL_MODULE_DIR;
    expectOneLine(shell(panel + " --json --at 0 --flightgear 127.0.0.1:0 --protocol " + folder + " >/dev/null"),
                  folder + ": not a regular file but a directory", "--protocol DIR");

    const auto open = shell(panel + " --json --at 0.1 --flightgear 0.0.0.0:0 >/dev/null");
    EXPECT_EQ(open.status, 0) << open.err;
    EXPECT_NE(open.err.find("flightgear: the feed is reachable from the network"), std::string::npos) << open.err;
    const auto closed = shell(panel + " --json --at 0.1 --flightgear 127.0.0.1:0 >/dev/null");
    EXPECT_EQ(closed.status, 0) << closed.err;
    EXPECT_EQ(closed.err.find("reachable"), std::string::npos) << closed.err;

    const struct {
        std::string scenario, message;
    } cases[] = {
        {"1 set TOK_\xFF\x1b[2J=1\n", "line 1: unknown token 'TOK_\\xFF\\x1B[2J'"},
        {"1 \xC3\xA9t\xE9\n", "line 1: unknown command '\\xC3\\xA9t\\xE9'"},
        {"\xFF set TOK_AIRSPEED=1\n", "line 1: bad time '\\xFF'"},
        {"1 click \xFF 1\n", "line 1: bad x '\\xFF'"},
    };
    for (const auto& c : cases)
        expectOneLine(shell(oilRun(c.scenario) + " --json --at 0 >/dev/null"), c.message, c.scenario);
}

#endif

}  // namespace
