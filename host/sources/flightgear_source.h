// FlightGear as a source of the pipeline (host/PIPELINE.md): a recorded
// flight replayed, or a live UDP feed; and the panel's changes sent back to
// FlightGear's input port.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/flightgear/feed.h"
#include "host/sources/source.h"

namespace panelhost::flightgear {

struct SourceOptions {
    std::string live;           // --flightgear [ADDRESS:]PORT
    std::string replay;         // --flightgear-replay FILE
    std::string protocol;       // --protocol FILE; empty: the built-in jetpanel.xml
    std::string speed = "max";  // --speed: a factor of real time (paced), or max
    std::string send;           // --send ADDRESS:PORT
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
    std::optional<FeedStatus> status() const override;

    const Counters& counters() const;
    const Sender* sender() const { return sender_.get(); }
    bool silent() const { return live_ && live_->silent(); }
    // One line: lines taken and dropped, by fault.
    std::string summary() const;

private:
    void sendChanges(double time, Aircraft& aircraft);
    void write(Aircraft& aircraft, const TokenValues& values, double time);

    std::function<void(const std::string&)> log_;
    std::unique_ptr<Replay> replay_;
    std::unique_ptr<LiveFeed> live_;
    std::unique_ptr<Sender> sender_;
    std::unique_ptr<InputLines> input_;
    Protocol inputProtocol_;
    double speed_ = 1;
    bool paced_ = false;
    std::optional<double> duration_;
    std::map<std::uint32_t, double> written_;  // each token as the feed last wrote it
    struct Held {
        double value;
        double until;  // simulated time
    };
    std::map<std::uint32_t, Held> held_;  // the panel's new values, until FlightGear reports them
    size_t eventsSeen_ = 0;
    bool failWhenLost_ = false;
    bool failed_ = false;
};

}  // namespace panelhost::flightgear
