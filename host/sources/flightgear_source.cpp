/*
 * Feeds simulator property values into an aircraft's variables from one of two inputs: a recording
 * replayed by the run's clock, or a UDP port polled on each call. The constructor checks the
 * options and opens the chosen input, leaving exactly one of replay_ and live_ set, and the other
 * methods branch on which it is. Both inputs pass through write(), where echo_ decides which
 * values reach the aircraft.
 */
#include "host/sources/flightgear_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "host/aircraft/aircraft.h"
#include "host/core/limits.h"
#include "host/core/net_address.h"

namespace panelhost::flightgear {

FlightGearSource::FlightGearSource(const SourceOptions& o, std::function<void(const std::string&)> log)
    : log_(std::move(log)), failWhenLost_(o.failWhenLost) {
    // The two emptiness tests are equal both when neither option is given and when both are, so
    // one comparison rejects either mistake.
    if (o.live.empty() == o.replay.empty())
        throw HostError("give one of --flightgear [ADDRESS:]PORT and --flightgear-replay FILE");
    if (o.speed == "max") {
        // Speed stays 1 so that the duration and replay position below remain in recording
        // seconds; only paced_ tells this apart from real time.
        speed_ = 1;
        paced_ = false;
    } else {
        double s = 0;
        auto [p, ec] = std::from_chars(o.speed.data(), o.speed.data() + o.speed.size(), s);
        // Comparing p with the end rejects trailing text such as "2x", and !(s > 0) also catches
        // NaN, which s <= 0 would let through. Exactly 1000 is accepted.
        if (ec != std::errc() || p != o.speed.data() + o.speed.size() || !(s > 0) || !std::isfinite(s) || s > 1000)
            throw HostError("--speed " + o.speed + ": give a factor of real time above 0 (1 is real time), or max");
        speed_ = s;
        paced_ = true;
    }
    protocol_ = protocolFor(o.protocol);
    const Protocol& protocol = protocol_;
    const ReceivedProperties* feed = nullptr;
    if (!o.replay.empty()) {
        replay_ = std::make_unique<RecordingPlayer>(o.replay, protocol);
        // Run time, not recording time: 600 recorded seconds at speed 4 last 150, and that is the
        // figure checked for a fault.
        duration_ = replay_->duration() / speed_;
        if (const std::string fault = runTimeFault(*duration_); !fault.empty()) {
            char length[96];
            std::snprintf(length, sizeof length, "the recording runs %g seconds at --speed %s, which ",
                          replay_->duration(), o.speed.c_str());
            throw HostError(o.replay + ": " + length + fault);
        }
        feed = &replay_->properties();
        if (log_) {
            std::string report = startReport(*feed, "flightgear " + o.replay);
            if (!report.empty()) log_(report);
        }
    } else {
        // A live feed therefore always arrives here through the "max" branch, which cleared
        // paced_; it is set again below.
        if (o.speed != "max") throw HostError("--speed is for --flightgear-replay; a live feed runs in real time");
        Endpoint at;
        try {
            at = parseEndpoint(o.live);
        } catch (const std::invalid_argument& e) {
            throw HostError(std::string("--flightgear ") + o.live + ": " + e.what());
        }
        live_ = std::make_unique<UdpReceiver>(at, protocol);
        paced_ = true;
        feed = &live_->properties();
        if (log_) {
            log_("flightgear: listening on " + live_->endpoint().text() + " (" + protocol.file + ")");
            if (!loopbackAddress(live_->endpoint().address))
                log_(
                    "flightgear: the feed is reachable from the network: anyone who can reach this address can "
                    "send it packets that move the panel's instruments");
            std::string report = startReport(*feed, "flightgear " + live_->endpoint().text());
            if (!report.empty()) log_(report);
        }
    }
}

FlightGearSource::~FlightGearSource() = default;

const Counters& FlightGearSource::counters() const { return replay_ ? replay_->counters() : live_->counters(); }

std::string FlightGearSource::summary() const {
    const Counters& c = counters();
    std::string s =
        "flightgear: " + std::to_string(c.accepted) + " lines taken, " + std::to_string(c.droppedTotal()) + " dropped";
    if (c.droppedTotal()) {
        std::string parts;
        for (size_t f = 0; f < kFaultCount; ++f)
            if (c.dropped[f])
                parts +=
                    (parts.empty() ? "" : ", ") + std::to_string(c.dropped[f]) + " " + faultName(static_cast<Fault>(f));
        s += " (" + parts + ")";
    }
    if (live_ && live_->systemDropped())
        s += "; " + std::to_string(live_->systemDropped()) + " datagrams dropped unread, arriving faster than taken";
    return s;
}

void FlightGearSource::write(Aircraft& aircraft, const TokenValues& values, double time) {
    // The accepted count goes to echo_ before any value of this batch is judged.
    echo_.heard(counters().accepted);
    for (auto [token, v] : values) {
        if (!echo_.accepts(token, v, time)) continue;
        aircraft.variables().set(token, v);
        // Reads the variable back after the set, so echo_ records what the aircraft reports, not
        // the raw v.
        echo_.wrote(token, aircraft.variables().number(token));
    }
}

void FlightGearSource::feed(double time, Aircraft& aircraft, std::vector<PanelInput>&) {
    if (replay_) {
        // Run time is scaled to recording time: at speed 4, run second 10 plays up to recorded
        // second 40.
        write(aircraft, replay_->advanceTo(time * speed_), time);
        return;
    }
    write(aircraft, live_->poll(), time);
    // Taken even when there is no log to write it to.
    const std::string report = live_->takeReport();
    for (size_t at = 0; log_ && at < report.size();) {
        // Without a final newline, find returns npos and min cuts it to the report's end, so
        // "a\nb" logs "a" and then "b".
        const size_t end = std::min(report.find('\n', at), report.size());
        log_(report.substr(at, end - at));
        at = end + 1;
    }
    // Acts only when silence begins or ends, so variables are not marked again on every call, and
    // the marks are lifted when packets return.
    if (failWhenLost_ && live_->silent() != failed_) {
        failed_ = live_->silent();
        aircraft.variables().setAllFailed(failed_);
    }
}

std::optional<LinkStatus> FlightGearSource::status() const {
    // A replay has no link to report on.
    if (!live_) return std::nullopt;
    // Receiving only once a packet has come: before it, the feed says so.
    return LinkStatus{"FlightGear " + live_->endpoint().text(),
                      live_->everHeard() && !live_->silent(),
                      live_->everHeard(),
                      live_->packetsPerSecond(),
                      live_->silentFor(),
                      live_->packetRate(),
                      live_->slow(),
                      live_->lostAfter()};
}

}  // namespace panelhost::flightgear
