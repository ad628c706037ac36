// The panel's changes sent back to FlightGear's input port (--send): after
// each update, the values of the properties FlightGear reads that the panel
// changed (a knob turned, a radio tuned) and the gear lever's toggles, one
// line of its generic protocol. Works with the FlightGear source whose feed
// tells it what FlightGear believes the values are (their Echo).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/flightgear/io.h"
#include "host/pipeline/pipeline.h"
#include "host/sources/flightgear_source.h"

namespace panelhost::flightgear {

class FlightGearSink : public Sink {
public:
    // to: --send ADDRESS:PORT. Throws HostError for a bad address, a socket
    // that cannot be made, or a protocol whose input FlightGear could not
    // read. log gets the line that says where the changes go, and failed
    // sends.
    FlightGearSink(FlightGearSource& source, const std::string& to, std::function<void(const std::string&)> log);
    ~FlightGearSink() override;

    bool wantsCalls() const override { return false; }
    void frame(const Frame& frame) override;

    const Sender& sender() const { return *sender_; }

private:
    Echo& echo_;
    std::function<void(const std::string&)> log_;
    Protocol inputProtocol_;
    std::unique_ptr<InputLines> input_;
    std::unique_ptr<Sender> sender_;
    std::uint64_t eventsSeen_ = 0;  // the number of the next event to read
};

}  // namespace panelhost::flightgear
