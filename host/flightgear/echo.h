// What passes between FlightGear's feed into the panel and the panel's
// changes sent back to FlightGear: the feed's source records what it wrote,
// the sink compares the panel's values with it and sends the difference,
// and the panel's new value stands against the feed until FlightGear has
// echoed it. FlightGear answers a few of its own packets later, however long
// its frames take; the packets it writes in between still carry the old
// value, and taking one of them would undo the click on the panel and send
// the next click's change from the wrong value (a megahertz lost at a
// wrap). So the hold ends when the echo comes, or when FlightGear has
// written kHoldPackets packets and kHoldSeconds have passed without it (it
// would not take the value: the panel then shows what FlightGear has).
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
    static constexpr std::uint64_t kHoldPackets = 12;

    // The source, before it writes a packet's values: the packets taken
    // from FlightGear so far.
    void heard(std::uint64_t packets) { packets_ = packets; }

    // The source, before it writes the feed's value for token at simulated
    // time: false while the panel's own value for it stands.
    bool accepts(std::uint32_t token, double value, double time);
    // The source wrote token; stored is its value as the store keeps it.
    void wrote(std::uint32_t token, double stored) { written_[token] = stored; }

    // The sink: the value the feed (or the sink) last wrote for token; none
    // until FlightGear has told us it.
    std::optional<double> written(std::uint32_t token) const;
    // The sink sent token's new value; it stands at least until simulated
    // time until (and kHoldPackets more packets), or until FlightGear echoes it.
    void sent(std::uint32_t token, double value, double until);
    // Whether a value the sink sent for token still waits for its echo.
    bool holding(std::uint32_t token) const { return held_.count(token) != 0; }

private:
    std::map<std::uint32_t, double> written_;
    struct Held {
        double value;
        double until;
        std::uint64_t packets;  // packets taken when it was sent
    };
    std::uint64_t packets_ = 0;
    std::map<std::uint32_t, Held> held_;
};

}  // namespace panelhost::flightgear
