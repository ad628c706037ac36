// What the home cockpit's pages need from the live server, apart from the
// transport: the panel's views (/view/NAME), the feed's status and the
// systems that can fail (/status.json, /instructor).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/json/json.h"
#include "host/panel/input.h"
#include "host/panel/panel.h"
#include "host/sources/source.h"

namespace panelhost {

// {"name","receiving","everReceived","packetsPerSecond","silentFor",
// "packetRate","slow","lostAfter"} (host/sources/source.h), or
// null for a source without a feed.
Json feedJson(const std::optional<LinkStatus>& feed);

// The panel's views with their boxes on the panel and their own layouts:
// [{"name","box":[x,y,w,h],"size":[w,h],"pieces":[{"gauge","window","from",
// "to"}],"hidden"}] (host/panel/view_layout.h; hidden: what the view says
// to do while its window is hidden, maybe empty); a view
// whose gauges are all left out of the panel is left out too (one log line
// each, through log).
Json viewsJson(const Panel& panel, const std::function<void(const std::string&)>& log = {});

// Every system with whether it is failed now:
// [{"name","key","description","failed"}].
Json systemsJson(const std::vector<std::string>& failed);
// The names of the systems failed in a store.
std::vector<std::string> failedSystems(const VariableStore& variables);

}  // namespace panelhost
