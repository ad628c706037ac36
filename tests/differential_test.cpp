// Every module computes the same in both builds: the same probe script runs
// through the native module (build/panelhost) and through its .gau under Wine
// (panelhost.exe) with the x87 set to each precision and to each rounding
// mode a simulator's process may leave in force, and every `show` line must
// be identical, character for character.
//
// The script: for every token the module's elements read, a table of values
// (among them decimals whose product or quotient lies just below a whole
// number, where a wider or narrower x87 truncates differently), each set,
// updated and shown; then a click in every mouse area; then the cases in
// probe-cases.txt beside the module's sources, if there is one.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "framework/catalogue.h"

using nlohmann::json;

namespace {

struct Module {
    std::string module, native, gau, cases;
};
void PrintTo(const Module& m, std::ostream* os) { *os << m.module; }
const std::vector<Module> kModules = {
#include "differential_modules.inc"
};

// The x87 settings of the simulator's process and of the hosts it may share.
const char* const kSettings[] = {"24", "53", "64", "24,down", "53,up", "64,zero"};

const char* const kDoubles[] = {
    "0",     "-0",    "0.1",   "0.2",    "0.3",     "0.6",    "0.7",    "0.9",     "1",         "1.1",  "1.4",  "2.3",
    "2.675", "4.35",  "5.7",   "8.2",    "9.95",    "10.3",   "29.92",  "-0.3",    "-0.7",      "-1.1", "-2.3", "-9.95",
    "99.9",  "-99.9", "999.9", "-999.9", "1013.25", "1899.9", "9999.9", "-9999.9", "12345.678", "0.29", "0.57", "1.15",
    "4.1",   "40.3",  "110.6", "300.3",  "1e6",     "-1e6",   "1e12",   "1e300",   "4.9e-324",  "nan",  "inf",  "-inf"};
const char* const kIntegers[] = {"0",   "1",    "-1",    "2",     "3",     "10",         "100",        "255",
                                 "256", "1000", "32767", "65535", "65536", "2147483647", "-2147483648"};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Result {
    int status;
    std::string out, err;
};

Result run(const std::string& command, const std::string& input) {
    const std::string base = ::testing::TempDir() + "differential_" + std::to_string(::getpid());
    std::ofstream(base + ".in") << input;
    const int raw = std::system((command + " <" + base + ".in >" + base + ".out 2>" + base + ".err").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(base + ".out"), slurp(base + ".err")};
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string genericScript(const json& info) {
    std::string s = "install\ninitialize\nupdate\nshow\n";
    std::vector<std::uint32_t> seen;
    for (const json& e : info["elements"])
        for (const json& t : e.value("tokens", json::array())) {
            const std::uint32_t token = t.get<std::uint32_t>();
            if (std::find(seen.begin(), seen.end(), token) != seen.end()) continue;
            seen.push_back(token);
            const bool integer = jetpanel::tokenForm(token) == jetpanel::ValueForm::Integer;
            for (const char* v : integer ? std::vector<const char*>(std::begin(kIntegers), std::end(kIntegers))
                                         : std::vector<const char*>(std::begin(kDoubles), std::end(kDoubles)))
                s += "set " + std::to_string(token) + " " + v + "\nupdate\nshow\n";
            s += "set " + std::to_string(token) + " 0\n";
        }
    for (const json& m : info["mouse"]) {
        const json& b = m["box"];
        s += "click " + std::to_string(b[0].get<int>() + b[2].get<int>() / 2) + " " +
             std::to_string(b[1].get<int>() + b[3].get<int>() / 2) + "\nupdate\nshow\n";
    }
    return s;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();  // the Windows runtime's text mode
        v.push_back(l);
    }
    return v;
}

class Differential : public ::testing::TestWithParam<Module> {};

TEST_P(Differential, SameShowsAsTheNativeModule) {
    const Module& m = GetParam();
    const Result info = run(std::string(PANELHOST_BIN) + " info " + quoted(m.native), "");
    ASSERT_EQ(info.status, 0) << info.err;
    std::string script = genericScript(json::parse(info.out));
    if (std::ifstream(m.cases).good()) script += slurp(m.cases);
    const Result native = run(std::string(PANELHOST_BIN) + " probe " + quoted(m.native), script);
    ASSERT_EQ(native.status, 0) << native.err;
    const auto expected = lines(native.out);
    ASSERT_GT(expected.size(), 1u);
    for (const char* setting : kSettings) {
        const Result windows = run(
            std::string(WINE_COMMAND) + " " + PANELHOST_EXE + " --x87 " + setting + " probe " + quoted(m.gau), script);
        ASSERT_EQ(windows.status, 0) << setting << ": " << windows.err;
        EXPECT_EQ(windows.err, "") << setting;
        const auto got = lines(windows.out);
        ASSERT_EQ(got.size(), expected.size()) << setting;
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i])
                << m.gau << " with --x87 " << setting << ", show " << i + 1 << " of " << got.size();
    }
}

// The readouts that format with USER32's wsprintfA keep the texts the
// standard library's formatting gave them: zero padding, the minus sign
// before the padding, the clamped ends, the blank distance and the words,
// through the native module and through the .gau alike.
TEST(UserFormatter, ReadoutsKeepTheirTexts) {
    const struct {
        const char* module;
        int element;  // in show's element list
        int token;
        std::vector<std::pair<const char*, const char*>> shows;  // value set, text shown
    } cases[] = {
        {"Vemo.HSI", 6, 45, {{"5", "005"}, {"-5", "-05"}, {"-1000", "-99"}, {"1500", "999"}, {"359.9", "359"}}},
        {"Vemo.HSI1", 6, 54, {{"5", "005"}, {"-5", "-05"}, {"-1000", "-99"}, {"1500", "999"}}},
        {"Vemo.HSI",
         7,
         35,
         {{"-1", "     "}, {"0.3", "0003"}, {"-0.35", "-003"}, {"-999.9", "-9999"}, {"12345.678", "99999"}}},
        {"vemo.ias", 1, 64, {{"0", "00"}, {"10000", "48"}, {"65535", "100"}, {"nan", "00"}}},
        {"Vemo.N1", 2, 136, {{"-1e12", "-99"}, {"-100", "-05"}, {"300", "017"}, {"16384", "915"}, {"1e12", "999"}}},
        {"Vemo.N2", 2, 135, {{"-20", "-01"}, {"100", "005"}, {"1e12", "999"}}},
        {"vemo.ITT", 2, 144, {{"-1e12", "-99"}, {"-100", "-02"}, {"300", "008"}, {"20000", "868"}, {"1e12", "999"}}},
        {"norv", 1, 1, {{"0", "AUT"}}},
        {"norv", 2, 1, {{"0", "TRM"}}},
    };
    for (const auto& c : cases) {
        const auto m =
            std::find_if(kModules.begin(), kModules.end(), [&](const Module& k) { return k.module == c.module; });
        ASSERT_NE(m, kModules.end()) << c.module;
        std::string script = "install\ninitialize\n";
        for (const auto& [value, text] : c.shows)
            script += "set " + std::to_string(c.token) + " " + value + "\nupdate\nshow\n";
        for (const std::string& command :
             {std::string(PANELHOST_BIN) + " probe " + quoted(m->native),
              std::string(WINE_COMMAND) + " " + PANELHOST_EXE + " probe " + quoted(m->gau)}) {
            const Result r = run(command, script);
            ASSERT_EQ(r.status, 0) << command << ": " << r.err;
            const auto shows = lines(r.out);
            ASSERT_EQ(shows.size(), c.shows.size()) << command;
            for (size_t i = 0; i < shows.size(); ++i)
                EXPECT_EQ(json::parse(shows[i])["elements"][c.element]["text"], c.shows[i].second)
                    << command << ", token " << c.token << " = " << c.shows[i].first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, Differential, ::testing::ValuesIn(kModules), [](const auto& info) {
    std::string name = info.param.module;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
