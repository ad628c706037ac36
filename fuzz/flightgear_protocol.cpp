// FlightGear protocol files: parsed with expat, never fetched (no DOCTYPE,
// no includes). Every fault is one HostError line; a protocol that parses
// has lines FlightGear could write, and the input line written for any
// values is one that FlightGear reads.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/flightgear/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelhost;
    using namespace panelhost::flightgear;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const Protocol p = parseProtocol(text, "fuzz.xml");
        for (const Direction* d : {&p.output, &p.input}) {
            if (!d->present) continue;
            if (d->chunks.empty() || d->maxLineLength() > kMaxMessage) __builtin_trap();
            for (const Chunk& c : d->chunks)
                if (!std::isfinite(c.factor) || c.factor == 0 || !std::isfinite(c.offset)) __builtin_trap();
        }
        if (p.input.present) {
            std::vector<double> values;
            for (size_t i = 0; i < p.input.chunks.size(); ++i)
                values.push_back(i % 3 == 0 ? 1e300 : i % 3 == 1 ? -0.5 : NAN);
            const std::string line = formatLine(p.input, values);
            // At most a number's few characters a field, the separators and
            // the line's end.
            const size_t n = p.input.chunks.size();
            if (line.size() > 24 * n + p.input.varSeparator.size() * (n - 1) + p.input.lineSeparator.size())
                __builtin_trap();
        }
    } catch (const HostError& e) {
        if (std::string(e.what()).find('\n') != std::string::npos) __builtin_trap();
    }
    return 0;
}
