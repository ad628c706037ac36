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
    bool loopback() const;
    // 0.0.0.0 or ::, every address of the machine.
    bool everyAddress() const { return host == "0.0.0.0" || host == "::"; }
};
ServeAddress parseServeAddress(const std::string& text);

// The Host header values (lower case) that name the server at address on
// port: for a loopback address its loopback names, for a given address that
// address, and for every address the machine's own names and addresses;
// each with ":PORT" (and without, on port 80). A request naming anything
// else was sent to some other name that resolves here (DNS rebinding).
std::vector<std::string> hostNames(const ServeAddress& address, int port);

}  // namespace panelhost
