// Where the live server listens, and which names a request may give for it.
#pragma once

#include <string>
#include <vector>

namespace panelhost {

// Where to listen: "[ADDRESS:]PORT" ("8080", "0.0.0.0:8080", "[::1]:8080");
// no address means 127.0.0.1, port 0 picks a free one. Throws HostError for
// a malformed text.
struct ServeAddress {
    std::string host = "127.0.0.1";
    int port = 0;
    // More names the server answers to (--allow-host), lower case, each
    // NAME or NAME:PORT (checkAllowedHost).
    std::vector<std::string> allowed;
    bool loopback() const;
    // 0.0.0.0 or ::, every address of the machine.
    bool everyAddress() const { return host == "0.0.0.0" || host == "::"; }
};
ServeAddress parseServeAddress(const std::string& text);

// The Host header values (lower case) that name the server at address on
// port: for a loopback address its loopback names, for a given address that
// address and the machine's names, and for every address the machine's own
// names and addresses; the machine's names are its host name, its
// canonical name and its mDNS name (NAME.local); then the allowed names.
// Each with ":PORT" (and without, on port 80), unless an allowed name gives
// its own port. A request naming anything else was sent to some other name
// that resolves here (DNS rebinding).
std::vector<std::string> hostNames(const ServeAddress& address, int port);

// The names the machine goes by, from its host name and the canonical name
// the resolver gives it: the host name, its first label in .local (mDNS),
// the canonical name; each once, and only names a URL can carry.
std::vector<std::string> namesOfMachine(const std::string& hostName, const std::string& canonical);

// An --allow-host value, lower case: a host name, an IPv4 address or an
// IPv6 address in brackets, with or without ":PORT". Throws HostError for
// anything else (a scheme, a path, a space, a wildcard).
std::string checkAllowedHost(const std::string& name);

// The addresses of the machine's interfaces that a client elsewhere can
// use (not loopback, not IPv6 link-local): the IPv4 ones first, each as a
// Host header writes it (IPv6 in brackets); with ipv6 false the IPv4 ones
// only. Then the mDNS name, NAME.local.
std::vector<std::string> reachableAddresses(bool ipv6);

}  // namespace panelhost
