#include "host/sinks/flightgear_sink.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "framework/catalogue.h"

namespace panelhost::flightgear {

FlightGearSink::FlightGearSink(FlightGearSource& source, const std::string& to,
                               std::function<void(const std::string&)> log)
    : echo_(source.echo()), log_(std::move(log)) {
    Endpoint at;
    try {
        at = parseEndpoint(to, true);
    } catch (const std::invalid_argument& e) {
        throw HostError(std::string("--send ") + to + ": " + e.what());
    }
    // FlightGear reads with the input block of the file in its Protocol/
    // folder: the one given when it has one, else ours.
    const Protocol& protocol = source.protocol();
    inputProtocol_ = protocol.input.present ? protocol : parseProtocol(kDefaultProtocolText, kDefaultProtocolName);
    input_ = std::make_unique<InputLines>(inputProtocol_, source.properties());
    sender_ = std::make_unique<Sender>(at);
    if (log_) log_("flightgear: sending the panel's changes to " + at.text() + " (" + inputProtocol_.file + ")");
}

FlightGearSink::~FlightGearSink() = default;

void FlightGearSink::frame(const Frame& f) {
    std::map<std::uint32_t, double> before, after;
    std::set<std::uint32_t> settled;
    for (std::uint32_t token : input_->tokens()) {
        const auto w = echo_.written(token);
        if (!w) continue;  // FlightGear has not told us this one yet
        before[token] = *w;
        after[token] = f.aircraft.variables().number(token);
        if (!echo_.holding(token)) settled.insert(token);
    }
    bool gear = false;
    // The events sent since the last frame (the aircraft keeps the recent
    // ones only).
    const auto& sent = f.aircraft.sent();
    for (eventsSeen_ = std::max(eventsSeen_, f.aircraft.sentBase()); eventsSeen_ < f.aircraft.sentTotal();
         ++eventsSeen_)
        if (sent[size_t(eventsSeen_ - f.aircraft.sentBase())].event == jetpanel::EVT_GEAR_BUTTON) gear = !gear;
    const std::string line = input_->line(before, after, gear, settled);
    if (line.empty()) return;
    if (!sender_->send(line) && log_) log_("flightgear: could not send to " + sender_->endpoint().text());
    // FlightGear hears it by the next update at the earliest; until then
    // and a while after, the panel's value stands against the feed.
    const double next = f.time + 1.0 / kUpdatesPerSecond;
    for (auto [token, v] : after)
        if (v != before[token]) echo_.sent(token, v, next + Echo::kHoldSeconds);
}

}  // namespace panelhost::flightgear
