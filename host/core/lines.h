// Whole lines onto the program's shared streams (standard output and
// error) from any thread. The streams are not synchronised with stdio (the
// program unties them to see write errors), so two threads writing one of
// them at once race: a line repeats, or two interleave ("panelhost:
// panelhost: ..."). Every writer that may run beside another goes through
// here: one lock for both streams, each text written and flushed at once.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace panelhost {

// Writes text (one or more whole lines) to out and flushes it, under the
// lock every call shares.
void writeLines(std::ostream& out, std::string_view text);

// One line of the program's log on standard error: "panelhost: LINE".
void logLine(const std::string& line);

}  // namespace panelhost
