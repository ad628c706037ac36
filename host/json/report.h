// The JSON that panelhost prints: the static description of a gauge (info)
// and its live state (probe's show). Other tools read these: extend them,
// never rename or reshape their fields.
#pragma once

#include "host/core/loaded_gauge.h"
#include "host/json/json.h"

namespace panelhost {

// Texts of the module (gauge name, font names, readouts) are Windows
// Western text and appear as UTF-8; the module's file name is escaped where
// it is not valid UTF-8 (host/core/text.h).

// Gauge name, width, background, the element tree and the installed mouse
// list. The mouse list is known once the gauge is installed.
Json describeGauge(const LoadedGauge& host);

// One element's live state, as probe's show prints it.
Json elementState(const LoadedGauge& host, size_t node);

// {"elements":[...],"events":[...],"windows":[...],"calls":[...],...}: what
// the gauge shows now and what happened since the previous report.
Json takeReport(LoadedGauge& host, Json clicks);

// The same report from what was recorded elsewhere (a panel's last update).
Json stateReport(const LoadedGauge& host, const std::vector<SentEvent>& events, const std::vector<u32>& windows,
                 const std::vector<ServiceCall>& calls, const Json& clicks, const std::vector<std::string>& violations);

// A finite number, or null.
Json number(double v);

// A service call's arguments as probe's show lists them: [3], ["mouse",
// "gauge", [458, 197]], [null].
Json callArgs(const std::vector<CallArg>& args);

}  // namespace panelhost
