// probe: drives a gauge from a script, one command per line ('#' starts a
// comment), and prints a JSON line for every 'show'.
#pragma once

#include <iosfwd>
#include <string>

#include "host/host.h"

namespace panelhost {

// Runs the script against the host. An empty script runs install,
// initialize, update and show. Throws HostError naming the script line.
void runProbe(Host& host, std::istream& script, std::ostream& out);

}  // namespace panelhost
