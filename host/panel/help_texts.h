// The host's help texts: what the pointer resting on a gauge's area shows,
// by the help id its mouse list names. One short text per id.
#pragma once

#include <cstdint>

namespace panelhost {

// The text for a help id, or nullptr for an id this panel has no text for
// (0 included).
const char* helpText(std::uint32_t id);

// An event's catalogue name ("EVT_BARO_INC"), or nullptr for an unknown id.
const char* eventName(std::uint32_t id);

}  // namespace panelhost
