// Round trips with FlightGear: every tunable column's value sent to
// FlightGear and echoed back lands on the count it left, and clicks made
// while FlightGear has not yet echoed the last one are neither lost nor
// doubled. FlightGear is simulated: it keeps the properties of the
// project's protocol, writes its output lines with the protocol's own
// formats and applies the input lines as FlightGear's generic protocol does
// (relative chunks added, wrapped or clamped into their range).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/catalogue.h"
#include "host/aircraft/aircraft.h"
#include "host/flightgear/io.h"
#include "host/panel/panel.h"
#include "host/pipeline/pipeline.h"
#include "host/sinks/flightgear_sink.h"
#include "host/sources/flightgear_source.h"
#include "tests/support.h"
#include "tests/udp_socket.h"

using namespace panelhost;
using namespace panelhost::flightgear;
using namespace jetpanel;
using testing_support::sourcePath;

namespace {

// FlightGear's side of the protocol: its property tree (the protocol's
// properties only), its output lines and its reading of input lines.
class SimulatedFlightGear {
public:
    explicit SimulatedFlightGear(const Protocol& p) : protocol_(p) {
        for (const Chunk& c : protocol_.output.chunks) props_[normalisePath(c.node)] = 0;
        set("/instrumentation/comm[0]/frequencies/selected-mhz", 118.0);
        set("/instrumentation/nav[0]/frequencies/selected-mhz", 108.0);
        set("/instrumentation/nav[1]/frequencies/selected-mhz", 108.0);
        set("/instrumentation/adf[0]/frequencies/selected-khz", 362);
        set("/instrumentation/transponder/id-code", 1200);
        set("/instrumentation/altimeter/setting-inhg", 29.92);
        set("/instrumentation/nav[0]/in-range", 1);
        set("/instrumentation/nav[1]/in-range", 1);
    }
    void set(const std::string& path, double v) { props_[normalisePath(path)] = v; }
    double get(const std::string& path) const { return props_.at(normalisePath(path)); }

    // One output line, without its separator, each field in its chunk's
    // format (the project's own protocol file).
    std::string outputLine() const {
        std::string line;
        const Direction& out = protocol_.output;
        for (size_t i = 0; i < out.chunks.size(); ++i) {
            const Chunk& c = out.chunks[i];
            const double v = props_.at(normalisePath(c.node)) * c.factor + c.offset;
            char field[64];
            const bool whole = c.type == ChunkType::Int || c.type == ChunkType::Bool;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            if (whole)
                std::snprintf(field, sizeof field, c.format.c_str(), static_cast<int>(std::lround(v)));
            else
                std::snprintf(field, sizeof field, c.format.c_str(), v);
#pragma GCC diagnostic pop
            if (i) line += out.varSeparator;
            line += field;
        }
        return line;
    }

    // Applies one input line (its separator at the end or not).
    void input(std::string line) {
        const Direction& in = protocol_.input;
        if (line.size() >= in.lineSeparator.size() &&
            line.compare(line.size() - in.lineSeparator.size(), std::string::npos, in.lineSeparator) == 0)
            line.resize(line.size() - in.lineSeparator.size());
        std::vector<std::string> fields;
        for (size_t at = 0;;) {
            const size_t next = line.find(in.varSeparator, at);
            fields.push_back(line.substr(at, next - at));
            if (next == std::string::npos) break;
            at = next + in.varSeparator.size();
        }
        ASSERT_EQ(fields.size(), in.chunks.size()) << line;
        for (size_t i = 0; i < in.chunks.size(); ++i) {
            const Chunk& c = in.chunks[i];
            double& prop = props_[normalisePath(c.node)];
            const double v = std::stod(fields[i]) * c.factor + c.offset;
            if (c.type == ChunkType::Bool) {
                if (c.relative && v != 0) prop = prop != 0 ? 0 : 1;
                if (!c.relative) prop = v != 0;
                continue;
            }
            double next = c.relative ? prop + v : v;
            if (c.max > c.min) {
                const double span = c.max - c.min;
                next = c.wrap ? next - std::floor((next - c.min) / span) * span : std::clamp(next, c.min, c.max);
            }
            prop = next;
        }
    }

private:
    const Protocol& protocol_;
    std::map<std::string, double> props_;
};

const Protocol& defaultProtocol() {
    static const Protocol p = parseProtocol(kDefaultProtocolText, kDefaultProtocolName);
    return p;
}

const InputRule& ruleOf(std::uint32_t token) {
    for (const InputRule& r : inputRules())
        if (r.token == token) return r;
    throw std::runtime_error("no input rule");
}

// FlightGear's line, read by the panel's feed: the token's value as the
// panel's variables keep it.
double echoed(ReceivedProperties& feed, const SimulatedFlightGear& fg, std::uint32_t token) {
    const ParseResult r = parseLine(defaultProtocol().output, fg.outputLine());
    EXPECT_TRUE(r.packet) << fg.outputLine();
    VariableStore store;
    for (auto [t, v] : feed.apply(*r.packet)) store.set(t, v);
    return store.number(token);
}

std::vector<double> vhfCounts(int lowMhz, int highMhz, int lastHundredths = 99) {
    std::vector<double> out;
    for (int m = lowMhz; m <= highMhz; ++m)
        for (int h = 0; h <= (m == highMhz ? lastHundredths : 99); ++h) out.push_back(encodeVhf({m, h}));
    return out;
}

std::vector<double> counts(double from, double to, double step) {
    std::vector<double> out;
    for (double v = from; v <= to; v += step) out.push_back(v);
    return out;
}

std::vector<double> bcdCodes(int digits, int highestDigit) {
    std::vector<double> out;
    int limit = 1;
    for (int i = 0; i < digits; ++i) limit *= highestDigit + 1;
    for (int n = 0; n < limit; ++n) {
        std::uint32_t bcd = 0;
        for (int i = 0, k = n; i < digits; ++i, k /= highestDigit + 1)
            bcd |= std::uint32_t(k % (highestDigit + 1)) << (4 * i);
        out.push_back(bcd);
    }
    return out;
}

struct Column {
    std::uint32_t token;
    std::vector<double> counts;  // every value the panel can tune, or a dense sweep of them
};

// Every count a tunable column can hold goes to FlightGear as its property
// and comes back, in FlightGear's output format, as the same count.
TEST(FlightGearRoundTrip, EveryCountSentComesBackAsItself) {
    const std::vector<Column> columns = {
        {TOK_COM_FREQUENCY, vhfCounts(118, 136)},       {TOK_NAV1_FREQUENCY, vhfCounts(108, 117)},
        {TOK_TACAN_FREQUENCY, vhfCounts(108, 117, 95)}, {TOK_ADF_FREQUENCY, bcdCodes(3, 9)},
        {TOK_TRANSPONDER_CODE, bcdCodes(4, 7)},         {TOK_NAV1_COURSE, counts(1, 360, 1)},
        {TOK_NAV2_COURSE, counts(1, 360, 1)},           {TOK_HEADING_BUG, counts(0.5, 360, 0.5)},
        {TOK_BARO_SETTING, counts(946, 1050, 1)},       {TOK_TRIM_POSITION, counts(-16383, 16383, 1)},
    };
    size_t checked = 0;
    for (const InputRule& rule : inputRules()) {
        if (rule.token == TOK_NONE) continue;
        const auto column =
            std::find_if(columns.begin(), columns.end(), [&](const Column& c) { return c.token == rule.token; });
        ASSERT_NE(column, columns.end()) << tokenName(rule.token, "?") << " is tunable but has no row here";
        SimulatedFlightGear fg(defaultProtocol());
        ReceivedProperties feed(defaultProtocol().output);
        int wrong = 0;
        for (double count : column->counts) {
            fg.set(rule.path, rule.property(count));
            const double back = echoed(feed, fg, rule.token);
            if (back != count && ++wrong <= 3)
                ADD_FAILURE() << tokenName(rule.token, "?") << " " << count << " sent as " << rule.property(count)
                              << ", echoed as " << back;
        }
        EXPECT_EQ(wrong, 0) << tokenName(rule.token, "?");
        ++checked;
    }
    EXPECT_EQ(checked, columns.size());
}

// FlightGear's own values (set in FlightGear, between the panel's counts)
// come to the nearest count; a click from there is sent as a change that
// puts FlightGear exactly on the panel's new count, and its echo lands on it.
TEST(FlightGearRoundTrip, FlightGearsValuesComeToTheNearestCountAndClicksLandOnTheirs) {
    struct Case {
        std::uint32_t token;
        double flightgear;  // FlightGear's property
        double count;       // the panel's count for it
        double clicked;     // the panel's count after a click
        double landed;      // FlightGear's property after the click
    };
    const Case cases[] = {
        {TOK_BARO_SETTING, 30.00, 1016, 1017, 1017 / 33.8638866667},
        {TOK_BARO_SETTING, 30.12, 1020, 1019, 1019 / 33.8638866667},
        {TOK_BARO_SETTING, 1013 / 33.8638866667, 1013, 1014, 1014 / 33.8638866667},
        {TOK_BARO_SETTING, 29.92, 1013, 1014, 1014 / 33.8638866667},
        {TOK_COM_FREQUENCY, 122.95, 0x2295, 0x2200, 122.00},
        {TOK_COM_FREQUENCY, 122.975, 0x2298, 0x2200, 122.00},
        {TOK_COM_FREQUENCY, 121.504, 0x2150, 0x2155, 121.55},
        {TOK_NAV1_FREQUENCY, 117.95, 0x1795, 0x0895, 108.95},
        {TOK_TACAN_FREQUENCY, 112.405, 0x1241, 0x1245, 112.45},
        {TOK_ADF_FREQUENCY, 362.5, 0x0363, 0x0364, 364},
        {TOK_TRANSPONDER_CODE, 1200, 0x1200, 0x7700, 7700},
        {TOK_NAV1_COURSE, 359.5, 359.5, 0.5, 0.5},
        {TOK_HEADING_BUG, 0.25, 0.25, 359.25, 359.25},
        {TOK_TRIM_POSITION, -0.03, -491, -490, -490 / 16383.0},
        {TOK_TRIM_POSITION, 0.5, 8192, 8193, 8193 / 16383.0},
    };
    for (const Case& c : cases) {
        const InputRule& rule = ruleOf(c.token);
        SCOPED_TRACE(std::string(tokenName(c.token, "?")) + " from " + std::to_string(c.flightgear));
        SimulatedFlightGear fg(defaultProtocol());
        ReceivedProperties feed(defaultProtocol().output);
        InputLines lines(defaultProtocol(), feed);
        fg.set(rule.path, c.flightgear);
        ASSERT_EQ(echoed(feed, fg, c.token), c.count);
        fg.input(lines.line({{c.token, c.count}}, {{c.token, c.clicked}}, false, {c.token}));
        EXPECT_NEAR(fg.get(rule.path), c.landed, 1e-4);  // from the value as FlightGear printed it
        EXPECT_EQ(echoed(feed, fg, c.token), c.clicked);
    }
}

// --- a live FlightGear that answers late ---------------------------------------------

using Udp = testing_support::UdpSocket;

// FlightGear on the loopback, stepped with the panel's simulated time: it
// writes a packet every 1/rate seconds and applies what the panel sends
// delay seconds after it arrives (FlightGear's frames under a software
// renderer); the packets in between still carry the old values. The pilot
// clicks at the given times.
struct LateFlightGear : Source {
    FlightGearSource& panelSide;
    const FlightGearSink* sink = nullptr;
    SimulatedFlightGear fg{defaultProtocol()};
    Udp out, in;
    std::uint16_t feedPort = 0, inputPort = 0;
    double rate = 4, delay = 1.7, nextPacket = 0, end = 0;
    std::deque<std::pair<double, std::string>> arriving;
    size_t linesHeard = 0;
    std::uint64_t packetsSent = 0;
    std::map<std::int64_t, std::uint32_t> clicks;  // update -> event

    LateFlightGear(FlightGearSource& s, std::uint16_t feed) : panelSide(s), feedPort(feed) { inputPort = in.bind(); }

    void feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) override {
        // What the panel sent after the last update reaches FlightGear now.
        for (int i = 0; i < 1000 && sink && linesHeard < sink->sender().sent(); ++i) {
            if (auto line = in.receive(0)) {
                arriving.emplace_back(time + delay, *line);
                ++linesHeard;
            } else {
                ::usleep(1000);
            }
        }
        while (!arriving.empty() && arriving.front().first <= time) {
            fg.input(arriving.front().second);
            arriving.pop_front();
        }
        if (time >= nextPacket) {
            ASSERT_TRUE(out.sendTo(feedPort, fg.outputLine() + "\n"));
            ++packetsSent;
            nextPacket += 1 / rate;
        }
        panelSide.feed(time, aircraft, inputs);
        for (int i = 0; i < 1000 && panelSide.counters().accepted < packetsSent; ++i) {
            ::usleep(1000);
            panelSide.feed(time, aircraft, inputs);
        }
        const auto click = clicks.find(updateAt(time));
        if (click != clicks.end()) aircraft.send(click->second, 0);
    }
    std::optional<double> duration() const override { return end; }
};

struct Trace : Sink {
    std::vector<std::int32_t> com;
    std::vector<double> baro;
    void frame(const Frame& f) override {
        com.push_back(f.aircraft.variables().raw(TOK_COM_FREQUENCY).integer);
        baro.push_back(f.aircraft.variables().number(TOK_BARO_SETTING));
    }
};

// The values a trace went through from the first time it held first.
template <typename T>
std::vector<T> changesFrom(const std::vector<T>& values, T first) {
    std::vector<T> out;
    for (auto v = std::find(values.begin(), values.end(), first); v != values.end(); ++v)
        if (out.empty() || out.back() != *v) out.push_back(*v);
    return out;
}

// COM 122.95 and four kHz-up clicks 1.5 s apart, each echoed 1.7 s late at
// 4 packets a second: the panel never shows a stale echo, and both ends
// reach 122.15 (the wrap's -0.95 once, not twice). Then three baro clicks
// 0.2 s apart, all while the first is in flight: 1013 to 1016 mb, each step
// sent once.
TEST(FlightGearRoundTrip, ClicksWhileAnEchoIsInFlightAreNeitherLostNorDoubled) {
    std::vector<std::string> log;
    auto keep = [&](const std::string& l) { log.push_back(l); };
    FlightGearSource source({"127.0.0.1:0", "", "", "max"}, keep);
    const std::string& listening = log.at(0);
    const auto port = static_cast<std::uint16_t>(std::stoi(listening.substr(listening.rfind(':') + 1)));
    LateFlightGear late(source, port);
    ASSERT_NE(late.inputPort, 0);
    late.fg.set("/instrumentation/comm[0]/frequencies/selected-mhz", 122.95);
    late.end = 14;
    for (double t : {1.0, 2.5, 4.0, 5.5}) late.clicks[updateAt(t)] = EVT_COM_FRACTION_INC;
    for (double t : {9.0, 9.2, 9.4}) late.clicks[updateAt(t)] = EVT_BARO_INC;
    FlightGearSink sink(source, "127.0.0.1:" + std::to_string(late.inputPort), keep);
    late.sink = &sink;

    Aircraft aircraft;
    Panel panel(loadPanel(sourcePath("panels/jetpanel.ini")), aircraft, JETPANEL_MODULE_DIR, {}, true);
    Pipeline pipeline(late, aircraft, panel);
    Trace trace;
    pipeline.addSink(trace);
    pipeline.addSink(sink);
    ASSERT_EQ(pipeline.run(late.end), Pipeline::Outcome::Finished);

    EXPECT_EQ(changesFrom(trace.com, 0x2295), (std::vector<std::int32_t>{0x2295, 0x2200, 0x2205, 0x2210, 0x2215}));
    EXPECT_NEAR(late.fg.get("/instrumentation/comm[0]/frequencies/selected-mhz"), 122.15, 1e-6);
    EXPECT_EQ(changesFrom(trace.baro, 1013.0), (std::vector<double>{1013, 1014, 1015, 1016}));
    EXPECT_NEAR(late.fg.get("/instrumentation/altimeter/setting-inhg") * 33.8638866667, 1016, 1e-4);
    EXPECT_EQ(sink.sender().sent(), 7u);
}

}  // namespace
