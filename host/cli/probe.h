// probe: drives a gauge from a script, one command per line ('#' starts a
// comment), and prints a JSON line for every 'show'.
#pragma once

#include <iosfwd>
#include <string>

#include "host/core/loaded_gauge.h"

namespace panelhost {

// The longest script line, in characters.
inline constexpr size_t kMaxScriptLine = 4096;

// Runs the script against the host, line by line as it is read; an empty
// script does nothing. Throws HostError naming the script line, and for a
// script that cannot be read or output that cannot be written.
void runProbe(LoadedGauge& host, std::istream& script, std::ostream& out);

// What probe runs without a script at all (standard input is a terminal):
// install, initialize, update, show.
void runDefaultProbe(LoadedGauge& host, std::ostream& out);

}  // namespace panelhost
