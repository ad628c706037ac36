// FlightGear's lines, as a replay file or a datagram brings them: the
// stream is cut into blocks of sizes the input picks and read with
// LineReader, which must give the lines splitLines gives the whole text;
// every line taken holds finite values in the protocol's columns, and the
// feed converts them into tokens.
//
// The first byte picks the protocol: the built-in one, or one of the
// separators below; the second the block sizes; the rest is the stream.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/flightgear/io.h"
#include "host/flightgear/mapping.h"
#include "host/flightgear/protocol.h"

namespace {

using namespace panelhost::flightgear;

Protocol protocolOf(unsigned pick) {
    if (pick % 4 == 0) return parseProtocol(kDefaultProtocolText, kDefaultProtocolName);
    static const char* const kSeparators[][4] = {
        // line separator, var separator, preamble, postamble
        {"newline", "tab", "", ""},
        {"\\r\\n", ";", "time;speed\\r\\n", "end\\r\\n"},
        {"|", "||", "&lt;&lt;", "&gt;&gt;"},
    };
    const auto& s = kSeparators[pick % 4 - 1];
    const std::string xml = std::string("<?xml version=\"1.0\"?><PropertyList><generic><output>") + "<line_separator>" +
                            s[0] + "</line_separator><var_separator>" + s[1] + "</var_separator><preamble>" + s[2] +
                            "</preamble><postamble>" + s[3] +
                            "</postamble>"
                            "<chunk><node>/sim/time/elapsed-sec</node><type>double</type></chunk>"
                            "<chunk><node>/instrumentation/airspeed-indicator/indicated-speed-kt</node>"
                            "<type>float</type><factor>0.5</factor><offset>3</offset></chunk>"
                            "<chunk><node>/controls/gear/gear-down</node><type>bool</type></chunk>"
                            "</output></generic></PropertyList>";
    return parseProtocol(xml, "fuzz.xml");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const Protocol protocols[] = {protocolOf(0), protocolOf(1), protocolOf(2), protocolOf(3)};
    const Protocol& p = protocols[data[0] % 4];
    const unsigned blocks = data[1];
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    const std::vector<std::string_view> whole = splitLines(p.output, text);
    size_t at = 0, turn = 0;
    LineReader reader(p.output, [&](char* buffer, std::size_t room) -> std::size_t {
        // Blocks of 1 to 16 bytes, or whole reads, as the second byte says.
        const size_t want = (blocks >> (turn++ % 8)) & 1 ? room : 1 + (blocks + turn) % 16;
        const size_t n = std::min({want, room, text.size() - at});
        std::copy_n(text.data() + at, n, buffer);
        at += n;
        return n;
    });
    size_t i = 0;
    while (auto line = reader.next()) {
        if (i >= whole.size()) __builtin_trap();
        // A long line comes as its start, which parses as too long.
        const std::string_view expected = whole[i].substr(0, kMaxMessage + 1);
        if (*line != expected) __builtin_trap();
        ++i;
    }
    if (i != whole.size()) __builtin_trap();

    ReceivedProperties feed(p.output);
    Counters counters;
    for (std::string_view line : whole) {
        const ParseResult r = parseLine(p.output, line);
        const ParseResult cut = parseLine(p.output, line.substr(0, kMaxMessage + 1));
        if (r.packet.has_value() != cut.packet.has_value() || (!r.packet && r.fault != cut.fault)) __builtin_trap();
        counters.count(r);
        if (!r.packet) continue;
        if (r.packet->values.size() != p.output.chunks.size()) __builtin_trap();
        for (double v : r.packet->values)
            if (!std::isfinite(v)) __builtin_trap();
        // The feed's conversions may reach infinity (a huge airspeed): the
        // gauges take any value; what must not happen is undefined
        // behaviour on the way (a cast out of range, say).
        feed.apply(*r.packet);
    }
    if (counters.accepted + counters.droppedTotal() != whole.size()) __builtin_trap();

    return 0;
}
