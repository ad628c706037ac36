// The live panel: a sink that serves the running panel to browsers over
// HTTP and WebSocket (host/sinks/live/http_server.h), and the source wrapper that paces a scenario to the
// wall clock, pauses it and holds its last state once it has played.
// host/sinks/live/README.md describes the page, the endpoints and the stream.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "host/pipeline/pipeline.h"
#include "host/sinks/live/address.h"

namespace panelhost {

// Called on the pipeline's thread by LiveSource.
class LiveHooks {
public:
    virtual ~LiveHooks() = default;
    // At the start of every update, after the wrapped source's feed: the
    // inputs pushed now are the ones this update delivers.
    virtual void beforeUpdate() = 0;
    // Every few milliseconds while the run waits (paused, or early).
    virtual void idle() = 0;
};

// Plays a source in real time, 18 updates a second, until stopped. Paused,
// no update is made and the simulated time stands still; running again
// goes on from where it stopped (the paused time is not made up). Once a
// bounded source has played to its end, its last state holds: the source
// is fed no more and the panel keeps its values, its knobs still turning.
class LiveSource : public Source {
public:
    explicit LiveSource(Source& inner) : inner_(inner) {}
    void setHooks(LiveHooks* hooks) { hooks_ = hooks; }

    void feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) override;
    std::optional<double> duration() const override { return std::nullopt; }
    // The pacing is done here (so that a pause is not made up afterwards),
    // not by the pipeline.
    bool live() const override { return false; }

    void setPaused(bool paused);
    bool paused() const { return paused_.load(); }
    // From any thread or a signal handler: no more waiting.
    void stop() { stopping_.store(true); }
    // Whether the wrapped source has played to its end.
    bool ended() const { return ended_.load(); }

private:
    Source& inner_;
    LiveHooks* hooks_ = nullptr;
    std::atomic<bool> paused_{false}, stopping_{false}, ended_{false};
    std::mutex mutex_;
    bool started_ = false;
    std::chrono::steady_clock::time_point origin_, pausedAt_;
};

// The sink. Binds in its constructor (a port in use is a HostError before
// the run starts); serves from begin() to finish() or abandon().
class LiveServer : public Sink, public LiveHooks {
public:
    LiveServer(const ServeAddress& address, InputQueue& queue, LiveSource& source, std::ostream& log);
    ~LiveServer() override;
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    int port() const;

    void begin(const Panel& panel, std::optional<double> end) override;
    void frame(const Frame& frame) override;
    void finish() override { shutdown(); }
    void abandon() override { shutdown(); }

    void beforeUpdate() override;
    void idle() override;

    struct Impl;

private:
    void shutdown();
    std::unique_ptr<Impl> impl_;
};

// panelhost run PANEL --scenario FILE (or a FlightGear source) --serve
// [ADDRESS:]PORT: plays source through the panel live and serves it until
// Ctrl-C or SIGTERM, then returns 0. skipMissing leaves out the gauges
// whose module is not built.
int serveLive(Source& source, const std::string& panelFile, const std::string& modules, bool skipMissing,
              const std::string& serve, const std::vector<std::uint32_t>& failed = {});

}  // namespace panelhost
