// Free play: no scenario and no FlightGear. The aircraft starts cold and
// dark (every variable at zero, every switch off; only the panel file's own
// `set` values are stored) and only the panel's own controls change it.
#pragma once

#include "host/sources/source.h"

namespace panelhost {

// Writes nothing and runs until stopped.
class FreePlaySource : public Source {
public:
    void feed(double, Aircraft&, std::vector<PanelInput>&) override {}
    std::optional<double> duration() const override { return std::nullopt; }
};

}  // namespace panelhost
