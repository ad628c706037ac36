// Panels: the gauges of one panel layout (host/panel_files/layout.h), in
// their windows, over one aircraft. The panel is cairo-free: drawing it is
// PanelRenderer's (host/render/render.h).
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/aircraft/aircraft.h"
#include "host/core/loaded_gauge.h"
#include "host/panel/input.h"
#include "host/panel_files/layout.h"

namespace panelhost {

// What one gauge did in one pipeline update (the clicks delivered to it and
// its update), as probe's show reports it.
struct GaugeStep {
    std::vector<ServiceCall> calls;
    std::vector<SentEvent> events;
    std::vector<u32> windows;
    std::vector<std::string> violations;
    std::vector<ClickResult> clicks;  // in the order delivered
};

// A rectangle on the panel, in panel pixels.
struct PanelBox {
    double x, y, width, height;
    bool contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// Where a click on the panel lands, as one of an ordered list: the first
// target whose window is shown and whose box holds a point is what a click
// there hits (Panel::targets).
struct PanelTarget {
    PanelBox box;          // panel pixels, within its gauge's box and its window's
    int x, y, w, h;        // the same in the gauge's background pixels, as the gauge tests a click
    std::uint32_t window;  // the gauge's window (0: the panel itself)
    int gauge;             // index into the panel's gauges
    int area;              // index into the gauge's mouseAreas() of the child hit, -1 for none
    std::uint32_t help;    // the help id a click there reports (0: none)
    int cursor;            // the child's cursor; 0 for none
};

// The gauges of a panel file, loaded, installed and initialised, reading
// one aircraft's variables and sending it their events. Gauges of a hidden
// window are neither updated, drawn nor clicked.
class Panel {
public:
    // modules, when not empty, replaces the layout's module folder. Each
    // gauge's settings are stored in the aircraft, then every gauge is
    // installed and initialised (not updated). log receives one line for
    // each window toggle that names no window of the panel (once per id).
    // With skipMissing, gauges whose module file does not exist are left
    // out of the panel (one log line names them) instead of being a fault.
    Panel(PanelLayout layout, Aircraft& aircraft, const std::string& modules = "",
          std::function<void(const std::string&)> log = {}, bool skipMissing = false);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // The layout as loaded: without the gauges left out.
    const PanelLayout& layout() const { return layout_; }
    size_t size() const { return gauges_.size(); }
    LoadedGauge& gauge(size_t i) { return *gauges_[i].host; }
    const LoadedGauge& gauge(size_t i) const { return *gauges_[i].host; }
    // The gauge whose module file name (as the panel file gives it) is
    // module; -1 if none.
    int find(const std::string& module) const;
    // Every file the panel reads, with what it is for messages ("a module
    // file"): its background pictures and its gauges' module files. An
    // output of the run must be none of them.
    std::vector<std::pair<std::string, std::string>> inputFiles() const;

    // Window 0 is the panel itself and always shown; an id the panel does
    // not declare is hidden.
    bool windowVisible(std::uint32_t id) const;
    bool gaugeVisible(size_t i) const { return windowVisible(layout_.gauges[i].window); }
    // Shows a hidden window or hides a shown one.
    void toggleWindow(std::uint32_t id);
    // A window's box on the panel (the whole panel for 0).
    PanelBox windowBox(std::uint32_t id) const;
    // Where gauge i is drawn, and panel pixels per gauge pixel.
    PanelBox gaugeBox(size_t i) const;
    double zoom(size_t i) const { return gauges_[i].zoom; }
    // Panel pixels per gauge pixel downwards: zoom(i) unless a panel.cfg
    // line stretches the gauge to a height of its own.
    double zoomY(size_t i) const { return gauges_[i].zoomY; }
    // The layout's problems and those found loading the gauges (left out,
    // a name that does not match ...), in the order found.
    const std::vector<PanelNote>& notes() const { return notes_; }
    // The gauge lines not drawn, with the box each would have had.
    const std::vector<SkippedGauge>& skipped() const { return skipped_; }
    // A skipped gauge's box on the panel.
    PanelBox skippedBox(const SkippedGauge& s) const;
    // A view's box on the panel: its rectangle, its window's box, or the
    // smallest box around those of its gauges on the panel; nothing when
    // none of its gauges is (left out by skipMissing).
    std::optional<PanelBox> viewBox(const PanelView& view) const;

    // One update of every shown gauge, in file order; their events go to the
    // aircraft, their window toggles take effect at once.
    void update();

    // Area k of gauge i's mouse list on the panel (the outer parent: the
    // gauge's box), before the gauge's box bounds it.
    PanelBox areaBox(size_t i, size_t k) const;
    // Every place a click can land, in the order click() tries them: the
    // child areas of the gauges from topmost to bottom (each in list order),
    // then each gauge's parents (innermost first) and its whole box. A
    // click area is live on its gauge alone: every box is cut to its
    // gauge's and its window's. Window visibility is the caller's test, so
    // the list holds for every set of shown windows (host/panel/targets.cpp).
    std::vector<PanelTarget> targets() const;
    // The first of targets() at a point whose window is shown; none: the
    // point hits no gauge.
    std::optional<PanelTarget> targetAt(double x, double y) const;

    // The gauges from topmost to bottom: the reverse of the drawing order
    // (the panel's own gauges, then each window's in file order).
    const std::vector<size_t>& topmost() const { return topmost_; }

    // A click at panel pixels: the topmost shown gauge with a click area
    // there takes it, else the topmost whose box holds the point. Returns
    // the gauge (-1 for none) and what the click hit.
    struct Hit {
        int gauge = -1;
        ClickResult click{};
    };
    Hit click(double x, double y);
    // A click at a gauge's background pixels; nothing for a hidden gauge.
    Hit clickGauge(size_t gauge, int x, int y);
    // The highlight selection of every gauge.
    void select(std::int32_t id);
    // A source's or a sink's input. Throws HostError (with the input's
    // origin) for a gauge that is not on the panel; clicks on a gauge left
    // out by skipMissing are dropped (logged once per gauge). An input's
    // reply gets what the click hit; the pipeline adds what the gauge made
    // in the next update() (madeBy) and delivers it. A failure
    // input fails or restores a system of the aircraft.
    Hit apply(const PanelInput& input);

    // Whether the gauges' service calls are recorded into lastUpdate's calls
    // (default yes); without, an update builds no call records (its events,
    // windows, clicks and violations are kept).
    void recordCalls(bool on);

    // What gauge i did in the last update.
    const GaugeStep& lastUpdate(size_t i) const { return gauges_[i].last; }
    // What a click on gauge i made, after the update that took it: that
    // update's record, or, for a gauge its own click hid (not updated),
    // what the click itself made.
    const GaugeStep& madeBy(size_t i) const;

private:
    struct Loaded {
        std::unique_ptr<LoadedGauge> host;
        double zoom = 1;  // panel pixels per gauge pixel
        double zoomY = 1;
        GaugeStep pending, last;
        bool updated = false;  // in the last update()
    };
    void collect(size_t i);
    Hit take(const PanelInput& input);
    void fillReply(ClickReply& reply, const Hit& hit) const;

    PanelLayout layout_;
    Aircraft& aircraft_;
    std::function<void(const std::string&)> log_;
    std::vector<Loaded> gauges_;
    std::vector<size_t> topmost_;
    std::vector<bool> shown_;  // per layout window
    std::vector<std::uint32_t> unknownWindows_;
    std::vector<std::string> missing_, unheard_;
    std::vector<PanelNote> notes_;
    std::vector<SkippedGauge> skipped_;
};

}  // namespace panelhost
