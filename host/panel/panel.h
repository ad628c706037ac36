// Panels: the gauges of one panel file, in their windows, over one aircraft.
//
//   [panel]
//   size = 1200, 500         # panel pixels
//   colour = 0x303438        # 0xRRGGBB behind the gauges
//   modules = ../build/modules   # relative to the panel file's folder; where
//                                # it does not exist, the installed modules
//   [window]
//   id = 300                 # 1..2^32-1; togglePanelWindow names it
//   position = 900, 300      # top-left on the panel
//   size = 300, 200
//   visible = no             # shown at start (default yes)
//   colour = 0x202020        # its own background (default: the panel's)
//   title = TACAN            # its title in a panel.cfg written from it
//   [gauge]
//   module = Vemo.OILP       # a file name in the module folder, without .so
//   name = vemo.oilp         # must be the module's gauge name
//   window = 300             # default 0: the panel itself
//   position = 20, 20        # top-left in its window, panel pixels
//   width = 178              # panel pixels; the height keeps the aspect
//   set = TOK_OIL_PRESSURE=12000   # repeatable, stored in the aircraft
//   select = 4               # the highlight selection
//   [view]
//   name = ias               # its address on the live server: /view/ias
//   box = 10, 10, 300, 300   # or: window = 300, or: gauges = vemo.ias, Vemo.HSI
//   hidden = select TAC      # shown while its window is hidden
//   [inputs]
//   board REL_DIAL = step com-mhz   # knobs and switches on the desk: kept as
//                                   # lines here, read by host/sources/input_bindings.h
//
// docs/rendering.md has the whole format. The panel is cairo-free: drawing
// it is PanelRenderer's (host/render/render.h).
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/aircraft/aircraft.h"
#include "host/core/host.h"
#include "host/panel/input.h"

namespace panelhost {

// One variable to set before the gauge runs.
struct Setting {
    std::uint32_t token;
    Value value;
};

// Parses TOKEN=VALUE as probe's set does; throws std::invalid_argument with
// the reason.
Setting parseSetting(const std::string& text);

struct PanelWindow {
    int line = 0;  // of its [window] header
    std::uint32_t id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = true;                  // at start
    std::optional<std::uint32_t> colour;  // 0xRRGGBB; none: the panel's
    std::string background;               // a BMP or PNG file stretched over the window; empty: none
    int backgroundLine = 0;
    // False for a panel.cfg window without a number (no ident, or one of
    // the simulator's own names): id is then one no toggle names.
    bool toggles = true;
    std::string title;  // a panel.cfg's [Window Titles] entry
};

struct PanelGauge {
    int line = 0;  // of its [gauge] header
    std::string module;
    int moduleLine = 0;
    std::string name;
    int nameLine = 0;
    std::uint32_t window = 0;  // 0: the panel itself
    int windowLine = 0;
    int x = 0, y = 0;          // in its window
    int positionLine = 0;      // 0: not given
    std::optional<int> width;  // none: the background's own width
    // From a simulator's panel.cfg: a missing width is the gauge's default
    // width (its header's), and a height stretches the gauge to it.
    bool headerWidth = false;
    std::optional<int> height;
    std::vector<Setting> settings;
    std::int32_t selection = 0;
    // From a simulator's panel.cfg: a gauge whose module is not in the
    // folder is not ours, and is left out with one line rather than a fault.
    bool optional = false;
};

// A named part of the panel that the live server shows on a screen of its
// own: a rectangle, a window's box, or the box around some gauges.
struct PanelView {
    int line = 0;  // of its [view] header
    std::string name;
    enum class Kind { None, Box, Window, Gauges } kind = Kind::None;
    int x = 0, y = 0, width = 0, height = 0;  // Box: panel pixels
    std::uint32_t window = 0;                 // Window
    std::vector<std::string> gauges;          // Gauges: module or gauge names, as the panel file gives them
    std::string hidden;                       // what to do while its window is hidden ("select TAC"); may be empty
};

// A line of an [inputs] section, as written (comment and blanks removed).
struct PanelInputLine {
    int line = 0;
    std::string text;
};

// A problem in a panel file that panelhost goes on past (a simulator's
// panel.cfg): what the layout does about it, on the line it is on.
struct PanelNote {
    enum class Level { Note, Warning, Error } level = Level::Warning;
    int line = 0;  // 0: the file as a whole
    std::string text;
};

// A note as check and the panel's log print it: "FILE:LINE: level: text"
// ("FILE: level: text" for the file as a whole).
std::string noteLine(const std::string& file, const PanelNote& note);

// A gauge line that is not drawn: the picture marks its place with an
// outlined box and its label, so that the hole shows. The box is the line's
// width and height; a line that gives no width and is none of our gauges
// gets a square of kSkippedMarkSide window units.
inline constexpr int kSkippedMarkSide = 64;
struct SkippedGauge {
    std::uint32_t window = 0;
    int x = 0, y = 0, width = 0, height = 0;  // in its window
    std::string label;                        // FILE!NAME as the line gives it
    int line = 0;
};

struct PanelLayout {
    std::string file;     // as named, for messages
    std::string modules;  // the module folder, resolved against the file's folder
    int width = 0, height = 0;
    std::uint32_t colour = 0x000000;  // 0xRRGGBB
    std::string background;           // a BMP or PNG file stretched over the panel; empty: none
    int backgroundLine = 0;
    std::vector<PanelWindow> windows;  // file order
    std::vector<PanelGauge> gauges;    // file order
    std::vector<PanelView> views;      // file order; a panel.cfg has none
    // The [inputs] sections' lines, file order.
    std::vector<PanelInputLine> inputs;
    std::vector<PanelNote> notes;  // what the reading went on past, in file order
    std::vector<SkippedGauge> skipped;
};

// Reads a panel file. Throws HostError "FILE: line N: why" for a fault.
PanelLayout parsePanel(std::istream& in, const std::string& file);
// Reads our panel file, or a simulator's panel.cfg (by its extension .cfg
// or a [Window Titles] section): docs/rendering.md, "The simulator's panel.cfg".
PanelLayout loadPanel(const std::string& file);

// The simulator's panel.cfg (host/panel/panel_cfg.cpp). Its module folder,
// unless --modules names one, is the folder modules/ beside the program.
PanelLayout parsePanelCfg(std::istream& in, const std::string& file);
bool looksLikePanelCfg(const std::string& file, const std::string& text);

// A background picture's size from its header (BMP or PNG), without
// decoding it; nothing, with why, for a file that is neither or cannot be
// read.
struct PictureSize {
    int width = 0, height = 0;
    bool png = false;
};
std::optional<PictureSize> pictureSize(const std::string& path, std::string& why);

// name (relative to folder, a backslash or '/' between its parts) as it is on disk,
// each part matched in any case where the exact one does not exist, as
// names from Windows need; caseDiffers says whether one was. The exact path
// when nothing matches.
std::string findIgnoringCase(const std::string& folder, const std::string& name, bool& caseDiffers);
#if !defined(_WIN32)
// Writes the panel as the simulator's panel.cfg at path, with a background
// bitmap (8-bit BMP) for the panel and each window that has only a colour,
// beside it; returns the files written. Throws HostError for a panel that
// panel.cfg cannot hold (a window off the nine places it can put one).
std::vector<std::string> writePanelCfg(const PanelLayout& layout, const std::string& path);
#endif

// The module folder a panel's gauges load from: folder itself, or, where
// folder does not exist and the program is an installed one, the installed
// modules (../lib/jetpanel/modules from the program's folder).
std::string moduleFolderFor(const std::string& folder);

// The module file a plain module name stands for in folder (NAME.so, or
// NAME.gau in the Windows build); throws std::invalid_argument for a name
// that is not a plain file name.
std::string moduleFile(const std::string& folder, const std::string& name);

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
    Host& gauge(size_t i) { return *gauges_[i].host; }
    const Host& gauge(size_t i) const { return *gauges_[i].host; }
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
        std::unique_ptr<Host> host;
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
