// The JSON the program writes (info, probe, run --json, the live server):
// nlohmann's, keeping each object's keys in the order written. The parts
// before the sinks hold typed values; the sinks turn them into this.
#pragma once

#include <nlohmann/json.hpp>

namespace panelhost {

using Json = nlohmann::ordered_json;

}  // namespace panelhost
