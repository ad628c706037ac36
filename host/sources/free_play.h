// Free play: no scenario and no FlightGear. The aircraft starts cold and
// dark (the radios and the altimeter as a cold start leaves them,
// setColdStart; every other variable at zero, every switch off; the panel
// file's own `set` values written over them) with its DC bus off: the electrical system is
// off, so the radios' and the engine readouts' windows are dark, until the
// battery is switched on (the electrical system's switch on the
// instructor's page). Only the panel's own controls change it.
#pragma once

#include "host/sources/source.h"

namespace panelhost {

// Switches the bus off before the first update; writes nothing after, and
// runs until stopped.
class FreePlaySource : public Source {
public:
    void feed(double, Aircraft& aircraft, std::vector<PanelInput>&) override {
        if (started_) return;
        started_ = true;
        if (const SystemInfo* bus = findSystem("electrical")) aircraft.variables().setFailed(bus->key, true);
    }
    std::optional<double> duration() const override { return std::nullopt; }

private:
    bool started_ = false;
};

}  // namespace panelhost
