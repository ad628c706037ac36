/*
 * Works out the names and addresses by which the live server is known. hostNames builds the list
 * of Host values to accept, and reachableAddresses builds the addresses to show to people; both
 * get the machine's names from ownNames, which filters them through namesOfMachine. Text from the
 * user goes through parseServeAddress and checkAllowedHost, which throw HostError when it is
 * malformed. hostNames relies on the allowed list having passed checkAllowedHost. Nothing is
 * cached, so a call sees the interfaces as they are at that moment.
 */
#include "host/sinks/live/address.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cctype>

#include "base/error.h"
#include "host/core/net_address.h"
#include "host/core/text.h"

namespace panelhost {

bool ServeAddress::loopback() const { return loopbackAddress(host); }

ServeAddress parseServeAddress(const std::string& text) {
    ServeAddress a;
    try {
        const HostPort hp = splitHostPort(text);
        if (!hp.host.empty()) a.host = hp.host;
        a.port = hp.port;
    } catch (const std::invalid_argument& e) {
        // Text that starts with a bracket keeps the parser's own reason; other text gets the
        // general form.
        throw HostError("--serve " + text + ": " +
                        (!text.empty() && text[0] == '[' ? std::string(e.what())
                                                         : "expected [ADDRESS:]PORT with a port from 0 to 65535"));
    }
    return a;
}

namespace {

// An address as a Host header writes it: IPv6 in brackets.
std::string bracketed(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

// The machine's own names: its host name, its mDNS name and its
// canonical name.
std::vector<std::string> ownNames() {
    // The buffer is zeroed and its last byte withheld from gethostname, so the name ends in a null
    // even if it was cut short.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return {};
    std::string canonical;
    addrinfo hints{}, *info = nullptr;
    hints.ai_flags = AI_CANONNAME;
    if (getaddrinfo(name, nullptr, &hints, &info) == 0) {
        // getaddrinfo puts the canonical name in the first entry only, so the rest of the list
        // need not be walked.
        if (info && info->ai_canonname) canonical = info->ai_canonname;
        freeaddrinfo(info);
    }
    return namesOfMachine(name, canonical);
}

// The machine's names and the addresses of its interfaces.
std::vector<std::string> machineNames() {
    // The loopback names come first and unconditionally, so they are there even if the host name
    // or the interface list cannot be read.
    std::vector<std::string> names = {"localhost", "127.0.0.1", "::1"};
    for (std::string& n : ownNames()) names.push_back(std::move(n));
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            // An interface without an address has a null ifa_addr, and reading its family would
            // crash.
            if (!i->ifa_addr) continue;
            // Zeroed for each entry: another address family leaves it empty, and the test below
            // then skips the entry.
            char text[INET6_ADDRSTRLEN] = {};
            if (i->ifa_addr->sa_family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            else if (i->ifa_addr->sa_family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, text, sizeof text);
            if (text[0]) names.push_back(text);
        }
        freeifaddrs(list);
    }
    return names;
}

}  // namespace

std::vector<std::string> namesOfMachine(const std::string& hostName, const std::string& canonical) {
    // Only a name a URL can carry: letters, digits, '-' and '.' (anything
    // else, an escape character say, would go raw into messages and pages).
    const auto usable = [](const std::string& n) {
        return !n.empty() && n.size() <= 253 &&
               n.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") ==
                   std::string::npos;
    };
    std::vector<std::string> names;
    const auto add = [&](const std::string& n) {
        // The comparison is exact, so a host name "pi.local" that also yields "pi.local" from its
        // first label is listed once.
        if (usable(n) && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    };
    add(hostName);
    // mDNS (Avahi) answers for the first label of the host name in .local.
    const std::string first = hostName.substr(0, hostName.find('.'));
    // Without this test an empty host name would add ".local", which usable accepts.
    if (!first.empty()) add(first + ".local");
    add(canonical);
    return names;
}

std::vector<std::string> hostNames(const ServeAddress& address, int port) {
    std::vector<std::string> names;
    if (address.everyAddress()) {
        names = machineNames();
    } else if (address.loopback()) {
        names = {address.host, "localhost", "127.0.0.1", "::1"};
    } else {
        names = ownNames();
        names.push_back(address.host);
    }
    std::vector<std::string> out;
    for (const std::string& n : names) {
        // The server lowers a request's Host and then looks for an exact match, so an entry with a
        // capital letter would never match.
        const std::string h = lower(bracketed(n));
        out.push_back(h + ":" + std::to_string(port));
        // Clients leave the port out of Host when it is 80, the default for http.
        if (port == 80) out.push_back(h);
    }
    for (const std::string& n : address.allowed) {
        // NAME:PORT as it is; NAME as the server's own names are.
        const bool withPort = n.back() != ']' && n.find(':') != std::string::npos;
        if (withPort) {
            out.push_back(n);
            continue;
        }
        out.push_back(n + ":" + std::to_string(port));
        if (port == 80) out.push_back(n);
    }
    // unique drops only neighbouring duplicates, so the list must be sorted first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace panelhost

namespace panelhost {

// Splits the value into host and port, checks both, and returns the whole lowered text, not the
// parts. An IPv6 address without brackets fails: "fe80::1" splits at its first colon into host
// "fe80" and port ":1", which is not a number.
std::string checkAllowedHost(const std::string& name) {
    std::string n = lower(name);
    std::string host = n, port;
    if (!n.empty() && n[0] == '[') {
        const size_t close = n.find(']');
        host = close == std::string::npos ? "" : n.substr(1, close - 1);
        const std::string rest = close == std::string::npos ? "" : n.substr(close + 1);
        in6_addr a{};
        if (host.empty() || inet_pton(AF_INET6, host.c_str(), &a) != 1 || (!rest.empty() && rest[0] != ':'))
            throw HostError("--allow-host " + name + ": write an IPv6 address as [ADDRESS] or [ADDRESS]:PORT");
        port = rest.empty() ? "" : rest.substr(1);
        // An empty port means that none was given, so a bare colon is turned into "x", which the
        // digit check below refuses.
        if (rest == ":") port = "x";
    } else if (const size_t colon = n.find(':'); colon != std::string::npos) {
        host = n.substr(0, colon);
        port = n.substr(colon + 1);
        if (port.empty()) port = "x";
    }
    auto label = [](const std::string& l) {
        return !l.empty() && l.size() <= 63 && l.front() != '-' && l.back() != '-' &&
               std::all_of(l.begin(), l.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
    };
    bool ok = !host.empty() && host.size() <= 253;
    if (ok && n[0] != '[') {
        // The added dot ends the last label like the others: "tablet.lan." is cut into "tablet"
        // and "lan". A doubled or trailing dot in the host leaves an empty label, which is
        // refused.
        std::string rest = host + ".";
        for (size_t dot; ok && (dot = rest.find('.')) != std::string::npos; rest.erase(0, dot + 1))
            ok = label(rest.substr(0, dot));
    }
    // The length and digit checks must come before stoi, which throws on text that is no number or
    // too large. Five digits always fit, and 70000 then fails the range check.
    if (ok && !port.empty())
        ok = port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
             std::stoi(port) <= 65535;
    if (!ok)
        throw HostError("--allow-host " + name +
                        ": expected a host name or address, with or without :PORT (tablet.lan, 192.168.1.5:8080)");
    return n;
}

std::vector<std::string> reachableAddresses(bool ipv6) {
    std::vector<std::string> v4, v6;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr) continue;
            char text[INET6_ADDRSTRLEN] = {};
            if (i->ifa_addr->sa_family == AF_INET) {
                const in_addr& a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
                if ((ntohl(a.s_addr) >> 24) == 127) continue;
                inet_ntop(AF_INET, &a, text, sizeof text);
                v4.push_back(text);
            } else if (ipv6 && i->ifa_addr->sa_family == AF_INET6) {
                const in6_addr& a = reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr;
                // A link-local address works only together with the interface it belongs to, which
                // a plain URL does not carry.
                if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a)) continue;
                inet_ntop(AF_INET6, &a, text, sizeof text);
                v6.push_back("[" + std::string(text) + "]");
            }
        }
        freeifaddrs(list);
    }
    std::vector<std::string> out;
    for (auto* l : {&v4, &v6})
        for (const std::string& a : *l)
            if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    // The length test demands something before the six characters of ".local" and keeps the
    // subtraction from wrapping on short names.
    for (const std::string& n : ownNames())
        if (n.size() > 6 && n.compare(n.size() - 6, 6, ".local") == 0 &&
            std::find(out.begin(), out.end(), lower(n)) == out.end())
            out.push_back(lower(n));
    return out;
}

}  // namespace panelhost
