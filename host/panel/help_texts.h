// The host's help texts: what the pointer resting on a gauge's area shows,
// by the help id its mouse list names. One short text per id, declared in
// the gauge's folder (host/catalogue/gauge_info.h); a radio's names the key
// that tunes it.
#pragma once

#include <cstdint>

namespace panelhost {

// The text for a help id, or nullptr for an id this panel has no text for
// (0 included).
const char* helpText(std::uint32_t id);

}  // namespace panelhost
