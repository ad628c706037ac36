// What passes between FlightGear's feed into the panel and the panel's
// changes sent back to FlightGear: the feed's source records what it wrote,
// the sink compares the panel's values with it and sends the difference,
// and the panel's new value stands against the feed until FlightGear has
// heard it (or a second has passed).
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace panelhost::flightgear {

class Echo {
public:
    // How long the panel's own new value stands against a feed that has not
    // caught up with it yet (FlightGear answers within a few of its lines).
    static constexpr double kHoldSeconds = 1.0;

    // The source, before it writes the feed's value for token at simulated
    // time: false while the panel's own value for it stands.
    bool accepts(std::uint32_t token, double value, double time);
    // The source wrote token; stored is its value as the store keeps it.
    void wrote(std::uint32_t token, double stored) { written_[token] = stored; }

    // The sink: the value the feed (or the sink) last wrote for token; none
    // until FlightGear has told us it.
    std::optional<double> written(std::uint32_t token) const;
    // The sink sent token's new value; it stands until simulated time until.
    void sent(std::uint32_t token, double value, double until);

private:
    std::map<std::uint32_t, double> written_;
    struct Held {
        double value;
        double until;
    };
    std::map<std::uint32_t, Held> held_;
};

}  // namespace panelhost::flightgear
