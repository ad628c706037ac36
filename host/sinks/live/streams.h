// The live panel's pictures: for each scale browsers watch, the render
// stage's frames, compared with the last picture encoded, each changed
// rectangle encoded once (PNG) on a thread of its own and the same bytes
// sent to every stream of that scale. Nothing waits for a browser or for
// the encoder: a stream that reads slowly is sent what is new when it is
// ready for more, and a scale whose last picture is still being encoded is
// not drawn for that update (the next picture's changes cover it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/core/loaded_gauge.h"
#include "host/json/json.h"
#include "host/panel/view_layout.h"
#include "host/sinks/live/http_server.h"

namespace panelhost {

class RenderStage;

namespace live {

// Scales a stream may ask for: multiples of 0.25 from 0.25 to 4. Each is
// drawn at the next of these at or above it, so that streams share them.
constexpr double kMinScale = 0.25, kMaxScale = 4.0, kScaleStep = 0.25;
constexpr double kDrawnScales[] = {1, 2, 3, 4};
double drawnScale(double scale);

class FrameStreams {
public:
    // wake: called from any thread when streams have more to send.
    FrameStreams(RenderStage& stage, std::function<void()> wake);
    ~FrameStreams();
    FrameStreams(const FrameStreams&) = delete;
    FrameStreams& operator=(const FrameStreams&) = delete;

    // description: the panel every stream begins with (each stream's scale
    // and image size are added to it).
    void start(Json description);
    // Whether the run is paused now (any thread): a frame encoded after a
    // pause says so, whatever it said when drawn. Before start().
    void pausedBy(std::function<bool()> paused);
    // The encoder stops; streams get nothing more.
    void stop();

    // ---- the server's thread ----

    // A stream drawn at drawnScale(scale); on the WebSocket, binary frames.
    // Null, with the reason, when too many browsers watch. With a view, the
    // stream's pictures are the view's alone (its pieces put together, at
    // the same scale), and its panel message names the view.
    std::shared_ptr<web::ClientStream> subscribe(double scale, bool websocket, std::string& refusal,
                                                 const std::string& view = "", const ViewLayout* layout = nullptr);
    // /frame.png: the whole picture of update at scale 1, answered now when
    // it is encoded, else deferred until it is (encoded once per update
    // however many ask).
    void picture(std::int64_t update, web::Exchange& x);
    // A message without pictures (the run paused or went on), to every
    // stream; meta as for update().
    void broadcast(const Json& meta);

    // ---- the pipeline's thread ----

    // After an update: draws each scale a stream watches, and scale 1 if
    // /frame.png was asked for lately. meta: the frame's update, time,
    // paused, ended, selection and windows.
    void update(std::int64_t update, const Json& meta);
    // Between updates: draws what was asked for since the last one (a
    // stream's first picture, /frame.png), as the panel is now.
    void catchUp(std::int64_t update, const Json& meta);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace live
}  // namespace panelhost
