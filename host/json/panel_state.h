// The panel's state as JSON, as `panelhost run --json` and the live
// server's /state.json give it. The panel keeps typed records; this is
// where they become the JSON other tools read.
#pragma once

#include "host/json/report.h"
#include "host/panel/panel.h"

namespace panelhost {

// One click as probe's show lists it: {"x","y","area","help","handled","result"}.
Json clickJson(const ClickResult& click);
// A click's reply, as the live server's /click answers it: {"update",
// "time","x","y","gauge"} and, when a gauge was hit, gauge is {"index",
// "module","name"} and "area","help","helpText","handled","result",
// "event" ({"id","name"} or null),"sent","windowsToggled" follow.
Json clickJson(const ClickReply& reply);

// {"time":T,"gauges":[{"module","gauge","window","visible","show":{...}}]},
// show being probe's show for the gauge with the last update's calls,
// events, windows, clicks and violations.
Json panelState(const Panel& panel, double time);

}  // namespace panelhost
