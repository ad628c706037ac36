// What a source or a sink does to the panel, as a pilot (or a browser)
// would: a click or a highlight selection; or, as an instructor would, a
// system failed or restored. It crosses parts (sources and
// sinks make it, the panel takes it), so it has a header of its own.
#pragma once

#include <cstdint>
#include <string>

namespace panelhost {

struct PanelInput {
    enum class Kind { Click, Select, Failure } kind = Kind::Click;
    // Click: panel pixels when gauge is empty, else the background pixels of
    // the gauge named (its module file name, as the panel file gives it).
    std::string gauge;
    int x = 0, y = 0;
    std::int32_t selection = 0;  // Select: the id (0 clears)
    std::uint32_t system = 0;    // Failure: the system's key (aircraft's systems())
    bool failed = false;         // Failure: failed, or restored
    std::string origin;          // for messages: "demo.flight: line 12"
};

}  // namespace panelhost
