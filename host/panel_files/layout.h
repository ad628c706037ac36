// Panel files: our panel file and the simulator's panel.cfg, each read
// into one PanelLayout that the panel loads. Our panel file:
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
// docs/panel-file.md has the whole format.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/variables.h"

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
// or a [Window Titles] section): docs/panel-file.md, "The simulator's panel.cfg".
PanelLayout loadPanel(const std::string& file);

// The simulator's panel.cfg (host/panel_files/panel_cfg.cpp). Its module folder,
// unless --modules names one, is the folder modules/ beside the program.
PanelLayout parsePanelCfg(std::istream& in, const std::string& file);
bool looksLikePanelCfg(const std::string& file, const std::string& text);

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

// The modules a layout's gauges take from folder. A panel.cfg's gauges
// (optional) name the simulator's files, in any case: each takes our module
// of that name, and one that is not ours is left out. With skipMissing, a
// gauge whose module file does not exist is left out too.
struct ModuleChoice {
    std::vector<PanelNote> notes;       // in gauge order
    std::vector<SkippedGauge> skipped;  // the gauges left out as not ours
    std::vector<std::string> missing;   // the modules left out by skipMissing
};
// Leaves the chosen gauges in layout.gauges, with their modules' own names.
ModuleChoice chooseModules(PanelLayout& layout, const std::string& folder, bool skipMissing);

}  // namespace panelhost
