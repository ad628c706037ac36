/*
 * Reads a script a line at a time, splits each line into words and carries the command out on one
 * loaded gauge. runProbe pairs readLine with a Runner, which holds the click results until a show
 * prints them, so one Runner has to serve the whole script. Bad arguments leave Runner as
 * std::invalid_argument and gain the script position in runProbe; a HostError passes on with the
 * line number added. runDefaultProbe feeds the same Runner four fixed commands.
 */
#include "host/cli/probe.h"

#include <cerrno>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

#include "base/files.h"
#include "host/core/parse.h"
#include "host/core/text.h"
#include "host/json/panel_state.h"
#include "host/json/report.h"

namespace panelhost {
namespace {

bool parseLong(const std::string& s, long long lo, long long hi, long long& out) { return parseWhole(s, lo, hi, out); }

enum class LineRead { Line, End, TooLong };

// One line without its end, at most max characters.
LineRead readLine(std::istream& in, std::string& line, size_t max) {
    line.clear();
    // Characters come straight from the buffer, so the loop sets eofbit and badbit itself. Both
    // cases return End, and runProbe later tests bad() to tell a failed read from the end of the
    // script.
    std::streambuf* buffer = in.rdbuf();
    if (!in.good() || !buffer) return LineRead::End;
    for (;;) {
        int c;
        try {
            c = buffer->sbumpc();
        } catch (...) {
            in.setstate(std::ios::badbit);
            return LineRead::End;
        }
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            // A last line without a newline still counts: it is returned as a Line, and the next
            // call finds eofbit set and reports End.
            return line.empty() ? LineRead::End : LineRead::Line;
        }
        if (c == '\n') return LineRead::Line;
        // Tested after the newline, so with max 4096 a line of exactly 4096 characters passes and
        // a 4097th is refused. The rest of the line stays unread.
        if (line.size() == max) return LineRead::TooLong;
        line += static_cast<char>(c);
    }
}

class Runner {
public:
    Runner(LoadedGauge& host, std::ostream& out) : host_(host), out_(out) {}

    // w must hold at least the command name; runProbe skips lines without words for that reason.
    void run(const std::vector<std::string>& w) {
        const std::string& c = w[0];
        if (c == "install") {
            arity(w, 0, 1);
            host_.install(w.size() > 1 ? u32Arg(w[1], "handle") : LoadedGauge::kDefaultHandle);
        } else if (c == "initialize") {
            arity(w, 0, 0);
            host_.initialize();
        } else if (c == "update") {
            arity(w, 0, 1);
            long long n = 1;
            if (w.size() > 1 && !parseLong(w[1], 1, 1000000, n)) fail("update count must be 1 to 1000000");
            for (long long i = 0; i < n; ++i) host_.update();
        } else if (c == "generate") {
            arity(w, 1, 1);
            host_.generate(u32Arg(w[1], "phase"));
        } else if (c == "draw") {
            arity(w, 0, 0);
            host_.draw();
        } else if (c == "kill") {
            arity(w, 0, 0);
            host_.kill();
        } else if (c == "query") {
            arity(w, 0, 0);
            host_.query();
        } else if (c == "set") {
            arity(w, 2, 2);
            const auto token = parseToken(w[1]);
            if (!token) fail("unknown token " + quote(w[1]));
            std::string why;
            const auto value = parseValue(w[2], jetpanel::tokenForm(*token), why);
            if (!value) fail(why);
            host_.variables().setRaw(*token, *value);
        } else if (c == "click") {
            arity(w, 2, 2);
            long long x = 0, y = 0;
            if (!parseLong(w[1], -100000, 100000, x) || !parseLong(w[2], -100000, 100000, y))
                fail("click needs two whole pixel coordinates");
            const ClickResult r = host_.click(static_cast<int>(x), static_cast<int>(y));
            clicks_.push_back(clickJson(r));
        } else if (c == "select") {
            arity(w, 1, 1);
            long long id = 0;
            if (!parseLong(w[1], INT32_MIN, INT32_MAX, id)) fail("select needs a whole selection id");
            host_.select(static_cast<std::int32_t>(id));
        } else if (c == "show") {
            arity(w, 0, 0);
            // Passes the clicks on and leaves an empty array behind, so after click, show, show
            // the first report gets one result and the second none.
            out_ << takeReport(host_, std::exchange(clicks_, Json::array())).dump() << "\n";
        } else {
            fail("unknown command " + quote(c));
        }
    }

private:
    [[noreturn]] void fail(const std::string& why) { throw std::invalid_argument(why); }

    void arity(const std::vector<std::string>& w, size_t lo, size_t hi) {
        // Leaves out the command name: "set" with two words after it has w.size() 3 and n 2.
        const size_t n = w.size() - 1;
        if (n < lo || n > hi)
            fail(w[0] + " takes " + (lo == hi ? std::to_string(lo) : std::to_string(lo) + " or " + std::to_string(hi)) +
                 (hi == 1 ? " argument" : " arguments"));
    }

    u32 u32Arg(const std::string& s, const char* what) {
        // Parsed as long long so that the range is checked before the cast, which would turn
        // 0x100000000 into 0.
        long long v = 0;
        if (!parseLong(s, 0, 0xFFFFFFFFll, v)) fail(std::string(what) + " must be a whole number from 0 to 0xFFFFFFFF");
        return static_cast<u32>(v);
    }

    LoadedGauge& host_;
    std::ostream& out_;
    Json clicks_ = Json::array();
};

}  // namespace

void runProbe(LoadedGauge& host, std::istream& script, std::ostream& out) {
    Runner runner(host, out);
    std::string line;
    for (long long number = 1;; ++number) {
        const std::string at = host.module().path() + ": script line " + std::to_string(number) + ": ";
        const LineRead read = readLine(script, line, kMaxScriptLine);
        if (read == LineRead::End) break;
        if (read == LineRead::TooLong)
            throw HostError(at + "longer than " + std::to_string(kMaxScriptLine) + " characters");
        const auto w = words(line);
        if (w.empty()) continue;
        try {
            runner.run(w);
        } catch (const std::invalid_argument& e) {
            throw HostError(at + e.what());
        } catch (const HostError& e) {
            throw HostError(std::string(e.what()) + " (script line " + std::to_string(number) + ")");
        }
        // Flushed after every command, so a report goes out before the next line is read and a
        // failed write stops the script.
        if (!out.flush()) throw HostError("cannot write the output: " + systemReason(errno));
    }
    if (script.bad()) throw HostError("cannot read the script: " + systemReason(errno));
}

void runDefaultProbe(LoadedGauge& host, std::ostream& out) {
    Runner runner(host, out);
    for (const char* command : {"install", "initialize", "update", "show"}) runner.run({command});
    if (!out.flush()) throw HostError("cannot write the output: " + systemReason(errno));
}

}  // namespace panelhost
