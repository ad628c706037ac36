// The number parsers of probe scripts, --set and panel files: the first
// byte picks the parser, the rest is the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/core/text.h"
#include "host/core/variables.h"
#include "host/panel/panel.h"

// Whichever parser the first byte picks, the same text then goes through the quoting and
// conversion helpers at the end, so each input that gets that far tests both.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelhost;
    // Without a first byte, data[0] would be read out of bounds and size - 1 would wrap; a single
    // byte is enough and gives the parsers an empty text.
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string why;
    switch (data[0] % 5) {
        case 0: {
            const auto v = parseValue(text, jetpanel::ValueForm::Double, why);
            // Refusing the text is fine, but not without a reason left in why.
            if (!v && why.empty()) __builtin_trap();
            break;
        }
        case 1: {
            const auto v = parseValue(text, jetpanel::ValueForm::Integer, why);
            if (!v && why.empty()) __builtin_trap();
            break;
        }
        case 2:
            parseToken(text);
            break;
        case 3: {
            long long v = 0;
            // The bounds are inclusive: -1000000 and 1000000 may be accepted, 1000001 traps.
            if (parseWhole(text, -1000000, 1000000, v) && (v < -1000000 || v > 1000000)) __builtin_trap();
            break;
        }
        default:
            // Only std::invalid_argument counts as a refusal; another exception type escapes and
            // ends the run.
            try {
                parseSetting(text);
            } catch (const std::invalid_argument& e) {
                // A message is one line, however long the input.
                const std::string m = e.what();
                if (m.find('\n') != std::string::npos || m.size() > 400) __builtin_trap();
            }
            break;
    }
    const std::string q = quote(text), n = escapedName(text), w = westernToUtf8(text);
    // The limit is 261 characters, however long the text.
    if (q.find('\n') != std::string::npos || q.size() > 4 * 64 + 5) __builtin_trap();
    return 0;
}
