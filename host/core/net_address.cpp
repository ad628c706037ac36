#include "host/core/net_address.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "host/core/text.h"

namespace panelhost {

namespace {

bool digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An IPv4 address in the short forms of inet_aton (one to four decimal
// parts, the last filling the bytes left: "0", "127.1", "10.1.2"), in full;
// the text itself for anything else (names, full addresses, IPv6). Only
// decimal parts: a name such as "0x7f.1" stays a name.
std::string fullIpv4(const std::string& host) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dot; (dot = host.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(host.substr(start, dot - start));
    parts.push_back(host.substr(start));
    if (parts.size() > 4 || !std::all_of(parts.begin(), parts.end(), digits)) return host;
    std::uint64_t bytes[4] = {};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].size() > 10) return host;
        bytes[i] = std::stoull(parts[i]);
    }
    // The last part fills the bytes the others leave.
    const size_t n = parts.size();
    const int lastBytes = int(5 - n);
    if (bytes[n - 1] >> (8 * lastBytes)) return host;
    for (size_t i = 0; i + 1 < n; ++i)
        if (bytes[i] > 255) return host;
    std::uint32_t a = 0;
    for (size_t i = 0; i + 1 < n; ++i) a |= std::uint32_t(bytes[i]) << (24 - 8 * i);
    a |= std::uint32_t(bytes[n - 1]);
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
           "." + std::to_string(a & 255);
}

}  // namespace

HostPort splitHostPort(const std::string& text) {
    HostPort hp;
    std::string port = text;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos) throw std::invalid_argument("write an IPv6 address as [ADDRESS]:PORT");
        hp.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        if (hp.host.empty()) throw std::invalid_argument("an empty address");
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        hp.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (hp.host.empty()) throw std::invalid_argument("an empty address");
        hp.host = fullIpv4(hp.host);
    }
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (!digits(port) || ec != std::errc() || p != port.data() + port.size() || value > 65535)
        throw std::invalid_argument(doubleQuote(port) + " is not a port number (0 to 65535)");
    hp.port = int(value);
    return hp;
}

bool loopbackAddress(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    // Four decimal parts of at most 255, the first 127.
    size_t parts = 0, start = 0;
    for (;; ++parts) {
        const size_t dot = host.find('.', start);
        const std::string part = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!digits(part) || part.size() > 3 || std::stoi(part) > 255) return false;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 3 && host.rfind("127.", 0) == 0;
}

}  // namespace panelhost
