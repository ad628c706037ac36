#include "host/core/parse.h"

#include <climits>
#include <stdexcept>

#include "host/core/text.h"

namespace panelhost {

std::optional<long long> wholeNumber(std::string_view s) {
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    unsigned base = 10;
    // A bare "0x" is too short for this branch, stays decimal and fails at the 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    unsigned long long v = 0;
    constexpr unsigned long long kLimit = 1ull << 63;  // the magnitude of the most negative long long
    for (const char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            return std::nullopt;
        // Tests v * base + d > kLimit without overflowing. At the last digit of
        // 9223372036854775808 both sides are 922337203685477580 and it passes; a final 9 lowers
        // the right side by one and is refused.
        if (v > (kLimit - d) / base) return std::nullopt;
        v = v * base + d;
    }
    if (!negative && v == kLimit) return std::nullopt;
    // 2^63 does not fit a positive long long, so it cannot be cast first and negated afterwards.
    return negative ? (v == kLimit ? LLONG_MIN : -static_cast<long long>(v)) : static_cast<long long>(v);
}

bool parseWhole(std::string_view text, long long lo, long long hi, long long& out) {
    const auto n = wholeNumber(text);
    if (!n || *n < lo || *n > hi) return false;
    out = *n;
    return true;
}

std::vector<std::string> words(std::string_view line) {
    line = line.substr(0, line.find('#'));
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    std::vector<std::string> out;
    for (std::size_t at = line.find_first_not_of(kSpace); at != std::string_view::npos;) {
        const std::size_t end = line.find_first_of(kSpace, at);
        // For the line's last word end may be npos; substr cuts the huge length to what is left.
        out.emplace_back(line.substr(at, end - at));
        at = end == std::string_view::npos ? end : line.find_first_not_of(kSpace, end);
    }
    return out;
}

void bad(const std::string& why) { throw std::invalid_argument(why); }

long long parseWhole(std::string_view text, long long lo, long long hi, const std::string& key) {
    const std::string t(trim(text));
    const auto n = wholeNumber(t);
    if (!n) bad("bad number " + quote(t) + " for " + key);
    if (*n < lo || *n > hi)
        bad(key + " " + std::to_string(*n) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) +
            ")");
    return *n;
}

}  // namespace panelhost
