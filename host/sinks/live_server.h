// The live panel: a sink that serves the running panel to browsers over
// HTTP and WebSocket (host/sinks/live/http_server.h). The pipeline paces
// the run, pauses it and holds its last state once a bounded source has
// played; the server asks it to. host/sinks/live/README.md describes the
// page, the endpoints and the stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/pipeline/pipeline.h"
#include "host/sinks/live/address.h"

namespace panelhost {

class RenderStage;

// The sink. Binds in its constructor (a port in use is a HostError before
// the run starts); serves from begin() to finish() or abandon().
class LiveServer : public Sink {
public:
    // Clicks and selections go into pipeline's inputs; a pause asks the
    // pipeline to stand still. The pictures are the stage's frames at each
    // scale a browser watches, sent as the rectangles that changed; the
    // live server is the only sink that draws those scales.
    LiveServer(const ServeAddress& address, Pipeline& pipeline, RenderStage& stage, std::ostream& log);
    ~LiveServer() override;
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    int port() const;

    void begin(const Panel& panel, std::optional<double> end) override;
    // The gauges' calls are recorded only while someone reads the state.
    bool wantsCalls() const override;
    void frame(const Frame& frame) override;
    void finish() override { shutdown(); }
    void abandon() override { shutdown(); }
    void idle() override;

    struct Impl;

private:
    void shutdown();
    std::unique_ptr<Impl> impl_;
};

// panelhost run PANEL --scenario FILE (or a FlightGear source) --serve
// [ADDRESS:]PORT: plays source through the panel live (paced, holding its
// last state after the end) and serves it until Ctrl-C or SIGTERM, then
// returns 0. skipMissing leaves out the gauges whose module is not built.
// extra: more sinks of the run (FlightGear's input port), or none; failed:
// the systems failed from the start; attach: more inputs of the run (the
// input devices), kept until the run ends.
using RunAttach = std::function<std::shared_ptr<void>(Pipeline&, const Panel&)>;
int serveLive(Source& source, const std::string& panelFile, const std::string& modules, bool skipMissing,
              const std::string& serve, const std::vector<Sink*>& extra = {},
              const std::vector<std::uint32_t>& failed = {}, const std::vector<std::string>& allowHosts = {},
              const RunAttach& attach = {});

}  // namespace panelhost
