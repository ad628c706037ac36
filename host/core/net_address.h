// "[ADDRESS:]PORT", as --serve, --flightgear and --send take it, and
// whether an address is the machine's own loopback: one reading for every
// part that listens or sends.
#pragma once

#include <string>

namespace panelhost {

struct HostPort {
    std::string host;  // as written, without an IPv6 address's brackets; empty when none was given
    int port = 0;      // 0 to 65535
};

// Splits "PORT", "ADDRESS:PORT" or "[IPV6]:PORT". A short IPv4 form that the
// system's resolver would take as an address ("0", "127.1") is written out
// in full ("0.0.0.0", "127.0.0.1"), so that where a part listens and the
// names it answers to agree. Throws std::invalid_argument with the reason:
// an empty address, a bracket without "]:", a port that is not a whole
// number from 0 to 65535.
HostPort splitHostPort(const std::string& text);

// Whether only this machine can reach host: "localhost", "::1" or an address
// of 127.0.0.0/8 written out in full.
bool loopbackAddress(const std::string& host);

}  // namespace panelhost
