// The panel on the machine's own screen: a sink that shows the running
// panel in windows (SDL2: an X11 or Wayland window, or the whole Linux
// console through KMS/DRM), one window per view, and sends their clicks,
// touches and keys into the pipeline's input queue as the live page does.
// SDL runs on a thread of its own: the pipeline hands each frame's changed
// rectangles over and never waits for the screen; a slow screen shows
// fewer frames.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/pipeline/pipeline.h"

namespace panelhost {

class RenderStage;

// What one --window asks for: VIEW, VIEW@N, @N or nothing (the whole panel
// on the first display).
struct WindowSpec {
    std::string view;            // empty: the whole panel
    std::optional<int> display;  // SDL's display index; none: the first
};
// Throws HostError for a display index that is not a whole number >= 0.
WindowSpec parseWindowSpec(const std::string& text);

struct WindowOptions {
    std::vector<WindowSpec> windows;
    bool fullscreen = false;  // borderless over the whole display, the cursor hidden until the mouse moves
};

class WindowSink : public Sink {
public:
    // Opens the windows before the run: throws HostError when there is no
    // display at all (naming the drivers tried), for a view the panel does
    // not have or a display index that does not exist (listing those that
    // do). Closing the last window, Escape twice, or losing the display
    // asks the pipeline to stop, as Ctrl-C does. log: one line at start
    // and the reason the windows went.
    WindowSink(const WindowOptions& options, Pipeline& pipeline, RenderStage& stage, std::ostream& log);
    ~WindowSink() override;
    WindowSink(const WindowSink&) = delete;
    WindowSink& operator=(const WindowSink&) = delete;

    void begin(const Panel& panel, std::optional<double> end) override;
    bool wantsCalls() const override { return false; }
    void frame(const Frame& frame) override;
    void idle() override;
    void finish() override { close(); }
    // Whether the display went away under the windows (an X server that
    // ended). Its library may then hold locks that its own exit handlers
    // wait for: the process ends with _Exit once its output is written.
    bool displayLost() const;
    void abandon() override { close(); }

    struct Impl;

private:
    void close();
    std::unique_ptr<Impl> impl_;
};

}  // namespace panelhost
