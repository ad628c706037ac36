// FlightGear as a source of the pipeline (docs/pipeline.md): a recorded
// flight replayed, or a live UDP feed. The panel's changes go back to
// FlightGear's input port through a sink (host/sinks/flightgear_sink.h),
// which shares the source's Echo.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/flightgear/echo.h"
#include "host/flightgear/io.h"
#include "host/sources/source.h"

namespace panelhost::flightgear {

struct SourceOptions {
    std::string live;           // --flightgear [ADDRESS:]PORT
    std::string replay;         // --flightgear-replay FILE
    std::string protocol;       // --protocol FILE; empty: the built-in jetpanel.xml
    std::string speed = "max";  // --speed: a factor of real time (paced), or max
    // --feed-lost fail: while a live feed is lost, every system counts as
    // failed (each element does what its failure list says); by default
    // the instruments keep their last values and only the feed's status
    // shows the loss.
    bool failWhenLost = false;
};

class FlightGearSource : public Source {
public:
    // Throws HostError for a bad option, protocol, recording or port. log
    // receives the start report (the properties the protocol lacks), the
    // feed's silences and returns, and the drop counts at the end.
    FlightGearSource(const SourceOptions& options, std::function<void(const std::string&)> log);
    ~FlightGearSource() override;

    void feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) override;
    std::optional<double> duration() const override { return duration_; }
    bool live() const override { return paced_; }
    std::optional<LinkStatus> status() const override;

    const Counters& counters() const;
    // The protocol the feed is read with, the feed's state (what its
    // properties were last), and what passes between it and the sink that
    // sends the panel's changes back.
    const Protocol& protocol() const { return protocol_; }
    const ReceivedProperties& properties() const { return replay_ ? replay_->properties() : live_->properties(); }
    Echo& echo() { return echo_; }
    bool silent() const { return live_ && live_->silent(); }
    // One line: lines taken and dropped, by fault.
    std::string summary() const;

private:
    void write(Aircraft& aircraft, const TokenValues& values, double time);

    std::function<void(const std::string&)> log_;
    Protocol protocol_;
    std::unique_ptr<RecordingPlayer> replay_;
    std::unique_ptr<UdpReceiver> live_;
    double speed_ = 1;
    bool paced_ = false;
    std::optional<double> duration_;
    Echo echo_;
    bool failWhenLost_ = false;
    bool failed_ = false;
};

}  // namespace panelhost::flightgear
