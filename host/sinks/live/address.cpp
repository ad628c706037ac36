#include "host/sinks/live/address.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cctype>

#include "host/core/error.h"
#include "host/core/text.h"

namespace panelhost {

bool ServeAddress::loopback() const { return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0; }

ServeAddress parseServeAddress(const std::string& text) {
    ServeAddress a;
    std::string port = text;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos)
            throw HostError("--serve " + text + ": write an IPv6 address as [ADDRESS]:PORT");
        a.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        a.host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (a.host.empty() || port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) || std::stoi(port) > 65535)
        throw HostError("--serve " + text + ": expected [ADDRESS:]PORT with a port from 0 to 65535");
    a.port = std::stoi(port);
    return a;
}

namespace {

// An address as a Host header writes it: IPv6 in brackets.
std::string bracketed(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

// The machine's names and the addresses of its interfaces.
std::vector<std::string> machineNames() {
    std::vector<std::string> names = {"localhost", "127.0.0.1", "::1"};
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0 && name[0]) {
        names.push_back(name);
        addrinfo hints{}, *info = nullptr;
        hints.ai_flags = AI_CANONNAME;
        if (getaddrinfo(name, nullptr, &hints, &info) == 0) {
            if (info && info->ai_canonname) names.push_back(info->ai_canonname);
            freeaddrinfo(info);
        }
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr) continue;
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

std::vector<std::string> hostNames(const ServeAddress& address, int port) {
    std::vector<std::string> names;
    if (address.everyAddress())
        names = machineNames();
    else if (address.loopback())
        names = {address.host, "localhost", "127.0.0.1", "::1"};
    else
        names = {address.host};
    std::vector<std::string> out;
    for (const std::string& n : names) {
        const std::string h = lower(bracketed(n));
        out.push_back(h + ":" + std::to_string(port));
        if (port == 80) out.push_back(h);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace panelhost
