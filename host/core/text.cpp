/*
 * Turns bytes of uncertain encoding into printable text. westernToUtf8 maps each byte to a code
 * point and encodes it; escapedName instead walks the input by utf8Length, copying valid sequences
 * and escaping the rest byte by byte. quote escapes everything but printable ASCII, and
 * doubleQuote reworks its result. The functions share no state, and all but trim return new
 * strings.
 */
#include "host/core/text.h"

#include <cstdint>
#include <cstdio>

namespace panelhost {

namespace {

// Code page 1252 at 0x80 to 0x9F; the rest of the page is Latin-1.
constexpr std::uint16_t kWestern80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are the longest form needed, as the largest code point passed in is 0x2122. For
// example, 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void appendHex(std::string& out, unsigned char c) {
    char b[8];
    std::snprintf(b, sizeof b, "\\x%02X", c);
    out += b;
}

// The length of the valid UTF-8 sequence at s[i], or 0 if there is none
// (overlong forms, surrogates and code points beyond U+10FFFF are invalid).
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    if (c < 0x80) return 1;
    std::size_t n;
    // Four lead bytes narrow this range: E0 80 80 fails because 80 is below A0 (overlong), ED A0
    // 80 because A0 is above 9F (a surrogate).
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    // C0 and C1 could only begin overlong forms, so they fall through to 0, as do stray
    // continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads below: a sequence cut off by the end of the text would be read past
    // it. i must be less than s.size().
    if (s.size() - i < n) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return n;
}

}  // namespace

std::string westernToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Byte 0x80 goes through the table to U+20AC; 0xE9 is its own code point, U+00E9.
        appendUtf8(out, c >= 0x80 && c < 0xA0 ? kWestern80[c - 0x80] : c);
    }
    return out;
}

std::string escapedName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = utf8Length(name, i);
        if (n == 0) {
            // Only one byte is consumed, so a valid character right after a bad byte survives: E2
            // 41 gives \xE2 and then A.
            appendHex(out, static_cast<unsigned char>(name[i]));
            ++i;
        } else {
            out.append(name.substr(i, n));
            i += n;
        }
    }
    return out;
}

// max counts bytes of text, not of output, where an escaped byte takes four characters. A text of
// exactly max bytes gets no dots.
std::string quote(std::string_view text, std::size_t max) {
    std::string out = "'";
    for (std::size_t i = 0; i < text.size() && i < max; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F)
            out += char(c);
        else
            appendHex(out, c);
    }
    out += "'";
    if (text.size() > max) out += "...";
    return out;
}

std::string doubleQuote(std::string_view text, std::size_t max) {
    std::string out = quote(text, max);
    out.front() = '"';
    // The last single quote is the closing one, since only dots can follow it; quotes inside the
    // text stay as they are.
    out[out.rfind('\'')] = '"';
    return out;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // A non-blank exists here, so the second search cannot fail. For " ab " first is 1 and last is
    // 2, giving length 2.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Done by hand rather than with tolower, so the locale has no say and bytes from 0x80 up stay
// unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace panelhost
