// The live panel: a sink that serves the running panel to browsers over
// HTTP (cpp-httplib). The pipeline paces the run, pauses it and holds its
// last state once a bounded source has played; the server asks it to.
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
#include <vector>

#include "host/pipeline/pipeline.h"

namespace panelhost {

class RenderStage;

// Where to listen: "[ADDRESS:]PORT" ("8080", "0.0.0.0:8080", "[::1]:8080");
// no address means 127.0.0.1, port 0 picks a free one. Throws HostError for
// a malformed text.
struct ServeAddress {
    std::string host = "127.0.0.1";
    int port = 0;
    bool loopback() const;
};
ServeAddress parseServeAddress(const std::string& text);

// The sink. Binds in its constructor (a port in use is a HostError before
// the run starts); serves from begin() to finish() or abandon().
class LiveServer : public Sink {
public:
    // Clicks and selections go into pipeline's inputs; a pause asks the
    // pipeline to stand still. The pictures are the stage's frames at each
    // scale a browser watches, sent as the rectangles that changed.
    LiveServer(const ServeAddress& address, Pipeline& pipeline, RenderStage& stage, std::ostream& log);
    ~LiveServer() override;
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    int port() const;

    void begin(const Panel& panel, std::optional<double> end) override;
    void frame(const Frame& frame) override;
    void finish() override { shutdown(); }
    void abandon() override { shutdown(); }
    void idle() override;

private:
    void shutdown();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// panelhost run PANEL --scenario FILE (or a FlightGear source) --serve
// [ADDRESS:]PORT: plays source through the panel live (paced, holding its
// last state after the end) and serves it until Ctrl-C or SIGTERM, then
// returns 0. skipMissing leaves out the gauges whose module is not built.
// extra: more sinks of the run (FlightGear's input port), or none; failed:
// the systems failed from the start.
int serveLive(Source& source, const std::string& panelFile, const std::string& modules, bool skipMissing,
              const std::string& serve, const std::vector<Sink*>& extra = {},
              const std::vector<std::uint32_t>& failed = {});

}  // namespace panelhost
