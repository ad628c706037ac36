#include "host/flightgear/echo.h"

#include <algorithm>
#include <cmath>

#include "host/core/variables.h"

namespace panelhost::flightgear {

namespace {

bool sameValue(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a)); }

}  // namespace

bool Echo::accepts(std::uint32_t token, double value, double time) {
    auto h = held_.find(token);
    if (h == held_.end()) return true;
    // Compared in the token's stored form, as the panel holds it.
    VariableStore probe;
    probe.set(token, value);
    const bool given = time > h->second.until && packets_ >= h->second.packets + kHoldPackets;
    if (sameValue(probe.number(token), h->second.value) || given) {
        held_.erase(h);
        return true;
    }
    return false;  // FlightGear has not caught up with the panel yet
}

std::optional<double> Echo::written(std::uint32_t token) const {
    auto w = written_.find(token);
    if (w == written_.end()) return std::nullopt;
    return w->second;
}

void Echo::sent(std::uint32_t token, double value, double until) {
    written_[token] = value;
    held_[token] = {value, until, packets_};
}

}  // namespace panelhost::flightgear
