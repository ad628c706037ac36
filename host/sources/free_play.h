// Free play: no scenario and no FlightGear. The aircraft starts cold and
// dark (the radios and the altimeter as a cold start leaves them,
// setColdStart; every other variable at zero, every switch off; the panel
// file's own `set` values written over them) with its battery off: the DC
// bus is off, so the radios' and the engine readouts' windows are dark,
// until the battery is switched on (the battery switch on the instructor's
// page, or its key on the panel's page). That is a switch, not a failure:
// the electrical failure stays the instructor's. Only the panel's own
// controls change it.
#pragma once

#include "host/sources/source.h"

namespace panelhost {

// Switches the battery off before the first update; writes nothing after,
// and runs until stopped.
class FreePlaySource : public Source {
public:
    void feed(double, Aircraft& aircraft, std::vector<PanelInput>&) override {
        if (started_) return;
        started_ = true;
        aircraft.setBattery(false);
    }
    std::optional<double> duration() const override { return std::nullopt; }

private:
    bool started_ = false;
};

}  // namespace panelhost
