#include "host/sources/flightgear_source.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "host/aircraft/aircraft.h"

namespace panelhost::flightgear {

namespace {

// How long the panel's own new value stands against a feed that has not
// caught up with it yet (FlightGear answers within a few of its lines).
constexpr double kHoldSeconds = 1.0;

bool sameValue(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a)); }

}  // namespace

FlightGearSource::FlightGearSource(const SourceOptions& o, std::function<void(const std::string&)> log)
    : log_(std::move(log)), failWhenLost_(o.failWhenLost) {
    if (o.live.empty() == o.replay.empty())
        throw HostError("give one of --flightgear [ADDRESS:]PORT and --flightgear-replay FILE");
    if (o.speed == "max") {
        speed_ = 1;
        paced_ = false;
    } else {
        double s = 0;
        auto [p, ec] = std::from_chars(o.speed.data(), o.speed.data() + o.speed.size(), s);
        if (ec != std::errc() || p != o.speed.data() + o.speed.size() || !(s > 0) || !std::isfinite(s) || s > 1000)
            throw HostError("--speed " + o.speed + ": give a factor of real time above 0 (1 is real time), or max");
        speed_ = s;
        paced_ = true;
    }
    Protocol protocol = protocolFor(o.protocol);
    const Feed* feed = nullptr;
    if (!o.replay.empty()) {
        replay_ = std::make_unique<Replay>(o.replay, protocol);
        duration_ = replay_->duration() / speed_;
        feed = &replay_->feed();
        if (log_) {
            std::string report = startReport(*feed, "flightgear " + o.replay);
            if (!report.empty()) log_(report);
        }
    } else {
        if (o.speed != "max") throw HostError("--speed is for --flightgear-replay; a live feed runs in real time");
        Endpoint at;
        try {
            at = parseEndpoint(o.live);
        } catch (const std::invalid_argument& e) {
            throw HostError(std::string("--flightgear ") + o.live + ": " + e.what());
        }
        live_ = std::make_unique<LiveFeed>(at, protocol);
        paced_ = true;
        feed = &live_->feed();
        if (log_) {
            log_("flightgear: listening on " + live_->endpoint().text() + " (" + protocol.file + ")");
            std::string report = startReport(*feed, "flightgear " + live_->endpoint().text());
            if (!report.empty()) log_(report);
        }
    }
    if (!o.send.empty()) {
        Endpoint to;
        try {
            to = parseEndpoint(o.send, true);
        } catch (const std::invalid_argument& e) {
            throw HostError(std::string("--send ") + o.send + ": " + e.what());
        }
        // FlightGear reads with the input block of the file in its Protocol/
        // folder: the one given when it has one, else ours.
        inputProtocol_ = protocol.input.present ? protocol : parseProtocol(kDefaultProtocolText, kDefaultProtocolName);
        input_ = std::make_unique<InputLines>(inputProtocol_, *feed);
        sender_ = std::make_unique<Sender>(to);
        if (log_) log_("flightgear: sending the panel's changes to " + to.text() + " (" + inputProtocol_.file + ")");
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
    return s;
}

void FlightGearSource::sendChanges(double time, Aircraft& aircraft) {
    std::map<std::uint32_t, double> before, after;
    for (std::uint32_t token : input_->tokens()) {
        auto w = written_.find(token);
        if (w == written_.end()) continue;  // FlightGear has not told us this one yet
        before[token] = w->second;
        after[token] = aircraft.variables().number(token);
    }
    bool gear = false;
    const auto& sent = aircraft.sent();
    for (; eventsSeen_ < sent.size(); ++eventsSeen_)
        if (sent[eventsSeen_].event == jetpanel::EVT_GEAR_BUTTON) gear = !gear;
    std::string line = input_->line(before, after, gear);
    if (line.empty()) return;
    if (!sender_->send(line) && log_) log_("flightgear: could not send to " + sender_->endpoint().text());
    for (auto [token, v] : after) {
        if (v == before[token]) continue;
        written_[token] = v;
        held_[token] = {v, time + kHoldSeconds};
    }
}

void FlightGearSource::write(Aircraft& aircraft, const TokenValues& values, double time) {
    for (auto [token, v] : values) {
        auto h = held_.find(token);
        if (h != held_.end()) {
            VariableStore probe;
            probe.set(token, v);
            if (sameValue(probe.number(token), h->second.value) || time > h->second.until) {
                held_.erase(h);
            } else {
                continue;  // FlightGear has not caught up with the panel yet
            }
        }
        aircraft.variables().set(token, v);
        written_[token] = aircraft.variables().number(token);
    }
}

void FlightGearSource::feed(double time, Aircraft& aircraft, std::vector<PanelInput>&) {
    if (sender_) sendChanges(time, aircraft);
    if (replay_) {
        write(aircraft, replay_->advanceTo(time * speed_), time);
        return;
    }
    write(aircraft, live_->poll(), time);
    std::string report = live_->takeReport();
    if (!report.empty() && log_) log_(report);
    if (failWhenLost_ && live_->silent() != failed_) {
        failed_ = live_->silent();
        aircraft.variables().setAllFailed(failed_);
    }
}

std::optional<FeedStatus> FlightGearSource::status() const {
    if (!live_) return std::nullopt;
    return FeedStatus{"FlightGear " + live_->endpoint().text(), !live_->silent(), live_->everHeard(),
                      live_->packetsPerSecond(), live_->silentFor()};
}

}  // namespace panelhost::flightgear
