// What the live server says when it starts: where to open the panel. On
// every address, each address of the machine as a URL and a QR code of the
// first for a tablet's camera.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "host/sinks/live/address.h"

namespace panelhost::live {

// The URLs to open the panel at: for every address the machine's reachable
// addresses (then its mDNS name), else the address itself.
std::vector<std::string> panelUrls(const ServeAddress& address, int port);

// text as a QR code for a terminal: two rows of modules to a line, in
// Unicode half blocks, dark on light with a quiet zone (libqrencode); empty
// if it cannot be encoded.
std::string terminalQrCode(const std::string& text);

// The lines, each "panelhost: ...": the first names the first URL (tools
// read it), then the others and the QR code, and, off loopback, that the
// panel is reachable from the network.
void announce(std::ostream& out, const ServeAddress& address, int port);

}  // namespace panelhost::live
