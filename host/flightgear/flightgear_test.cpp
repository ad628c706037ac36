// The FlightGear feed: protocol files, lines, the mapping's conversions, the
// shared real recording replayed onto the gauges, the same lines as live UDP
// packets on 127.0.0.1, and the lines that go back to FlightGear.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/aircraft/aircraft.h"
#include "host/core/loaded_gauge.h"
#include "host/flightgear/io.h"
#include "host/panel/panel.h"
#include "host/sinks/flightgear_sink.h"
#include "host/sources/flightgear_source.h"
#include "tests/support.h"
#include "tests/udp_socket.h"

using namespace panelhost;
using namespace panelhost::flightgear;
using namespace jetpanel;
using testing_support::modulePath;
using testing_support::sourcePath;

namespace {

// A real flight as comma separated text, with the column names in its first line.
const std::string kRecording = sourcePath("tests/data/flightgear/c172p-ksfo-turns.csv");
// The protocol that describes the recording's columns. The replay and live tests parse the same
// lines with it.
const std::string kPanelrec = sourcePath("tests/data/flightgear/panelrec.xml");

// Returns the message of a refused protocol text, or "accepted", so that a table can compare both
// outcomes as strings. An exception of another type is not caught and fails the test.
std::string errorOf(const std::string& xml) {
    try {
        parseProtocol(xml, "p.xml");
    } catch (const HostError& e) {
        return e.what();
    }
    return "accepted";
}

std::string wrap(const std::string& output) {
    return "<?xml version=\"1.0\"?>\n<PropertyList>\n<generic>\n<output>\n" + output +
           "</output>\n</generic>\n</PropertyList>\n";
}

// A float and an int column, the smallest protocol that needs a field separator. The differing
// types let the line tests tell "2.5 is a number" from "2.5 is no whole number".
const char* kTwoChunks =
    "<var_separator>,</var_separator><line_separator>newline</line_separator>\n"
    "<chunk><node>/a</node><type>float</type></chunk>\n"
    "<chunk><node>/b</node><type>int</type></chunk>\n";

// --- protocol files ---------------------------------------------------------

TEST(FlightGearProtocol, ReadsTheSharedProtocolFile) {
    Protocol p = loadProtocol(kPanelrec);
    ASSERT_TRUE(p.output.present);
    EXPECT_FALSE(p.input.present);
    EXPECT_EQ(p.output.lineSeparator, "\n");
    EXPECT_EQ(p.output.varSeparator, ",");
    // The positions checked below pin the order of the chunks as well as their types: a chunk lost
    // or added early in the file would shift them.
    ASSERT_EQ(p.output.chunks.size(), 37u);
    EXPECT_EQ(p.output.chunks[0].node, "/sim/time/elapsed-sec");
    EXPECT_EQ(p.output.chunks[0].type, ChunkType::Float);
    EXPECT_EQ(p.output.chunks[11].type, ChunkType::Bool);
    EXPECT_EQ(p.output.chunks[23].type, ChunkType::Int);
    EXPECT_EQ(p.output.chunks[23].name, "transponder-code");
    // The escaped newline at the end of the preamble is a newline.
    EXPECT_EQ(p.output.preamble.substr(0, 13), "sim-time-sec,");
    EXPECT_EQ(p.output.preamble.back(), '\n');
}

TEST(FlightGearProtocol, ReadsTheProjectsOwnBothWays) {
    // The empty name selects the protocol that is compiled in.
    Protocol p = protocolFor("");
    EXPECT_EQ(p.file, "jetpanel.xml");
    ASSERT_TRUE(p.input.present);
    // With relative chunks a line can carry 0 for what did not change, and FlightGear adds nothing
    // there.
    for (const Chunk& c : p.input.chunks) EXPECT_TRUE(c.relative) << c.node;
    EXPECT_EQ(p.input.lineSeparator, "\n");
    // The file in the repository is the one built in.
    std::ifstream in(sourcePath("flightgear/jetpanel.xml"));
    // Compared as whole text, so a changed blank or comment in the repository's file counts as a
    // difference too.
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), kDefaultProtocolText);
}

TEST(FlightGearProtocol, FactorOffsetSeparatorsAndLimits) {
    Protocol p =
        parseProtocol(wrap("<var_separator>tab</var_separator><line_separator>\\r\\n</line_separator>\n"
                           "<chunk><node>/a</node><type>double</type><factor>2</factor><offset>-1.5</offset></chunk>\n"
                           "<chunk><node>/b</node><type>boolean</type></chunk>\n"),
                      "p.xml");
    EXPECT_EQ(p.output.varSeparator, "\t");
    EXPECT_EQ(p.output.lineSeparator, "\r\n");
    EXPECT_EQ(p.output.chunks[0].factor, 2);
    EXPECT_EQ(p.output.chunks[0].offset, -1.5);
    EXPECT_EQ(p.output.chunks[0].line, 6);
    EXPECT_EQ(p.output.chunks[1].type, ChunkType::Bool);
    // The longest line is two fields of kMaxField characters, one tab between them and the two
    // characters of CR LF.
    EXPECT_EQ(p.output.maxLineLength(), 2 * kMaxField + 1 + 2);
}

TEST(FlightGearProtocol, BadFilesAreRefusedWithFileAndLine) {
    struct Case {
        std::string xml, message;
    };
    // The cases run from text that is no XML, through a wrong root or structure, to single values
    // that cannot be used. A few are well-formed XML that is refused by rule: binary mode,
    // includes, a DOCTYPE, and 2 MiB of blanks, which is over the size limit.
    const Case cases[] = {
        {"", "p.xml:1: no element found"},
        {"<PropertyList><generic><output>", "p.xml:1: no element found"},
        {"<?xml version=\"1.0\"?>\n<PropertyList>\n<generic>\n</PropertyList>", "p.xml:4: mismatched tag"},
        {"<?xml version=\"1.0\"?>\n<protocol/>", "p.xml:2: the root element is <protocol>, not <PropertyList>"},
        {"<PropertyList/>", "p.xml: no <generic> in <PropertyList>"},
        {"<PropertyList>\n<generic/>\n</PropertyList>", "p.xml:2: <generic> has neither <output> nor <input>"},
        {wrap("<binary_mode>true</binary_mode><chunk><node>/a</node></chunk>"),
         "p.xml:5: binary protocols are not read; use the ASCII form"},
        {wrap("<chunk><name>x</name></chunk>\n"), "p.xml:5: <chunk> \"x\" has no <node>"},
        {wrap("<var_separator>,</var_separator>\n<chunk><node>/a</node><type>flaot</type></chunk>"),
         "p.xml:6: <type> is \"flaot\", not one of int, bool, float, double, string, byte, word, fixed"},
        {wrap("<chunk><node>/a</node><factor>0</factor></chunk>"),
         "p.xml:5: <factor> is 0: the column would carry nothing"},
        {wrap("<chunk><node>/a</node><offset>1,5</offset></chunk>"), "p.xml:5: <offset> is \"1,5\", not a number"},
        {wrap("<chunk><node>/a</node><factor>nan</factor></chunk>"), "p.xml:5: <factor> is \"nan\", not a number"},
        {wrap("<chunk><node>/a</node></chunk><chunk><node>/b</node></chunk>"),
         "p.xml:4: <output> has several chunks but no <var_separator>"},
        {wrap("<chunk>\n<node><x/></node></chunk>"), "p.xml:6: <node> holds an element, not a value"},
        {wrap("</output><output>"), "p.xml:4: <output> has no <chunk>"},
        {"<PropertyList include=\"other.xml\"/>",
         "p.xml:1: <PropertyList include=...>: includes are not supported; give one file"},
        // Entities cannot be declared: no DOCTYPE at all.
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n<PropertyList/>",
         "p.xml:2: a DOCTYPE is not allowed in a protocol file"},
        {std::string("<PropertyList>\xff</PropertyList>"), "p.xml:1: not well-formed (invalid token)"},
        {std::string(2 << 20, ' '), "p.xml: larger than 1 MiB, not a protocol file"},
    };
    // The text shown on a failure is cut to 120 characters, because one case is 2 MiB long.
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.xml), c.message) << c.xml.substr(0, 120);
    // The counterpart: a sound body in the same wrapper is accepted, so the refusals above come
    // from the bodies and not from the wrapper.
    EXPECT_EQ(errorOf(wrap(kTwoChunks)), "accepted");
}

TEST(FlightGearProtocol, MissingFileAndNoOutput) {
    EXPECT_THROW(loadProtocol("/nonexistent/p.xml"), HostError);
    try {
        // An <input> alone is a valid protocol for the parser; the demand for an <output> is made
        // by protocolFor. A single chunk also needs no <var_separator>.
        Protocol p = parseProtocol(
            "<PropertyList><generic><input><chunk><node>/a</node></chunk></input></generic></PropertyList>", "in.xml");
        EXPECT_FALSE(p.output.present);
        ASSERT_TRUE(p.input.present);
        EXPECT_EQ(p.input.lineSeparator, "\n");  // FlightGear ends its input lines with a newline
    } catch (const HostError& e) {
        ADD_FAILURE() << e.what();
    }
}

TEST(FlightGearProtocol, PathsInEitherSpelling) {
    // The index [0] is dropped because it names the same node as no index at all.
    EXPECT_EQ(normalisePath("/instrumentation/nav[0]/frequencies/selected-mhz"),
              "instrumentation/nav/frequencies/selected-mhz");
    EXPECT_EQ(normalisePath("instrumentation/nav/frequencies/selected-mhz"),
              "instrumentation/nav/frequencies/selected-mhz");
    // Another index has to stay, or the second radio would be taken for the first.
    EXPECT_EQ(normalisePath("/instrumentation/nav[1]/in-range"), "instrumentation/nav[1]/in-range");
    // Empty path parts go as well, whether from a leading, a doubled or a trailing slash.
    EXPECT_EQ(normalisePath("//a//b[0]/"), "a/b");
}

// --- lines ------------------------------------------------------------------

TEST(FlightGearLines, GoodLinesAndEveryFault) {
    // The protocol has two columns, so a good line has one separator. Every faulty case expects
    // one particular fault, since the counters and messages are built on which fault it was.
    Protocol p = parseProtocol(wrap(kTwoChunks), "p.xml");
    struct Case {
        std::string line;
        std::optional<Fault> fault;
        // Left at 0 by the faulty cases, where no values are compared.
        double a = 0, b = 0;
    };
    // Which fault wins matters where a line has two. The empty line has too few fields as well,
    // but is reported as not a number. The cases with control characters pass an explicit length
    // of 6, because a string literal with a NUL inside would otherwise end there and become the
    // line "1.5".
    const Case cases[] = {
        {"1.5,2", std::nullopt, 1.5, 2},
        {" -1e3 ,  7", std::nullopt, -1000, 7},  // printf's padding
        {"+0.25,+3", std::nullopt, 0.25, 3},
        {"1.5,2\r", std::nullopt, 1.5, 2},  // a line written with CR LF
        {"1.5", Fault::TooFewFields},
        {"", Fault::NotANumber},
        {"1.5,2,3", Fault::TooManyFields},
        {"1.5,2,", Fault::TooManyFields},
        {"abc,2", Fault::NotANumber},
        {"1.5,2.5", Fault::NotANumber},  // an int chunk takes whole numbers
        {"1.5x,2", Fault::NotANumber},
        {"nan,2", Fault::NotANumber},
        {"inf,2", Fault::NotANumber},
        {"0x10,2", Fault::NotANumber},
        {"1.5,99999999999999999999", Fault::NotANumber},
        {std::string("1.5,\x01\x02", 6), Fault::Garbage},
        {std::string("1.5\0,2", 6), Fault::Garbage},
        {"1.5,\x7f", Fault::Garbage},
        {"1." + std::string(300, '5') + ",2", Fault::TooLong},
        {std::string(600, '1'), Fault::TooLong},
    };
    for (const Case& c : cases) {
        ParseResult r = parseLine(p.output, c.line);
        if (!c.fault) {
            // ASSERT, because the next line reads the packet, which a refused line does not have.
            ASSERT_TRUE(r.packet) << c.line << ": " << faultName(r.fault);
            EXPECT_EQ(r.packet->values, (std::vector<double>{c.a, c.b})) << c.line;
        } else {
            EXPECT_FALSE(r.packet) << c.line;
            EXPECT_EQ(r.fault, *c.fault) << c.line << ": " << faultName(r.fault);
        }
    }
}

TEST(FlightGearLines, SplittingSkipsPreambleAndPostamble) {
    Protocol p = parseProtocol(
        wrap(std::string(kTwoChunks) + "<preamble>a,b\\n</preamble><postamble>end\\n</postamble>"), "p.xml");
    // Four things are skipped or kept here: the preamble line and the postamble line go, the blank
    // line in the middle goes, and the two data lines stay in order.
    auto lines = splitLines(p.output, "a,b\n1,2\n\n3,4\nend\n");
    EXPECT_EQ(lines, (std::vector<std::string_view>{"1,2", "3,4"}));
    // The last line counts without its separator, as in a file that was cut off or a datagram that
    // has none.
    EXPECT_EQ(splitLines(p.output, "5,6"), (std::vector<std::string_view>{"5,6"}));
    // A datagram with nothing but the preamble gives no line at all, so it is neither accepted nor
    // counted as a fault.
    EXPECT_TRUE(splitLines(p.output, "a,b\n").empty());
}

// The streaming reader gives splitLines' lines whatever the reads bring:
// one byte at a time, a few, or whole blocks; a line longer than any
// FlightGear writes comes as its start, and the reader never holds it whole.
TEST(FlightGearLines, TheStreamingReaderGivesTheSameLines) {
    Protocol p = parseProtocol(
        wrap(std::string(kTwoChunks) + "<preamble>a,b\\n</preamble><postamble>end\\n</postamble>"), "p.xml");
    // Three times the largest message, so the line spans several limits and its end has to be
    // skipped without being stored.
    const std::string longLine(3 * kMaxMessage, '7');
    // Besides ordinary text these hold the awkward ends: no final separator, a preamble alone,
    // nothing at all, an overlong line in the middle and at the end, and a text that stops inside
    // the postamble, where "en" could still have become "end".
    const std::string texts[] = {"a,b\n1,2\n\n3,4\nend\n",
                                 "5,6",
                                 "a,b\n",
                                 "a,b\nend\n",
                                 "",
                                 "a,b\n1,2\n" + longLine + "\n3,4\n" + longLine,
                                 "1,2\nen",
                                 "1,2\nend"};
    for (const std::string& text : texts) {
        // splitLines sees the text whole and serves as the reference for the reader, which sees it
        // in pieces.
        const std::vector<std::string_view> whole = splitLines(p.output, text);
        // Steps of 1, 3 and 7 cut the preamble, the separators and the numbers at different
        // places; kBlock is the other extreme, where a short text comes in one read.
        for (size_t step : {size_t(1), size_t(3), size_t(7), LineReader::kBlock}) {
            size_t at = 0;
            LineReader reader(p.output, [&](char* buffer, size_t room) {
                // The smallest of the step, the room offered and what is left. At the end of the
                // text that is 0, which tells the reader that nothing more will come.
                const size_t n = std::min({step, room, text.size() - at});
                std::copy_n(text.data() + at, n, buffer);
                at += n;
                return n;
            });
            std::vector<std::string> got;
            while (auto line = reader.next()) got.emplace_back(*line);
            // Stops here on a difference in number, since the loop below indexes both lists with
            // the same i.
            ASSERT_EQ(got.size(), whole.size()) << text.substr(0, 40) << " by " << step;
            // An overlong line is expected as its first kMaxMessage + 1 characters: one more than
            // a message may have, enough to recognise it as too long.
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_EQ(got[i], whole[i].substr(0, kMaxMessage + 1)) << text.substr(0, 40) << " by " << step;
        }
    }
}

TEST(FlightGearLines, InputLinesUndoFactorAndOffset) {
    // No line separator is given, so the newline at the end of the expected lines is the default.
    // The four chunks cover a scaled double, an int, a bool and a string.
    Protocol p = parseProtocol(
        "<PropertyList><generic><input><var_separator>;</var_separator>"
        "<chunk><node>/a</node><type>double</type><factor>2</factor><offset>1</offset></chunk>"
        "<chunk><node>/b</node><type>int</type></chunk><chunk><node>/c</node><type>bool</type></chunk>"
        "<chunk><node>/d</node><type>string</type></chunk></input></generic></PropertyList>",
        "in.xml");
    // Written is (value - offset) / factor, the reverse of what FlightGear does on reading: (5 -
    // 1) / 2 is 2. The int rounds 2.6 to 3, and the string column is sent empty.
    EXPECT_EQ(formatLine(p.input, {5, 2.6, 1, 0}), "2;3;1;\n");
    // Values that cannot be written as they are still give a readable line: NaN goes out as 0,
    // which becomes (0 - 1) / 2 = -0.5, and 1e12 stops at the largest 32-bit int.
    EXPECT_EQ(formatLine(p.input, {NAN, 1e12, 0, 0}), "-0.5;2147483647;0;\n");
}

// --- the mapping --------------------------------------------------------------

TEST(FlightGearMapping, Conversions) {
    struct Case {
        const char* what;
        // The tight default suits exact results; a case may name a wider tolerance where its
        // expected value is rounded.
        double got, expected, tolerance = 1e-9;
    };
    // The cases pair normal values with those outside the range. VHF codes drop the leading 1, so
    // 121.50 MHz is 0x2150. TACAN is held between 108.00 and 117.95, and ADF stops at 999. Flaps
    // at rest between the ends give 8190, while flaps on the move avoid that neighbourhood: 0.5 *
    // 16382 is 8191, but 8187 is expected. Gear at 0.99999 would round to 16383 and has to stay at
    // 16382, so that nearly down is not shown as down.
    const Case cases[] = {
        {"Mach 0.64", convert::mach(0.64), 13107},
        {"Mach 1", convert::mach(1), 20479.6875},
        {"29.92 inHg: the nearest whole millibar", convert::millibars(29.92), 1013},
        {"1013.25 mb", convert::inHg(1013.25), 29.9213, 1e-4},
        {"121.50 MHz", double(convert::vhfBcd(121.5)), 0x2150},
        {"109.55 MHz (float)", double(convert::vhfBcd(109.550003)), 0x0955},
        {"117.95 MHz", double(convert::vhfBcd(117.95)), 0x1795},
        {"108.00 MHz", double(convert::vhfBcd(108.0)), 0x0800},
        {"136.975 MHz, nearest 10 kHz", double(convert::vhfBcd(136.975)), 0x3698},
        {"0 MHz", double(convert::vhfBcd(0)), 0x0000},
        {"250 MHz", double(convert::vhfBcd(250)), 0x9999},
        {"BCD 0x2150", convert::vhfMhz(0x2150), 121.5},
        {"TACAN 112.40", double(convert::tacanBcd(112.4)), 0x1240},
        {"TACAN 120.00", double(convert::tacanBcd(120)), 0x1795},
        {"TACAN 100.00", double(convert::tacanBcd(100)), 0x0800},
        {"ADF 362", double(convert::adfBcd(362.0)), 0x0362},
        {"ADF 1700", double(convert::adfBcd(1700)), 0x0999},
        {"ADF -5", double(convert::adfBcd(-5)), 0x0000},
        {"BCD 0x0362", convert::adfKhz(0x0362), 362},
        {"squawk 4521", double(convert::squawkBcd(4521)), 0x4521},
        {"squawk 7", double(convert::squawkBcd(7)), 0x0007},
        {"squawk 12000", double(convert::squawkBcd(12000)), 0x9999},
        {"BCD 0x1200", convert::squawk(0x1200), 1200},
        {"needle right 10", convert::deviation(10), -127},
        {"needle left 3.6", convert::deviation(-3.6), 45.72},
        {"needle 25", convert::deviation(25), -127},
        {"glide slope up 1", convert::glideSlope(1), -120},
        {"glide slope -0.5", convert::glideSlope(-0.5), 60},
        {"TO", static_cast<double>(convert::toFrom(1, 0, 1)), 1},
        {"FROM", static_cast<double>(convert::toFrom(0, 1, 1)), 2},
        {"neither", static_cast<double>(convert::toFrom(0, 0, 1)), 0},
        {"TO out of range", static_cast<double>(convert::toFrom(1, 0, 0)), 0},
        {"DME 1.791", convert::distance(1.791, 1), 1.791},
        {"DME out of range", convert::distance(12, 0), -1},
        {"212 degF", convert::celsius(212), 100},
        {"oil 114.429 degF", convert::oilTemperature(114.429), (114.429 - 32) * 5 / 9 * 163.84},
        {"oil 40 psi", convert::oilPressure(40), 12000},
        {"2700 rpm N1", convert::n1FromRpm(2700), 100},
        {"675 rpm N1", convert::n1FromRpm(675), 25},
        {"700 rpm N2", convert::n2FromRpm(700), 60},
        {"2700 rpm N2", convert::n2FromRpm(2700), 100},
        {"-50 rpm N2", convert::n2FromRpm(-50), 0},
        {"N1 25 %", convert::n1Raw(25), 4238},
        {"N1 98 %", convert::n1Raw(98), 17561},
        {"N2 50 %", convert::n2Raw(50), 9133},
        {"N2 98 %", convert::n2Raw(98), 17332},
        {"ITT 250 degC", convert::ittRaw(250), 8924},
        {"ITT 855 degC", convert::ittRaw(855), 19759},
        {"ITT -20 degC", convert::ittRaw(-20), 0},
        {"pump at 60 % N2", convert::hydraulic(60), 12288},
        {"pump at 25 % N2", convert::hydraulic(25), 6144},
        {"6.19 gph", convert::fuelFlow(6.19), 37.14},
        {"flaps up", convert::flaps(0, 0, true), 0},
        {"flaps 0.004", convert::flaps(0.004, 0.01, true), 0},
        {"flaps 0.33 at rest", convert::flaps(0.33, 0.33, true), 8190},
        {"flaps 0.66 at rest", convert::flaps(0.66, 0.66, true), 8190},
        {"flaps 0.33 first packet", convert::flaps(0.33, 0, false), 8190},
        {"flaps travelling", convert::flaps(0.2, 0.19, true), std::round(0.2 * 16382)},
        {"flaps travelling past half", convert::flaps(0.5, 0.49, true), 8187},
        {"flaps down", convert::flaps(1, 0.9, true), 16382},
        {"gear down", convert::gear(1), 16383},
        {"gear up", convert::gear(0), 0},
        {"gear half", convert::gear(0.5), 8192},
        {"gear nearly down", convert::gear(0.99999), 16382},
        {"gear nearly up", convert::gear(0.00001), 1},
        {"speedbrake out", convert::speedbrake(1), 16383},
        {"trim -0.03: the nearest count", convert::trim(-0.03), -491},
        {"trim 2", convert::trim(2), 16383},
        {"trim back", convert::trimNorm(-491.49), -0.03},
    };
    // The name of the case is printed with a failure, since the numbers alone do not tell which
    // conversion went wrong.
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, c.tolerance) << c.what;
}

TEST(FlightGearMapping, TheDocumentShowsTheTableOfTheCode) {
    // The table in the document must contain the generated text character for character. On a
    // failure the message prints the current table, ready to be pasted into the document.
    std::ifstream in(sourcePath("docs/flightgear.md"));
    std::stringstream readme;
    readme << in.rdbuf();
    EXPECT_NE(readme.str().find(mappingTable()), std::string::npos) << "docs/flightgear.md should hold, as it stands:\n"
                                                                    << mappingTable();
}

TEST(FlightGearMapping, TheSharedRecordingsColumnsAndWhatItLacks) {
    // The protocol's columns alone decide this; no line has been applied yet.
    ReceivedProperties feed(loadProtocol(kPanelrec).output);
    EXPECT_TRUE(feed.hasTime());
    EXPECT_TRUE(feed.has(Property::Rpm));
    EXPECT_FALSE(feed.has(Property::N1Percent));
    // Each entry is the property's path with the default it keeps in brackets. The second radio
    // counts as in range by default, the other two rest at 0.
    EXPECT_EQ(feed.missingProperties(), (std::vector<std::string>{"/instrumentation/nav[1]/in-range (1)",
                                                                  "/surface-positions/speedbrake-pos-norm (0)",
                                                                  "/controls/flight/elevator (0)"}));
    // The two tokens follow from the missing columns for speedbrake and elevator. The missing
    // in-range flag is not listed here, although its default stays in force.
    EXPECT_EQ(feed.undrivenTokens(), (std::vector<std::string>{"TOK_AIRBRAKE_POSITION", "TOK_AUTO_TRIM_INPUT"}));
}

TEST(FlightGearMapping, UnknownColumnsAreIgnoredAndFactorsUndone) {
    // Four columns: one the panel does not know, the airspeed with a factor and an offset and no
    // leading slash, the heading, and a second source of airspeed.
    Protocol p =
        parseProtocol(wrap("<var_separator>,</var_separator>"
                           "<chunk><node>/something/else</node><type>float</type></chunk>"
                           "<chunk><node>instrumentation/airspeed-indicator/indicated-speed-kt</node><type>float</type>"
                           "<factor>10</factor><offset>5</offset></chunk>"
                           "<chunk><node>/orientation/heading-magnetic-deg</node><type>float</type></chunk>"
                           "<chunk><node>/velocities/airspeed-kt</node><type>float</type></chunk>"),
                      "p.xml");
    ReceivedProperties feed(p.output);
    EXPECT_FALSE(feed.hasTime());
    // The airspeed field 1005 is undone as (1005 - 5) / 10 = 100. The 123 belongs to the unknown
    // column and must not turn up anywhere.
    auto values = feed.apply(*parseLine(p.output, "123,1005,90,50").packet);
    std::map<std::uint32_t, double> got(values.begin(), values.end());
    // Two tokens from four columns: the unknown column and the second airspeed, 50, add nothing.
    EXPECT_EQ(got.size(), 2u);
    EXPECT_DOUBLE_EQ(got[TOK_AIRSPEED], 100);  // the first column of a property counts
    EXPECT_DOUBLE_EQ(got[TOK_HEADING], 90);
}

// --- the shared recording, replayed -----------------------------------------------

// The recording's own row in force at time t, read here without the
// product's parser: column name -> text.
std::map<std::string, std::string> rowAt(double t) {
    // Reads the file afresh from its start on each call, so the times asked for may come in any
    // order. The result is empty when t lies before the first row.
    std::ifstream in(kRecording);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names;
    std::stringstream header(line);
    for (std::string n; std::getline(header, n, ',');) names.push_back(n);
    std::map<std::string, std::string> row;
    while (std::getline(in, line)) {
        std::stringstream s(line);
        std::map<std::string, std::string> r;
        // The work is done in the loop's condition: getline reads the next field straight into the
        // map under its column name. A row with fewer fields ends the loop early.
        for (size_t i = 0; i < names.size() && std::getline(s, r[names[i]], ','); ++i) {
        }
        // Stops at the first later row, which relies on rows in rising time. The row before it,
        // kept below, is the one in force, as a replay holds its last line until the next one is
        // due.
        if (std::stod(r["sim-time-sec"]) > t) break;
        row = r;
    }
    return row;
}

// Runs the replay into a store, next to the plain reading of the same file by rowAt. Each test
// gets a fresh replay that starts at the beginning.
class RecordingReplay : public ::testing::Test {
protected:
    RecordingReplay() : replay(kRecording, loadProtocol(kPanelrec)) {}

    // Replays to time t into the store; returns the row in force.
    std::map<std::string, std::string> to(double t) {
        // The replay only moves forward, so a test has to call this with rising times. The store
        // keeps what earlier calls left, since a call returns just the values of the lines it
        // took.
        for (auto [token, v] : replay.advanceTo(t)) store.set(token, v);
        return rowAt(t);
    }
    // Read as unsigned, because the expected BCD codes are written as hexadecimal digits: 0x2150
    // for 121.50.
    std::uint32_t integer(std::uint32_t token) const { return static_cast<std::uint32_t>(store.raw(token).integer); }
    double number(std::uint32_t token) const { return store.number(token); }

    RecordingPlayer replay;
    VariableStore store;
};

TEST_F(RecordingReplay, RadiosTranspondersFlapsAndBrakeAtTheirMoments) {
    // A marker that no real position can equal, since flaps counts run from 0 to 16382.
    constexpr double kTravelling = -1;  // the flaps between positions: the indicator's bars
    struct Moment {
        double t;
        std::uint32_t com, nav1, adf, xpdr;
        double flaps, brake;
    };
    // From the recording: flaps 1.0 settled by 9.9 s, 0.33 from 12.7 s,
    // 0.66 from 41.6 s, 0 from 73.8 s; COM 121.50 from 25.7 s; transponder
    // 4521 from 1 s and 1200 from 100.7 s; ADF 362 from 55.7 s; NAV1 109.55
    // from 85.5 s; parking brake set until 5.5 s and from 100.667 to 100.775 s.
    const Moment moments[] = {
        {0.5, 0x1885, 0x1580, 0x0370, 0x1200, 0, 1},
        {9.95, 0x1885, 0x1580, 0x0370, 0x4521, 16382, 0},
        {12.0, 0x1885, 0x1580, 0x0370, 0x4521, kTravelling, 0},
        {20, 0x1885, 0x1580, 0x0370, 0x4521, 8190, 0},
        {30, 0x2150, 0x1580, 0x0370, 0x4521, 8190, 0},
        {45, 0x2150, 0x1580, 0x0370, 0x4521, 8190, 0},
        {60, 0x2150, 0x1580, 0x0362, 0x4521, 8190, 0},
        {80, 0x2150, 0x1580, 0x0362, 0x4521, 0, 0},
        {90, 0x2150, 0x0955, 0x0362, 0x4521, 0, 0},
        {100.7, 0x2150, 0x0955, 0x0362, 0x1200, 0, 1},
        {110, 0x2150, 0x0955, 0x0362, 0x1200, 0, 0},
    };
    // The moments rise, as the replay needs. Each lies away from the changes listed above, or just
    // after one, so an interval of one line does not decide the result.
    for (const Moment& m : moments) {
        to(m.t);
        EXPECT_EQ(integer(TOK_COM_FREQUENCY), m.com) << m.t;
        EXPECT_EQ(integer(TOK_NAV1_FREQUENCY), m.nav1) << m.t;
        EXPECT_EQ(integer(TOK_ADF_FREQUENCY), m.adf) << m.t;
        EXPECT_EQ(integer(TOK_TRANSPONDER_CODE), m.xpdr) << m.t;
        double flaps = number(TOK_FLAPS_POSITION);
        // While the flaps travel the exact count depends on the moment, so the test only excludes
        // the settled readings: both ends and the band from 8188 to 8192 around the middle
        // position.
        if (m.flaps == kTravelling)
            EXPECT_TRUE(flaps > 0 && flaps < 16382 && (flaps < 8188 || flaps > 8192)) << m.t << ": " << flaps;
        else
            EXPECT_EQ(flaps, m.flaps) << m.t;
        EXPECT_EQ(number(TOK_PARKING_BRAKE), m.brake) << m.t;
        // The same at every moment: the second radio is not retuned in this recording.
        EXPECT_EQ(integer(TOK_TACAN_FREQUENCY), 0x1240u) << m.t;  // NAV2 112.40: channel 088
    }
    // The recording is clean text for this protocol, so a dropped line would mean that the parser
    // refuses something FlightGear really writes.
    EXPECT_EQ(replay.counters().droppedTotal(), 0u);
}

TEST_F(RecordingReplay, EveryLineTakenAndTheEngineStackMoves) {
    EXPECT_NEAR(replay.duration(), 177.292, 1e-9);
    // Far beyond the end, so the remaining lines are taken in one call. The store then holds the
    // last value of each token.
    to(1e9);
    EXPECT_TRUE(replay.advanceTo(2e9).empty());  // nothing left
    // Taken lines are counted once, though the length had to be known before the first of them was
    // applied.
    EXPECT_EQ(replay.counters().accepted, 1735u);
    EXPECT_EQ(replay.counters().droppedTotal(), 0u);
    // The last row: 2008.28 rpm, EGT 1346.55 degF, 6.1909 gph.
    EXPECT_NEAR(number(TOK_N1_SPEED), convert::n1Raw(2008.28 / 2700 * 100), 1e-6);
    // The two speeds come from one rpm column by different conversions; at this rpm the second
    // must lie above the first.
    EXPECT_GT(number(TOK_N2_SPEED), number(TOK_N1_SPEED));
    EXPECT_NEAR(number(TOK_TURBINE_TEMPERATURE), convert::ittRaw((1346.55 - 32) * 5 / 9), 1e-6);
    // The fuel flow is the gallons per hour times 6: 6.1909 gives 37.1454.
    EXPECT_NEAR(number(TOK_FUEL_FLOW), 6.1909 * 6, 1e-9);
    EXPECT_NEAR(number(TOK_NAV_DISTANCE), 1.791, 1e-9);
    EXPECT_EQ(integer(TOK_NAV1_TO_FROM), 1u);  // the last row's to-flag
}

// The gauges on main, loaded from their module files, fed by the replay.
class ReplayedGauge : public RecordingReplay {
protected:
    void show(LoadedGauge& host) {
        // Copies the raw value of each token in the catalogue, set or not, so that the gauge sees
        // what the store holds without a further conversion. The update afterwards makes the gauge
        // compute its elements from it.
        for (const auto& t : jetpanel::tokenCatalogue) host.variables().setRaw(t.number, store.raw(t.number));
        host.update();
    }
};

// Checks the whole way from a recorded field to what a gauge shows. The expected values come from
// rowAt, so a mistake in the parser or in the mapping cannot cancel itself out.
TEST_F(ReplayedGauge, HeadingAirspeedAndAltitudeShowTheRecording) {
    LoadedGauge hsi(modulePath("Vemo.HSI")), ias(modulePath("vemo.ias")), alt(modulePath("vemo.altimeter"));
    // The comma keeps both calls inside the loop, so each gauge is installed and then initialised
    // before it is shown anything.
    for (LoadedGauge* h : {&hsi, &ias, &alt}) h->install(), h->initialize();
    for (double t : {10.0, 30.0, 60.0, 80.0, 100.7, 150.0}) {
        // First the store is brought to time t, then the gauges read it; the other way round they
        // would show the moment before.
        auto row = to(t);
        show(hsi), show(ias), show(alt);
        double heading = std::stod(row["heading-deg"]);
        // The compass card turns by the heading (callback 360 - heading, scale -1).
        EXPECT_NEAR(hsi.state(1).rotation.value(), 360 - heading, 1e-3) << t;
        char course[8];
        // The course window cuts the fraction off and pads to three digits, so 95.7 reads "095".
        std::snprintf(course, sizeof course, "%03d", static_cast<int>(std::stod(row["nav1-course-deg"])));
        EXPECT_EQ(hsi.text(6), course) << t;
        EXPECT_NEAR(ias.state(2).value, std::stod(row["airspeed-kt"]), 1e-3) << t;
        double feet = std::stod(row["altitude-ft"]);
        // One turn is 1000 ft, or 0.36 degrees per foot, with zero feet at -90: 500 ft stands at
        // 90 degrees.
        EXPECT_NEAR(alt.state(5).angle, feet * 0.36 - 90, 1e-2) << t;
        EXPECT_EQ(alt.text(4), "1013") << t;                                                // 29.92 inHg
        // The drum moves one step for 10 ft and starts again after 1000 ft: 1234 ft gives 123,
        // then 23, and y is 77.
        EXPECT_EQ(alt.state(3).y.value(), 100 - (static_cast<int>(feet / 10) % 100)) << t;  // hundreds drum
    }
}

// These gauges show states rather than a scale, so the test goes through the moments where the
// recorded flaps and brake differ.
TEST_F(ReplayedGauge, FlapsParkingBrakeGearAndVoltmeterShowTheRecording) {
    LoadedGauge flaps(modulePath("Vemo.FLAPS")), brake(modulePath("Harlex_pk_b")), gear(modulePath("galdo")),
        volt(modulePath("vemo.volt")), hydraulic(modulePath("vemo.hp1"));
    for (LoadedGauge* h : {&flaps, &brake, &gear, &volt, &hydraulic}) h->install(), h->initialize();
    // Flaps pictures: 0 UP, 1 T.OFF, 2 DOWN, 3 bars; handle: 0 stowed, 1 pulled.
    struct Moment {
        double t;
        int flaps, brake;
    };
    // At 45 s the flaps stand at 0.66 and are still expected on the same picture as 0.33 at 20 s,
    // since both settle on the middle position. At 12 s they are on the move and show the bars.
    const Moment moments[] = {{0.5, 0, 1}, {9.95, 2, 0}, {12.0, 3, 0},  {20, 1, 0},
                              {45, 1, 0},  {80, 0, 0},   {100.7, 0, 1}, {110, 0, 0}};
    for (const Moment& m : moments) {
        auto row = to(m.t);
        for (LoadedGauge* h : {&flaps, &brake, &gear, &volt, &hydraulic}) show(*h);
        // The recorded text is printed with a failure, to tell a wrong conversion from a wrong
        // picture.
        EXPECT_EQ(flaps.state(1).state, m.flaps) << m.t << ": flaps " << row["flaps-norm"];
        EXPECT_EQ(brake.state(1).state, m.brake) << m.t << ": parking brake " << row["parking-brake"];
        for (size_t lamp : {1, 2, 3}) EXPECT_EQ(gear.state(lamp).state, 0) << m.t;  // the c172p's fixed gear: green
        // With the engine turning, N1 is well above 1600 raw: 24 V; the pump is up.
        bool running = std::stod(row["engine-rpm"]) > 300;
        EXPECT_EQ(volt.state(1).value, running ? 24.0 : 0.01) << m.t << ": rpm " << row["engine-rpm"];
        // At idle and above the pump gives its full 12288. Below the limit of 300 rpm the expected
        // pressure is computed from rpm to N2 to pressure.
        EXPECT_EQ(hydraulic.state(1).value,
                  running ? 12288 : convert::hydraulic(convert::n2FromRpm(std::stod(row["engine-rpm"]))))
            << m.t;
    }
}

// --- live UDP on 127.0.0.1 ---------------------------------------------------------

using TestSocket = testing_support::UdpSocket;

// Polls until n more lines were taken or dropped, for at most two seconds.
void pollUntil(UdpReceiver& live, std::uint64_t lines, VariableStore& store) {
    // The argument is the total number of lines since the receiver was made, accepted and dropped
    // together, not the number of new ones. 200 rounds of 10 ms make the two seconds. Running out
    // of time is not reported here, so the caller has to check the counters.
    for (int i = 0; i < 200; ++i) {
        for (auto [token, v] : live.poll()) store.set(token, v);
        if (live.counters().accepted + live.counters().droppedTotal() >= lines) return;
        ::usleep(10000);
    }
}

TEST(FlightGearLive, TheRecordingAsPacketsGivesTheReplaysStates) {
    // The same lines go two ways, as datagrams through the live receiver and from the file through
    // the replay, and both stores must end up equal.
    Protocol protocol = loadProtocol(kPanelrec);
    // Port 0 asks the system for a free port, so that tests running at the same time do not
    // collide; port() tells which one it was.
    UdpReceiver live(Endpoint{"127.0.0.1", 0}, protocol);
    ASSERT_NE(live.port(), 0);
    RecordingPlayer replay(kRecording, protocol);
    std::ifstream in(kRecording);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    // The lines are views into text, which therefore has to outlive them.
    std::vector<std::string_view> lines = splitLines(protocol.output, text);
    ASSERT_EQ(lines.size(), 1735u);
    TestSocket sender;
    VariableStore liveStore, replayStore;
    // FlightGear sends the preamble first; then one line per datagram. Every
    // 100th line is compared, up to line 1200 (bounded in time and count).
    ASSERT_TRUE(sender.sendTo(live.port(), protocol.output.preamble));
    std::uint64_t sent = 0;
    for (size_t i = 0; i < 1200; ++i) {
        ASSERT_TRUE(sender.sendTo(live.port(), std::string(lines[i]) + "\n"));
        ++sent;
        // Sends 100 lines before it polls, so the comparison also covers several packets merged
        // into one update, while the socket's queue stays short.
        if (i % 100 != 99) continue;
        pollUntil(live, sent, liveStore);
        // A lost or refused packet must stop the test here; the stores would differ afterwards for
        // that reason alone.
        ASSERT_EQ(live.counters().accepted, sent) << "line " << i;
        // The first column is the time, so the replay is moved to the moment of the last line
        // sent.
        double t = std::stod(std::string(lines[i].substr(0, lines[i].find(','))));
        for (auto [token, v] : replay.advanceTo(t)) replayStore.set(token, v);
        // Compares the whole catalogue, including tokens the feed does not set, which must have
        // stayed untouched on both sides.
        for (const auto& tok : jetpanel::tokenCatalogue)
            EXPECT_EQ(liveStore.raw(tok.number).number, replayStore.raw(tok.number).number)
                << tok.name << " at line " << i;
    }
    // The preamble sent first is skipped by the splitter, so it does not show up as a fault, nor
    // in the number of accepted lines compared above.
    EXPECT_EQ(live.counters().droppedTotal(), 0u);
    EXPECT_FALSE(live.silent());
}

// A replay that fails to construct (nothing can be taken, or the file is
// not a recording) keeps no descriptor open.
TEST(FlightGearReplay, AFailedReplayLeavesNoDescriptorOpen) {
    // Counts the entries of /proc/self/fd, which Linux keeps for the process. The listing itself
    // holds a descriptor open, but it does so in both counts and cancels out.
    auto openDescriptors = [] {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    const std::string garbage = testing_support::tempPath("garbage.csv");
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the descriptors are counted.
    std::ofstream(garbage) << "not, a, recording\nat all\n";
    // Loaded before the first count, so that reading the protocol file cannot change it.
    const Protocol protocol = loadProtocol(kPanelrec);
    const int before = openDescriptors();
    // Repeated 20 times, so that one descriptor lost per attempt would show as a clear difference
    // and not be mistaken for noise.
    for (int i = 0; i < 20; ++i) EXPECT_THROW(RecordingPlayer(garbage, protocol), HostError);
    EXPECT_EQ(openDescriptors(), before);
}

// A flood of datagrams costs one poll a bounded number of them; the rest
// waits for the next polls, and nothing is lost.
TEST(FlightGearLive, APollDrainsABoundedNumberOfDatagrams) {
    Protocol protocol = loadProtocol(kPanelrec);
    UdpReceiver live(Endpoint{"127.0.0.1", 0}, protocol);
    TestSocket sender;
    std::ifstream in(kRecording);
    std::string header, good;
    std::getline(in, header);
    std::getline(in, good);
    // 36 more than one poll may take, so the first poll has to leave some behind.
    const int sent = UdpReceiver::kDrainPerPoll + 36;
    // Good lines, so that accepted counts datagrams one to one.
    for (int i = 0; i < sent; ++i) ASSERT_TRUE(sender.sendTo(live.port(), good + "\n"));
    ::usleep(50000);  // all of them arrived (loopback)
    live.poll();
    // Exactly the limit: fewer would mean that datagrams had not arrived yet, more that the drain
    // is not bounded.
    EXPECT_EQ(live.counters().accepted, std::uint64_t(UdpReceiver::kDrainPerPoll));
    VariableStore store;
    // The 36 that waited are taken by later polls, which shows that the limit delays packets and
    // does not discard them.
    pollUntil(live, std::uint64_t(sent), store);
    EXPECT_EQ(live.counters().accepted, std::uint64_t(sent));
    // The system's queue was large enough for this number, so its own count of lost datagrams is
    // still 0.
    EXPECT_EQ(live.systemDropped(), 0u);
    // More than the system's queue holds: what it drops is counted.
    if (std::getenv("JETPANEL_UNDER_QEMU"))
        GTEST_SKIP() << "qemu-user hands the program no SO_RXQ_OVFL counts (scripts/test.sh --arch arm64)";
    // About 8 KB per datagram, so that 2000 of them, some 16 MB, overrun the queue. The good line
    // in front keeps the datagram meaningful, while the x's are one line that cannot be parsed.
    const std::string big = good + "\n" + std::string(8000, 'x') + "\n";
    // The result is not checked: what matters is how many the receiving side had to lose.
    for (int i = 0; i < 2000; ++i) sender.sendTo(live.port(), big);
    ::usleep(50000);
    // Empties the queue, so that there is room for the one datagram that has to get through next.
    for (int i = 0; i < 40; ++i) live.poll();
    // The count comes with the next datagram the system takes.
    ASSERT_TRUE(sender.sendTo(live.port(), good + "\n"));
    ::usleep(20000);
    live.poll();
    EXPECT_GT(live.systemDropped(), 0u);
}

TEST(FlightGearLive, MalformedPacketsAreDroppedAndCountedWithoutHalfApplying) {
    Protocol protocol = loadProtocol(kPanelrec);
    UdpReceiver live(Endpoint{"127.0.0.1", 0}, protocol);
    TestSocket sender;
    std::ifstream in(kRecording);
    std::string header, good;
    std::getline(in, header);
    // Each read replaces the one before, so the 300th row is left.
    for (int i = 0; i < 300; ++i) std::getline(in, good);  // t = 27.9: COM 121.50
    VariableStore store;
    ASSERT_TRUE(sender.sendTo(live.port(), good + "\n"));
    // The good line has to be in the store before the bad ones come. Its COM frequency is then the
    // witness: while it stays 0x2150, nothing of a bad line got through.
    pollUntil(live, 1, store);
    ASSERT_EQ(live.counters().accepted, 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(store.raw(TOK_COM_FREQUENCY).integer), 0x2150u);

    // The same line with its COM field changed, then broken in each way:
    // none of it may reach the store.
    std::string changed = good;
    // All but the purely garbled cases are built from this text. Were one of them applied in part,
    // the store would show 0x3698 instead of 0x2150.
    changed.replace(changed.find("121.500"), 7, "136.975");
    // A fixed pattern of 200 bytes, so that a failure can be repeated. The newlines in it are
    // replaced, because each would split the datagram into further lines and change the number of
    // faults.
    std::string binary(200, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    std::replace(binary.begin(), binary.end(), '\n', '\x01');  // one line of garbage
    // Seven datagrams of one line each, so the number dropped must equal the size of this list.
    // The fourth damages a field in the middle, the transponder code, while the fields before it,
    // COM among them, are sound.
    const std::string bad[] = {
        changed.substr(0, changed.rfind(',')) + "\n",         // too few fields
        changed.substr(0, changed.size()) + ",1\n",           // too many
        changed.substr(0, changed.rfind(',')) + ",twelve\n",  // not a number
        changed.substr(0, changed.find(",4521,")) + ",45x1," + changed.substr(changed.find(",4521,") + 6) + "\n",
        changed + std::string(10000, ' ') + "\n",  // longer than FlightGear writes
        binary,                                    // garbage
        std::string(20000, '7'),                   // longer than a message, cut by the buffer
    };
    for (const std::string& b : bad) ASSERT_TRUE(sender.sendTo(live.port(), b));
    // One good line and seven bad ones: the poll waits for a total of eight.
    pollUntil(live, 1 + std::size(bad), store);
    EXPECT_EQ(live.counters().accepted, 1u);
    EXPECT_EQ(live.counters().droppedTotal(), std::size(bad));
    // The faults add up to seven: one with too few fields, one with too many, two not numbers
    // ("twelve" and "45x1"), two too long and one garbage.
    const auto& d = live.counters().dropped;
    EXPECT_EQ(d[static_cast<size_t>(Fault::TooFewFields)], 1u);
    EXPECT_EQ(d[static_cast<size_t>(Fault::TooManyFields)], 1u);
    EXPECT_EQ(d[static_cast<size_t>(Fault::NotANumber)], 2u);
    EXPECT_EQ(d[static_cast<size_t>(Fault::TooLong)], 2u);
    EXPECT_EQ(d[static_cast<size_t>(Fault::Garbage)], 1u);
    // Still the value of the good line, so a line is applied whole or not at all.
    EXPECT_EQ(static_cast<std::uint32_t>(store.raw(TOK_COM_FREQUENCY).integer), 0x2150u);

    // A good line still goes through.
    ASSERT_TRUE(sender.sendTo(live.port(), changed + "\n"));
    // The intact changed line is the ninth. It proves that the earlier frequency stayed because
    // the lines were refused, not because the receiver had stopped.
    pollUntil(live, 2 + std::size(bad), store);
    // 136.975 MHz comes to the nearest 10 kHz, 136.98, without its leading 1.
    EXPECT_EQ(static_cast<std::uint32_t>(store.raw(TOK_COM_FREQUENCY).integer), 0x3698u);
}

TEST(FlightGearLive, SilenceIsReportedOnceUntilPacketsComeAgain) {
    using namespace std::chrono;
    Protocol protocol = loadProtocol(kPanelrec);
    // The clock is passed in with each call, so the test steps through seconds without waiting for
    // them.
    auto t0 = UdpReceiver::Clock::time_point{};
    UdpReceiver live(Endpoint{"127.0.0.1", 0}, protocol, t0);
    std::ifstream in(kRecording);
    std::string header, line;
    std::getline(in, header);
    std::getline(in, line);
    line += "\n";
    // Exactly one second is still in time; the feed counts as silent one millisecond later.
    live.poll(t0 + milliseconds(1000));
    EXPECT_FALSE(live.silent());
    live.poll(t0 + milliseconds(1001));
    EXPECT_TRUE(live.silent());
    // A feed that has not sent anything yet is reported in other words than one that stopped.
    EXPECT_EQ(live.takeReport(), "flightgear 127.0.0.1:" + std::to_string(live.port()) +
                                     ": no packets yet; the panel shows the feed as lost");
    live.poll(t0 + milliseconds(3000));
    EXPECT_EQ(live.takeReport(), "");  // once
    // Hands a datagram over directly, without the socket, so that it carries the chosen time.
    live.take(line, t0 + milliseconds(3100));
    EXPECT_FALSE(live.silent());
    // The silence ends with "the first packets" because nothing had come before; after an earlier
    // packet the report would speak of packets again.
    EXPECT_EQ(live.takeReport(), "flightgear 127.0.0.1:" + std::to_string(live.port()) + ": the first packets");
    live.take("garbage\n", t0 + milliseconds(4000));  // a dropped line does not count as the feed alive
    // The last good packet came at 3100 ms, so the limit passed at 4100. Had the garbage at 4000
    // counted, the feed would still be alive at 4200.
    live.poll(t0 + milliseconds(4200));
    EXPECT_TRUE(live.silent());
    EXPECT_EQ(live.takeReport(), "flightgear 127.0.0.1:" + std::to_string(live.port()) +
                                     ": no packets for more than 1.0 s; the panel shows the feed as lost");
}

// The limit after which a feed counts as lost follows its packets: four of
// their usual intervals, from 1 s to 15 s. A slow steady feed is reported
// slow once, with its rate, and is not lost between its packets; a stopped
// one is lost at its limit, once.
TEST(FlightGearLive, TheLostLimitFollowsThePacketRate) {
    using namespace std::chrono;
    struct Case {
        std::vector<int> intervalsMs;  // between packets, in turn
        // In seconds, four times the mean interval held between 1 and 15: 100 ms gives 0.4 and is
        // raised to 1, 500 ms gives 2, 5000 ms gives 20 and is cut to 15. The bursts last 1600 ms
        // for four packets, a mean of 400 ms, which gives 1.6 s and 2.5 packets a second.
        double limit;
        bool slow;
        // Text rather than a number, because it is compared inside the report.
        const char* rate;
    } cases[] = {
        {{100}, 1.0, false, "10.0"},  // FlightGear's usual 10 a second
        {{200}, 1.0, false, "5.0"},   // still at the floor
        {{500}, 2.0, true, "2.0"},    // a slow renderer
        {{2000}, 8.0, true, "0.5"},
        {{5000}, 15.0, true, "0.2"},  // one frame in 5 s: at the ceiling
        // Bursts: three packets close together, then a pause of 1.3 s,
        // which the pauses' share of the mean keeps from counting as lost.
        {{100, 100, 100, 1300}, 1.6, true, "2.5"},
    };
    Protocol protocol = loadProtocol(kPanelrec);
    std::ifstream in(kRecording);
    std::string header, line;
    std::getline(in, header);
    std::getline(in, line);
    line += "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intervalsMs.back());
        // Goes round the list, so a single entry is a steady feed and four entries repeat as a
        // burst.
        const auto interval = [&](int k) { return milliseconds(c.intervalsMs[k % c.intervalsMs.size()]); };
        auto t = UdpReceiver::Clock::time_point{};
        UdpReceiver live(Endpoint{"127.0.0.1", 0}, protocol, t);
        const std::string name = "flightgear 127.0.0.1:" + std::to_string(live.port()) + ": ";
        std::vector<std::string> reports;
        int slowReports = 0;
        // 36 packets let the mean settle; the bursts go round nine times.
        for (int k = 0; k < 36; ++k) {
            t += interval(k);
            live.take(line, t);
            // The latest moment before the next packet is the one where a limit that is too short
            // would report a loss.
            live.poll(t + interval(k + 1) - milliseconds(1));  // just before the next
            // Lost at most while the limit is still learning the feed.
            if (k >= 20) {
                // From the 21st packet on the limit must have adapted. Before that a slow feed may
                // be taken for lost, because the receiver starts without knowing its rate.
                EXPECT_FALSE(live.silent()) << k;
            }
            // Collected after each poll, since a report that is not fetched could be replaced by
            // the next.
            if (std::string r = live.takeReport(); !r.empty()) {
                reports.push_back(r);
                slowReports += r.find(name + "slow, ") != std::string::npos;
            }
        }
        EXPECT_NEAR(live.lostAfter(), c.limit, 1e-9);
        EXPECT_EQ(live.slow(), c.slow);
        if (c.slow) {
            // Slow, once, with its rate, and no flapping.
            EXPECT_EQ(slowReports, 1);
            // Leaves room for the few losses and returns while the limit is being learned, but not
            // for a feed that flips with each packet.
            EXPECT_LE(reports.size(), 5u);
        } else {
            // A feed at the usual rate has nothing to report from its first packet to its last.
            EXPECT_TRUE(reports.empty()) << reports[0];
        }
        // Stopped: lost at the limit, not before, reported once with the rate.
        const auto last = t;
        // One millisecond on either side of the limit pins it down, counted from the last packet
        // and not from the last poll.
        live.poll(last + duration_cast<milliseconds>(duration<double>(c.limit)) - milliseconds(1));
        EXPECT_FALSE(live.silent());
        live.poll(last + duration_cast<milliseconds>(duration<double>(c.limit)) + milliseconds(1));
        EXPECT_TRUE(live.silent());
        char expected[160];
        // The report names the learned limit and the rate, both with one decimal: "1.6 s" and "2.5
        // packets/s" for the bursts.
        std::snprintf(expected, sizeof expected, "no packets for more than %.1f s (it sent %s packets/s)", c.limit,
                      c.rate);
        EXPECT_EQ(live.takeReport(), name + expected + "; the panel shows the feed as lost");
        // Much later and still silent, but the loss has been reported already.
        live.poll(last + seconds(40));
        EXPECT_EQ(live.takeReport(), "");
    }
}

TEST(FlightGearLive, EndpointsAndPortsInUse) {
    // A port alone stands for the local machine.
    EXPECT_EQ(parseEndpoint("5500").text(), "127.0.0.1:5500");
    EXPECT_EQ(parseEndpoint("localhost:5501").text(), "127.0.0.1:5501");
    EXPECT_EQ(parseEndpoint("0.0.0.0:5500").text(), "0.0.0.0:5500");
    // With the address required a bare port is refused, as for a destination, where it must be
    // plain which machine is meant.
    EXPECT_THROW(parseEndpoint("5501", true), std::invalid_argument);
    // Names are not looked up; localhost is the one exception.
    EXPECT_THROW(parseEndpoint("host.example:5500"), std::invalid_argument);
    // Above 65535. Cut to 16 bits it would have become a different, valid port.
    EXPECT_THROW(parseEndpoint("127.0.0.1:70000"), std::invalid_argument);
    EXPECT_THROW(parseEndpoint("127.0.0.1:"), std::invalid_argument);
    // Stays open for the rest of the test, so its port is taken.
    UdpReceiver first(Endpoint{"127.0.0.1", 0}, protocolFor(""));
    try {
        UdpReceiver second(Endpoint{"127.0.0.1", first.port()}, protocolFor(""));
        ADD_FAILURE() << "a second feed bound the same port";
    } catch (const HostError& e) {
        // The message names the address, what was attempted and the system's own reason, which is
        // the wording of Linux.
        EXPECT_EQ(std::string(e.what()), "flightgear 127.0.0.1:" + std::to_string(first.port()) +
                                             ": cannot listen there: Address already in use");
    }
}

// --- back to FlightGear ------------------------------------------------------------

TEST(FlightGearInput, ChangesBecomeRelativeLinesInTheProtocolsOrder) {
    // The built-in protocol has relative input chunks, so a line holds differences, with a 0 for
    // each property that did not change.
    Protocol protocol = protocolFor("");
    ReceivedProperties feed(protocol.output);
    InputLines lines(protocol, feed);
    // Order: com, nav1, nav2, adf, code, nav1 course, nav2 course, bug, baro, trim, gear.
    struct Case {
        std::uint32_t token;
        // Counts as the panel's variables hold them, before and after one update.
        double before, after;
        std::string line;
    };
    // Differences are taken in FlightGear's units, not between the codes: 0x2150 to 0x2155 is 0.05
    // MHz, and the squawk from 4521 to 1200 is -3321. A wrap is sent as the plain difference, so
    // the bug from 359 to 0 gives -359 and not 1. One millibar is 1 / 33.8638866667 = 0.0295299831
    // inHg, and the full trim count of 16383 is 1. No change, or a token without an input column,
    // gives no line at all.
    const Case cases[] = {
        {TOK_COM_FREQUENCY, 0x2150, 0x2250, "1,0,0,0,0,0,0,0,0,0,0\n"},
        {TOK_COM_FREQUENCY, 0x2150, 0x2155, "0.05,0,0,0,0,0,0,0,0,0,0\n"},
        {TOK_COM_FREQUENCY, 0x3650, 0x1850, "-18,0,0,0,0,0,0,0,0,0,0\n"},
        {TOK_NAV1_FREQUENCY, 0x0955, 0x1000, "0,0.45,0,0,0,0,0,0,0,0,0\n"},
        {TOK_TACAN_FREQUENCY, 0x1240, 0x1245, "0,0,0.05,0,0,0,0,0,0,0,0\n"},
        {TOK_ADF_FREQUENCY, 0x0362, 0x0462, "0,0,0,100,0,0,0,0,0,0,0\n"},
        {TOK_TRANSPONDER_CODE, 0x4521, 0x1200, "0,0,0,0,-3321,0,0,0,0,0,0\n"},
        {TOK_NAV1_COURSE, 95, 96, "0,0,0,0,0,1,0,0,0,0,0\n"},
        {TOK_NAV2_COURSE, 326, 325, "0,0,0,0,0,0,-1,0,0,0,0\n"},
        {TOK_HEADING_BUG, 359, 0, "0,0,0,0,0,0,0,-359,0,0,0\n"},
        {TOK_BARO_SETTING, 1013, 1014, "0,0,0,0,0,0,0,0,0.0295299831,0,0\n"},
        {TOK_TRIM_POSITION, 0, 16383, "0,0,0,0,0,0,0,0,0,1,0\n"},
        {TOK_HEADING, 10, 20, ""},  // not one FlightGear takes from the panel
        {TOK_COM_FREQUENCY, 0x2150, 0x2150, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines.line({{c.token, c.before}}, {{c.token, c.after}}, false), c.line) << c.token << " " << c.after;
    // The gear has no before and after; the flag alone puts a 1 in the last column.
    EXPECT_EQ(lines.line({}, {}, true), "0,0,0,0,0,0,0,0,0,0,1\n");
}

TEST(FlightGearInput, AbsoluteChunksOnlyForPropertiesTheFeedReports) {
    // Both input chunks lack the relative mark, so a line sets them outright. The %s takes a
    // further chunk for the second half of the test.
    const char* xml =
        "<PropertyList><generic><output><var_separator>,</var_separator>"
        "<chunk><node>/autopilot/settings/heading-bug-deg</node><type>float</type></chunk>"
        "<chunk><node>/instrumentation/comm[0]/frequencies/selected-mhz</node><type>float</type></chunk></output>"
        "<input><var_separator>,</var_separator>"
        "<chunk><node>/instrumentation/comm/frequencies/selected-mhz</node><type>double</type></chunk>"
        "<chunk><node>/autopilot/settings/heading-bug-deg</node><type>double</type><factor>2</factor></chunk>"
        "%s</input></generic></PropertyList>";
    char text[2048];
    std::snprintf(text, sizeof text, xml, "");
    Protocol p = parseProtocol(text, "abs.xml");
    ReceivedProperties feed(p.output);
    // An absolute line has to fill its unchanged columns with the current value, which is known
    // only after the feed has applied a line.
    feed.apply(*parseLine(p.output, "300,121.5").packet);
    InputLines lines(p, feed);
    // The COM changes; the bug repeats its value (halved: FlightGear doubles it).
    EXPECT_EQ(lines.line({{TOK_COM_FREQUENCY, 0x2150}}, {{TOK_COM_FREQUENCY, 0x2250}}, false), "122.5,150\n");

    // The added chunk writes a property that is not among the output columns, so there is no
    // current value to repeat.
    std::snprintf(text, sizeof text, xml, "<chunk><node>/controls/flaps</node><type>double</type></chunk>");
    p = parseProtocol(text, "abs.xml");
    try {
        // Refused when the object is made, before a line could be sent.
        InputLines refused(p, ReceivedProperties(p.output));
        ADD_FAILURE() << "accepted a chunk that would overwrite /controls/flaps";
    } catch (const HostError& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "abs.xml:1: <chunk> /controls/flaps is not relative and the feed does not report it: every line would "
            "overwrite it");
    }
}

TEST(FlightGearInput, TheLineReachesAReceiverOn127001) {
    // A real socket on the loopback stands for FlightGear's input port.
    TestSocket receiver;
    std::uint16_t port = receiver.bind();
    ASSERT_NE(port, 0);
    Sender sender(Endpoint{"127.0.0.1", port});
    ASSERT_TRUE(sender.send("1,0,0,0,0,0,0,0,0,0,0\n"));
    // The datagram is the line as given, its newline included.
    EXPECT_EQ(receiver.receive(), "1,0,0,0,0,0,0,0,0,0,0\n");
    EXPECT_EQ(sender.sent(), 1u);
}

}  // namespace

// --- FlightGear in the pipeline ------------------------------------------------------

namespace {

// Runs the program itself, once for the state as JSON and once for a picture, so the options, the
// replay and the output are covered together.
TEST(FlightGearRun, TheRecordingReplaysOntoThePanelAsJsonAndPicture) {
    // --skip-missing: the whole panel, as far as its modules are built.
    const std::string common = "run " + sourcePath("panels/jetpanel.ini") + " --modules " + JETPANEL_MODULE_DIR +
                               " --skip-missing --flightgear-replay " + kRecording + " --protocol " + kPanelrec +
                               " --at 60";
    // The run must succeed before its output is parsed; its error text is shown otherwise.
    auto r = testing_support::panelhost(common + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    auto state = nlohmann::json::parse(r.out);
    auto row = rowAt(60);
    // Gauges whose modules are not built are left out by --skip-missing, so they are looked up by
    // name and not by position.
    for (const auto& g : state["gauges"]) {
        const auto& elements = g["show"]["elements"];
        if (g["module"] == "Vemo.HSI") {
            EXPECT_NEAR(elements[1]["rotation"].get<double>(), 360 - std::stod(row["heading-deg"]), 1e-3);
        } else if (g["module"] == "vemo.ias") {
            EXPECT_NEAR(elements[2]["value"].get<double>(), std::stod(row["airspeed-kt"]), 1e-3);
        } else if (g["module"] == "vemo.altimeter") {
            EXPECT_EQ(elements[4]["text"], "1013");
        }
    }
    // The start report names what panelrec.xml lacks, the end what was taken.
    EXPECT_NE(r.err.find("3 properties the panel reads have no column and keep their defaults: "
                         "/instrumentation/nav[1]/in-range (1)"),
              std::string::npos)
        << r.err;
    // The replay stops at 60 s, so 575 of the recording's 1735 lines are taken.
    EXPECT_NE(r.err.find("flightgear: 575 lines taken, 0 dropped"), std::string::npos) << r.err;

    // The process id keeps two test runs on one machine from writing the same file.
    const std::string png = ::testing::TempDir() + "flightgear_replay_" + std::to_string(::getpid()) + ".png";
    r = testing_support::panelhost(common + " -o " + png);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(png, std::ios::binary);
    // A PNG file starts with eight fixed bytes, of which the second to fourth spell "PNG". That is
    // enough to show that a picture was written.
    char magic[8] = {};
    in.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    std::remove(png.c_str());
}

TEST(FlightGearRun, OptionsThatDoNotGoTogether) {
    // The part shared by the cases is complete except for a source and an output.
    const std::string panel = "run " + sourcePath("panels/jetpanel.ini") + " --modules " + JETPANEL_MODULE_DIR;
    struct Case {
        std::string args, message;
    };
    // Each case adds one contradiction or one unusable value. The messages are parts to be looked
    // for, because the program may print more around them. The last case gives the recording as
    // the protocol: it is no XML, so the parser stops in its first line.
    const Case cases[] = {
        {" --json --at 1",
         "run needs exactly one of --scenario FILE, --flightgear [ADDRESS:]PORT and --flightgear-replay FILE"},
        {" --json --at 1 --flightgear 0 --flightgear-replay " + kRecording, "run needs exactly one of"},
        {" --json --at 1 --flightgear-replay " + kRecording + " --speed fast",
         "--speed fast: give a factor of real time"},
        {" --json --at 1 --flightgear 0 --speed 2", "--speed is for --flightgear-replay"},
        {" --video x.mp4 --flightgear 0",
         "a live feed runs until stopped: give its --video a length with --for SECONDS"},
        {" --json --at 1 --flightgear-replay " + kRecording + " --protocol " + kPanelrec + " --send 5501",
         "--send 5501: \"5501\" is not ADDRESS:PORT"},
        {" --json --at 1 --flightgear 127.0.0.1:99999", "--flightgear 127.0.0.1:99999: \"99999\" is not a port number"},
        {" --json --at 1 --flightgear-replay /nonexistent.csv", "/nonexistent.csv: cannot open the file"},
        {" --json --at 500 --flightgear-replay " + kRecording + " --protocol " + kPanelrec,
         "is outside the scenario, which runs from 0 to 177.292 seconds"},
        {" --json --at 1 --flightgear-replay " + kRecording + " --protocol " + kRecording,
         "c172p-ksfo-turns.csv:1: syntax error"},
    };
    // The status must be 1, a reported error, which also rules out that the program ran on or
    // crashed.
    for (const Case& c : cases) {
        auto r = testing_support::panelhost(panel + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
}

// The source alone, driven update by update as the pipeline does.
struct Driven {
    Aircraft aircraft;
    std::vector<PanelInput> inputs;
    std::vector<std::string> log;
    // The same aircraft gets each update, so its variables carry over from one call to the next as
    // they do in the pipeline.
    void feed(FlightGearSource& s, double t) { s.feed(t, aircraft, inputs); }
};

// A live feed drives the aircraft; when it falls silent the feed's status
// says so, and the gauges either keep their last values (the default: a lost
// feed is no failure of the aircraft) or, with failWhenLost, do what their
// failure lists say.
TEST(FlightGearRun, ALiveFeedDrivesTheAircraftAndItsLossShowsInItsStatus) {
    // Both settings go through the same loss and return; they differ only in what the variables
    // and the gauge do during the loss.
    for (bool failWhenLost : {false, true}) {
        SCOPED_TRACE(failWhenLost ? "--feed-lost fail" : "--feed-lost hold");
        Driven d;
        FlightGearSource source({"127.0.0.1:0", "", kPanelrec, "max", failWhenLost},
                                [&](const std::string& l) { d.log.push_back(l); });
        EXPECT_TRUE(source.live());
        EXPECT_FALSE(source.duration());
        ASSERT_FALSE(d.log.empty());
        std::string listening = d.log[0];
        // The first log line ends with the address the feed listens on, so the number after its
        // last colon is the port the system chose.
        std::uint16_t port = static_cast<std::uint16_t>(std::stoi(listening.substr(listening.rfind(':') + 1)));
        ASSERT_TRUE(source.status());
        // Before its first packet a feed is not receiving: it says "no feed yet".
        EXPECT_FALSE(source.status()->everReceived);
        EXPECT_FALSE(source.status()->receiving);
        LoadedGauge ias(modulePath("vemo.ias"));
        // The gauge reads the aircraft's own variables, so it sees a loss without a copy being
        // made.
        ias.useVariables(d.aircraft.variables());
        ias.install();
        ias.initialize();

        std::ifstream in(kRecording);
        std::string header, line;
        std::getline(in, header);
        // Leaves the 400th row, taken from the flight, so that the airspeed can be told from the 0
        // of a failed needle.
        for (int i = 0; i < 400; ++i) std::getline(in, line);
        TestSocket sender;
        ASSERT_TRUE(sender.sendTo(port, line + "\n"));
        // Waits up to two seconds for the datagram. The time passed on stays 0, because a live
        // feed goes by the real clock.
        for (int i = 0; i < 200 && source.counters().accepted == 0; ++i) {
            d.feed(source, 0);
            ::usleep(10000);
        }
        ASSERT_EQ(source.counters().accepted, 1u);
        ias.update();
        // Skips three commas: the airspeed is the fourth field.
        const double airspeed = std::stod(line.substr(line.find(',', line.find(',', line.find(',') + 1) + 1) + 1));
        EXPECT_NEAR(ias.state(2).value, airspeed, 1e-3);
        EXPECT_FALSE(d.aircraft.variables().anyFailed());
        EXPECT_FALSE(ias.state(2).failed);
        EXPECT_TRUE(source.status()->receiving);
        EXPECT_TRUE(source.status()->everReceived);

        // A second and more without packets: the feed is lost, once reported.
        ::usleep(1100 * 1000);
        // The loss is noticed by an update, so one is needed after the wait. The wait is real
        // time, a little over the limit of one second.
        d.feed(source, 1);
        EXPECT_TRUE(source.silent());
        EXPECT_FALSE(source.status()->receiving);
        EXPECT_GT(source.status()->silentFor, 1.0);
        EXPECT_NE(d.log.back().find("no packets for more than 1.0 s"), std::string::npos);
        ias.update();
        // The loss marks the variables as failed in the second setting only; in the first it shows
        // in the status alone.
        EXPECT_EQ(d.aircraft.variables().anyFailed(), failWhenLost);
        // The airspeed needle's failure action is 2: the reading of 0.
        if (failWhenLost) {
            EXPECT_EQ(ias.state(2).value, 0);
        } else {
            // Held at the last value received.
            EXPECT_NEAR(ias.state(2).value, airspeed, 1e-3);
        }
        ASSERT_TRUE(sender.sendTo(port, line + "\n"));
        // One line was accepted before, so the loop ends when the count leaves 1.
        for (int i = 0; i < 200 && source.counters().accepted == 1; ++i) {
            d.feed(source, 2);
            ::usleep(10000);
        }
        // One good packet clears the failure, with no further step by the caller.
        EXPECT_FALSE(d.aircraft.variables().anyFailed());
        EXPECT_TRUE(source.status()->receiving);
        EXPECT_NE(d.log.back().find("packets again"), std::string::npos);
    }
}

// The replay stands in for FlightGear's feed; at chosen updates the pilot
// turns a knob (its event, or a click on the gauge) after the feed's values.
struct Pilot : Source {
    FlightGearSource& fg;
    // Both maps are keyed by the number of the update, not by the time.
    std::map<std::int64_t, std::uint32_t> events;
    std::map<std::int64_t, PanelInput> clicks;
    explicit Pilot(FlightGearSource& s) : fg(s) {}
    void feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) override {
        // The feed goes first. The other way round its values would overwrite the pilot's change
        // in the same update.
        fg.feed(time, aircraft, inputs);
        const std::int64_t n = updateAt(time);
        // count is asked first, because indexing a map adds the missing key.
        if (events.count(n)) aircraft.send(events[n], 0);
        if (clicks.count(n)) inputs.push_back(clicks[n]);
    }
    std::optional<double> duration() const override { return fg.duration(); }
};

// Each frame's COM frequency and heading bug.
struct Readings : Sink {
    // One entry per frame, so the index is the number of the update.
    std::vector<std::uint32_t> com;
    std::vector<double> bug;
    void frame(const Frame& f) override {
        com.push_back(static_cast<std::uint32_t>(f.aircraft.variables().raw(TOK_COM_FREQUENCY).integer));
        bug.push_back(f.aircraft.variables().number(TOK_HEADING_BUG));
    }
};

TEST(FlightGearRun, PanelChangesGoBackToFlightGearAsInputLines) {
    TestSocket receiver;
    std::uint16_t port = receiver.bind();
    ASSERT_NE(port, 0);
    std::vector<std::string> log;
    // The recording plays as the source while the sink sends to the receiver above. The recording
    // cannot react to what is sent, so its old values keep coming.
    FlightGearSource source({"", kRecording, kPanelrec, "max"}, [&](const std::string& l) { log.push_back(l); });
    FlightGearSink sink(source, "127.0.0.1:" + std::to_string(port), [&](const std::string& l) { log.push_back(l); });
    EXPECT_NE(log.back().find("sending the panel's changes to 127.0.0.1:" + std::to_string(port)), std::string::npos);
    Pilot pilot(source);
    // The moments are spaced so that each change can be told from the others: the feed's COM value
    // is back at 31.5 s, before the heading knob is clicked at 31.6 s and the gear button is
    // pressed at 31.7 s.
    const std::int64_t com = updateAt(30) + 1, back = updateAt(31.5), hsi = updateAt(31.6), gear = updateAt(31.7);
    pilot.events[com] = EVT_COM_WHOLE_INC;  // the COM knob's whole-megahertz half, as its click area sends it
    pilot.events[gear] = EVT_GEAR_BUTTON;
    PanelInput knob;  // the HSI's heading knob, right half: up
    // A click at this point goes through the gauge itself, while the other two changes are sent to
    // the aircraft as events.
    knob.gauge = "Vemo.HSI", knob.x = 205, knob.y = 210;
    pilot.clicks[hsi] = knob;
    Aircraft aircraft;
    // The whole panel, as far as its modules are built.
    Panel panel(loadPanel(sourcePath("panels/jetpanel.ini")), aircraft, JETPANEL_MODULE_DIR, {}, true);
    Pipeline pipeline(pilot, aircraft, panel);
    Readings readings;
    // The readings are added before the sink that sends.
    pipeline.addSink(readings);
    pipeline.addSink(sink);
    ASSERT_EQ(pipeline.run(31.75), Pipeline::Outcome::Finished);

    // COM 121.50 from the feed, 122.50 once the knob turns; the panel keeps
    // its new frequency while the recording, which cannot hear it, still
    // says 121.50; then the feed wins again.
    EXPECT_EQ(readings.com[size_t(com) - 1], 0x2150u);
    // 121.50 to 122.50 is a difference of 1 in the first column.
    EXPECT_EQ(receiver.receive(), "1,0,0,0,0,0,0,0,0,0,0\n");
    EXPECT_EQ(readings.com[size_t(com)], 0x2250u);
    // One update later the recording still says 121.50, and the panel must not jump back to it.
    EXPECT_EQ(readings.com[size_t(com) + 1], 0x2250u);
    EXPECT_EQ(readings.com[size_t(back)], 0x2150u);

    const double before = readings.bug[size_t(hsi) - 1], after = readings.bug[size_t(hsi)];
    // The click must have moved the bug, or the expected line below would be a row of zeros.
    ASSERT_NE(after, before);
    char expected[64];
    // The size of the step is the gauge's affair, so the expected text is built from the readings,
    // with nine significant digits as in the line.
    std::snprintf(expected, sizeof expected, "0,0,0,0,0,0,0,%.9g,0,0,0\n", after - before);
    EXPECT_EQ(receiver.receive(), expected);

    // The gear button toggles FlightGear's gear lever.
    EXPECT_EQ(receiver.receive(), "0,0,0,0,0,0,0,0,0,0,1\n");
    // Three changes, three lines. When the feed took the COM back to 121.50 nothing was sent,
    // since that change did not come from the panel.
    EXPECT_EQ(sink.sender().sent(), 3u);
}

}  // namespace
