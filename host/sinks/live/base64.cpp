/*
 * Encodes bytes as padded Base64 in one pass: whole groups of three become four digits each, then
 * a rest of one or two bytes is filled up with '='. Empty input gives empty text.
 */
#include "host/sinks/live/base64.h"

namespace panelhost {

std::string base64(std::string_view in) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        // "Man" is 0x4D616E, whose four 6-bit parts give "TWFu".
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += digits[v >> 18], out += digits[(v >> 12) & 63], out += digits[(v >> 6) & 63], out += digits[v & 63];
    }
    // "M" alone gives "TQ==", and "Ma" below gives "TWE=".
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += digits[v >> 18], out += digits[(v >> 12) & 63], out += "==";
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += digits[v >> 18], out += digits[(v >> 12) & 63], out += digits[(v >> 6) & 63], out += '=';
    }
    return out;
}

}  // namespace panelhost
