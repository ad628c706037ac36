// What a source or a sink does to the panel, as a pilot (or a browser)
// would: a click or a highlight selection. It crosses parts (sources and
// sinks make it, the panel takes it), so it has a header of its own.
#pragma once

#include <cstdint>
#include <string>

namespace panelhost {

struct PanelInput {
    enum class Kind { Click, Select } kind = Kind::Click;
    // Click: panel pixels when gauge is empty, else the background pixels of
    // the gauge named (its module file name, as the panel file gives it).
    std::string gauge;
    int x = 0, y = 0;
    std::int32_t selection = 0;  // Select: the id (0 clears)
    std::string origin;          // for messages: "demo.flight: line 12"
};

}  // namespace panelhost
