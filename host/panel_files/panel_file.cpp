// Our panel file, read into a panel layout; the module folder and files a
// layout names. docs/panel-file.md gives the format.
#include "host/panel_files/layout.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

#include "base/files.h"
#include "host/core/limits.h"
#include "host/core/parse.h"
#include "host/core/text.h"

namespace panelhost {

namespace fs = std::filesystem;

namespace {

// Bounds every side and offset read below: sizes run from 1 to this, positions from its negative
// to it.
constexpr long long kMaxPanelSide = kMaxPictureSide;
// 1 MiB. Only loadPanel applies it; parsePanel reads whatever stream it is given to the end.
constexpr std::size_t kMaxPanelFileSize = 1u << 20;

// Both halves share one range, and callers keep lo and hi within int so that the casts lose
// nothing. "400,200" gives {400, 200}; "400" and "1,2,3" are refused, since exactly one comma must
// be there.
std::pair<int, int> numberPair(const std::string& text, long long lo, long long hi, const std::string& key) {
    const auto comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
        bad(key + " needs two numbers separated by a comma, not " + quote(text));
    return {static_cast<int>(parseWhole(text.substr(0, comma), lo, hi, key)),
            static_cast<int>(parseWhole(text.substr(comma + 1), lo, hi, key))};
}

// Takes one to six hex digits after 0x, so a short form is read as a plain number: 0xFF is
// 0x0000FF, blue. The length limit also keeps the value within 24 bits, so strtoul cannot
// overflow.
std::uint32_t colourValue(const std::string& text) {
    const bool hexForm = text.size() > 2 && text.size() <= 8 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                         text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
    if (!hexForm) bad("bad colour " + quote(text) + "; it is written 0xRRGGBB");
    return static_cast<std::uint32_t>(std::strtoul(text.c_str() + 2, nullptr, 16));
}

}  // namespace

// Splits at the first '=', so a later one stays in the value. The token is looked up before the
// value is read because the token decides which form the value must have. Faults leave through
// bad, and parsePanel adds the file and line to them.
Setting parseSetting(const std::string& text) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) bad(quote(text) + " is not TOKEN=VALUE");
    const std::string name(trim(text.substr(0, eq))), value(trim(text.substr(eq + 1)));
    const auto token = parseToken(name);
    if (!token) bad("unknown token " + quote(name));
    std::string why;
    const auto v = parseValue(value, jetpanel::tokenForm(*token), why);
    if (!v) bad(why);
    return {*token, *v};
}

// The name must stay a single path component, so separators of both platforms are refused on
// either one, and ".." is refused anywhere in the name, even in "a..b". The suffix is appended,
// not substituted: VEMO.OILP becomes VEMO.OILP.so, with its own dot kept.
std::string moduleFile(const std::string& folder, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos || name.find('\0') != std::string::npos)
        bad("module " + quote(name) + " is not a plain file name");
#if defined(_WIN32)
    return (fs::path(folder) / (name + ".gau")).string();
#else
    return (fs::path(folder) / (name + ".so")).string();
#endif
}

#ifndef JETPANEL_MODULES_BESIDE_PROGRAM
// Relative to the folder that holds the program, not to the working directory. A build may define
// its own value.
#define JETPANEL_MODULES_BESIDE_PROGRAM "../lib/jetpanel/modules"
#endif

// Prefers the folder asked for, then the installed one. When neither is a directory the caller
// gets its own folder back unchanged, so the result is not proof that the folder exists.
std::string moduleFolderFor(const std::string& folder) {
#if defined(__linux__)
    // A panel away from the build it names (an installed one, or a copy
    // elsewhere): the installed modules, found from the program's own place.
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return folder;
    // The kernel's link to the running executable, which holds whatever the working directory or
    // PATH is.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return folder;
    // The ".." is folded in the text alone, without looking at the disk: /usr/bin/panelhost gives
    // /usr/lib/jetpanel/modules.
    const fs::path installed = (program.parent_path() / JETPANEL_MODULES_BESIDE_PROGRAM).lexically_normal();
    if (fs::is_directory(installed, ec)) return installed.string();
#endif
    return folder;
}

// Filters layout.gauges in place, keeping their order, in two passes. The first settles optional
// gauges against the folder's contents and corrects their spelling; the second, with skipMissing,
// drops any gauge whose file is absent. The order matters: the second looks for the exact file
// name, which on a case-sensitive disk is found only after the first has corrected it.
ModuleChoice chooseModules(PanelLayout& layout, const std::string& folder, bool skipMissing) {
    ModuleChoice out;
    if (std::any_of(layout.gauges.begin(), layout.gauges.end(), [](const PanelGauge& g) { return g.optional; })) {
        std::map<std::string, std::string> ours;  // lower case -> the module's own spelling
        std::error_code ec;
        // The error_code forms keep a folder that cannot be read from throwing. The loop then ends
        // early, and optional gauges not found by that point are left out with a note.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path p = it->path();
            // The suffix is taken from moduleFile, so the platform's choice of .gau or .so is made
            // in one place.
            if (p.extension() != fs::path(moduleFile(".", "x")).extension()) continue;
            const std::string stem = p.stem().string();
            // emplace keeps the first entry, so of two files that differ only in case, the one the
            // directory lists first is used.
            ours.emplace(lower(stem), stem);
        }
        std::vector<PanelGauge> kept;
        for (PanelGauge& g : layout.gauges) {
            const auto found = ours.find(lower(g.module));
            // A gauge that is not optional is kept even without a match, and found may then be the
            // end iterator. The test of g.optional below must therefore come before found is
            // dereferenced.
            if (!g.optional || found != ours.end()) {
                if (g.optional && found->second != g.module) {
                    out.notes.push_back({PanelNote::Level::Note, g.line,
                                         "module " + quote(g.module) + " is our " + quote(found->second) +
                                             ": file names are matched in any case, as on Windows"});
                    g.module = found->second;
                }
                kept.push_back(std::move(g));
            } else {
                // Its place is marked in the picture: the line's box.
                const std::string label = g.module + (g.name.empty() ? "" : "!" + g.name);
                // A box without a height is square: a width of 150 alone gives 150 x 150, and no
                // size at all gives a square of kSkippedMarkSide.
                const int w = g.width.value_or(kSkippedMarkSide), h = g.height.value_or(w);
                out.skipped.push_back({g.window, g.x, g.y, w, h, label, g.line});
                out.notes.push_back({PanelNote::Level::Note, g.line,
                                     quote(g.module + "!" + g.name) + " is not one of our gauges (no module " +
                                         quote(g.module) + " in " + folder + "); left out"});
            }
        }
        // The kept gauges were moved out of the old vector, so it holds only emptied entries and
        // has to be replaced.
        layout.gauges = std::move(kept);
    }
    if (skipMissing) {
        std::vector<PanelGauge> present;
        for (PanelGauge& g : layout.gauges) {
            std::error_code ec;
            bool exists = true;
            try {
                // If moduleFile refuses the name, this assignment never happens and exists stays
                // true: the gauge remains in the layout and is not counted as missing. A failed
                // file lookup gives false instead, and does count as missing.
                exists = fs::is_regular_file(moduleFile(folder, g.module), ec);
            } catch (const std::invalid_argument&) {
            }
            if (exists)
                present.push_back(std::move(g));
            else
                out.missing.push_back(g.module);
        }
        layout.gauges = std::move(present);
    }
    return out;
}

namespace {

// A [panel] key. modules: the module folder as written.
void panelKey(PanelLayout& layout, const std::string& key, const std::string& value, int number, const fs::path& folder,
              std::string& modules, bool& hasSize) {
    if (key == "size") {
        std::tie(layout.width, layout.height) = numberPair(value, 1, kMaxPanelSide, "size");
        hasSize = true;
    } else if (key == "colour") {
        layout.colour = colourValue(value);
    } else if (key == "modules") {
        // Kept as written; parsePanel resolves it against the panel file's folder once the whole
        // file is read.
        modules = value;
    } else if (key == "background") {
        // Relative to the panel file's folder, not the working directory; an absolute path
        // replaces the folder when joined.
        layout.background = (folder / value).lexically_normal().string();
        layout.backgroundLine = number;
    } else {
        bad("unknown key " + quote(key));
    }
}

// A key of the last [window]; windowHasSize: whether each window gave its size.
void windowKey(PanelLayout& layout, const std::string& key, const std::string& value, int number,
               const fs::path& folder, std::vector<bool>& windowHasSize) {
    // The section header has already pushed this window, along with its entry in windowHasSize;
    // the two vectors grow together and share indexes.
    PanelWindow& w = layout.windows.back();
    if (key == "id") {
        // Zero is refused because it means the panel itself in a gauge's window key, and
        // checkLayout reads it as an id that was never given.
        w.id = static_cast<std::uint32_t>(parseWhole(value, 1, 0xFFFFFFFFll, "id"));
        // Stops short of the last window, which is the one being read and would match itself.
        for (size_t i = 0; i + 1 < layout.windows.size(); ++i)
            if (layout.windows[i].id == w.id)
                bad("window " + value + " is declared already (line " + std::to_string(layout.windows[i].line) + ")");
    } else if (key == "position") {
        std::tie(w.x, w.y) = numberPair(value, -kMaxPanelSide, kMaxPanelSide, "position");
    } else if (key == "size") {
        std::tie(w.width, w.height) = numberPair(value, 1, kMaxPanelSide, "size");
        windowHasSize.back() = true;
    } else if (key == "visible") {
        if (value == "yes")
            w.visible = true;
        else if (value == "no")
            w.visible = false;
        else
            bad("visible is yes or no, not " + quote(value));
    } else if (key == "colour") {
        w.colour = colourValue(value);
    } else if (key == "background") {
        w.background = (folder / value).lexically_normal().string();
        w.backgroundLine = number;
    } else if (key == "title") {
        w.title = value;
    } else {
        bad("unknown key " + quote(key));
    }
}

// A key of the last [view].
void viewKey(PanelLayout& layout, const std::string& key, const std::string& value) {
    PanelView& v = layout.views.back();
    // These three keys each set the view's kind, and only one may do so: a box followed by a
    // window is refused with "this one has a box already". The name and hidden keys can stand
    // beside any of them.
    const bool shape = key == "box" || key == "window" || key == "gauges";
    if (shape && v.kind != PanelView::Kind::None)
        bad("a view is one of box, window or gauges; this one has " +
            std::string(v.kind == PanelView::Kind::Box      ? "a box"
                        : v.kind == PanelView::Kind::Window ? "a window"
                                                            : "gauges") +
            " already");
    if (key == "name") {
        // The name is part of an address (/view/NAME): plain characters only.
        const bool plain =
            value.size() <= 64 && value[0] != '.' && std::all_of(value.begin(), value.end(), [](unsigned char c) {
                // Taken as unsigned char because isalnum is undefined for negative values, which
                // bytes above 127 would be where char is signed.
                return std::isalnum(c) || c == '-' || c == '_' || c == '.';
            });
        if (!plain) bad("view name " + quote(value) + ": use up to 64 letters, digits, '-', '_' and '.' (not first)");
        for (size_t i = 0; i + 1 < layout.views.size(); ++i)
            if (layout.views[i].name == value)
                bad("view " + quote(value) + " is named already (line " + std::to_string(layout.views[i].line) + ")");
        v.name = value;
    } else if (key == "box") {
        std::vector<std::string> parts;
        // The added comma ends the last number like the others, so the loop needs no special case.
        // "1,2,3,4" gives four parts; "1,2,3,4," gives five and is refused.
        std::string rest = value + ",";
        for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1))
            parts.push_back(rest.substr(0, comma));
        if (parts.size() != 4) bad("box needs four numbers: x, y, width, height, not " + quote(value));
        long long n[4];
        // x and y may be negative at this point. Whether the box lies inside the panel is left to
        // checkLayout, since the panel's size may come later in the file.
        for (int i = 0; i < 4; ++i)
            n[i] = i < 2 ? parseWhole(parts[i], -kMaxPanelSide, kMaxPanelSide, "box")
                         : parseWhole(parts[i], 1, kMaxPanelSide, "box");
        v.kind = PanelView::Kind::Box;
        v.x = int(n[0]), v.y = int(n[1]), v.width = int(n[2]), v.height = int(n[3]);
    } else if (key == "window") {
        v.kind = PanelView::Kind::Window;
        // The id is only stored; the window may be declared further down, so checkLayout looks for
        // it at the end.
        v.window = static_cast<std::uint32_t>(parseWhole(value, 1, 0xFFFFFFFFll, "window"));
    } else if (key == "hidden") {
        if (value.size() > 120) bad("hidden: a note of up to 120 characters, not " + quote(value));
        v.hidden = value;
    } else if (key == "gauges") {
        v.kind = PanelView::Kind::Gauges;
        std::string rest = value + ",";
        for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1)) {
            // Trimmed, so "a, b" names a and b. A trailing comma leaves an empty name and is
            // refused.
            const std::string g(trim(rest.substr(0, comma)));
            if (g.empty()) bad("gauges: an empty name in " + quote(value));
            v.gauges.push_back(g);
        }
    } else {
        bad("unknown key " + quote(key));
    }
}

// A key of the last [gauge].
void gaugeKey(PanelLayout& layout, const std::string& key, const std::string& value, int number) {
    PanelGauge& g = layout.gauges.back();
    if (key == "module") {
        moduleFile(".", value);  // refuses what is not a plain file name
        g.module = value;
        g.moduleLine = number;
    } else if (key == "name") {
        g.name = value;
        g.nameLine = number;
    } else if (key == "window") {
        // Unlike a [window] id, 0 is allowed here: it is the panel itself and needs no
        // declaration.
        g.window = static_cast<std::uint32_t>(parseWhole(value, 0, 0xFFFFFFFFll, "window"));
        g.windowLine = number;
    } else if (key == "position") {
        std::tie(g.x, g.y) = numberPair(value, -kMaxPanelSide, kMaxPanelSide, "position");
        // Also serves as the sign that a position was given. Lines count from 1, so 0 means none,
        // which a position of 0, 0 could not show.
        g.positionLine = number;
    } else if (key == "width") {
        g.width = static_cast<int>(parseWhole(value, 1, kMaxPanelSide, "width"));
    } else if (key == "set") {
        // The one key that may be repeated in a section; the settings keep the file's order.
        g.settings.push_back(parseSetting(value));
    } else if (key == "select") {
        g.selection = static_cast<std::int32_t>(parseWhole(value, INT32_MIN, INT32_MAX, "select"));
    } else {
        bad("unknown key " + quote(key));
    }
}

// What the whole file must hold once read: each window's id and size, each
// gauge's module, name and position in a declared window, each view's
// name and shape. number: the line a fault is on.
void checkLayout(const PanelLayout& layout, const std::vector<bool>& windowHasSize, int& number) {
    // number is parsePanel's own line counter, passed by reference. It has to be set before each
    // group of checks, because parsePanel's handler puts it in the message when bad throws.
    for (size_t i = 0; i < layout.windows.size(); ++i) {
        number = layout.windows[i].line;
        if (!layout.windows[i].id) bad("[window] has no id");
        if (!windowHasSize[i]) bad("[window] has no size");
    }
    for (const PanelGauge& g : layout.gauges) {
        number = g.line;
        if (g.module.empty()) bad("[gauge] has no module");
        if (g.name.empty()) bad("[gauge] has no name");
        if (!g.positionLine) bad("[gauge] has no position");
        if (g.window) {
            // The fault is in the window key, so it is reported there and not at the [gauge]
            // header. A window other than 0 can only come from that key, so its line is set.
            number = g.windowLine;
            bool declared = false;
            for (const PanelWindow& w : layout.windows) declared = declared || w.id == g.window;
            if (!declared) bad("no [window] has id " + std::to_string(g.window));
        }
    }
    for (const PanelView& v : layout.views) {
        number = v.line;
        if (v.name.empty()) bad("[view] has no name");
        if (v.kind == PanelView::Kind::None) bad("[view] has none of box, window and gauges");
        // The far edges may touch the panel's but not pass them: on a panel 400 wide, x 300 with
        // width 100 fits, and with width 101 is refused.
        if (v.kind == PanelView::Kind::Box &&
            (v.x < 0 || v.y < 0 || v.x + v.width > layout.width || v.y + v.height > layout.height))
            bad("view " + quote(v.name) + ": the box reaches outside the panel (" + std::to_string(layout.width) +
                " x " + std::to_string(layout.height) + ")");
        if (v.kind == PanelView::Kind::Window && std::none_of(layout.windows.begin(), layout.windows.end(),
                                                              [&](const PanelWindow& w) { return w.id == v.window; }))
            bad("view " + quote(v.name) + ": no [window] has id " + std::to_string(v.window));
        // Empty for the other kinds of view, so no test of the kind is needed. The match is exact,
        // case included, on either the module or the gauge's name.
        for (const std::string& name : v.gauges)
            if (std::none_of(layout.gauges.begin(), layout.gauges.end(),
                             [&](const PanelGauge& g) { return g.module == name || g.name == name; }))
                bad("view " + quote(v.name) + ": no [gauge] has module or name " + quote(name));
    }
}

}  // namespace

// Reads line by line: a header opens a section and pushes its entry, and each key then goes to
// that section's handler, which fills the last entry. Checks that need the whole file wait until
// the end, so sections may come in any order. The file name serves only for messages and relative
// paths; the text comes from the stream.
PanelLayout parsePanel(std::istream& in, const std::string& file) {
    PanelLayout layout;
    layout.file = file;
    const fs::path folder = fs::path(file).parent_path();
    // Without a modules key, the modules are looked for in the panel file's own folder.
    std::string modules = ".";

    enum class Section { None, Panel, Window, Gauge, View, Inputs } section = Section::None;
    int panelLine = 0;
    bool hasSize = false;
    std::vector<bool> windowHasSize;
    std::map<std::string, int> seen;  // key -> line, in the current section
    std::string line;
    int number = 0;
    try {
        while (std::getline(in, line)) {
            ++number;
            // A byte order mark, as some editors write one.
            if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
            // A '#' starts a comment anywhere in the line, so no value can contain one. A ';' does
            // so only at the start.
            std::string text(trim(line.substr(0, line.find('#'))));
            if (text.empty() || text[0] == ';') continue;
            if (text[0] == '[') {
                if (text.back() != ']') bad("bad section header " + quote(text));
                const std::string name(trim(text.substr(1, text.size() - 2)));
                // Keys are unique within one section, not in the file: two [window] sections each
                // have an id.
                seen.clear();
                if (name == "panel") {
                    if (panelLine)
                        bad("a second [panel] section (the first is on line " + std::to_string(panelLine) + ")");
                    panelLine = number;
                    section = Section::Panel;
                } else if (name == "window") {
                    layout.windows.push_back({});
                    layout.windows.back().line = number;
                    windowHasSize.push_back(false);
                    section = Section::Window;
                } else if (name == "gauge") {
                    layout.gauges.push_back({});
                    layout.gauges.back().line = number;
                    section = Section::Gauge;
                } else if (name == "view") {
                    layout.views.push_back({});
                    layout.views.back().line = number;
                    section = Section::View;
                } else if (name == "inputs") {
                    section = Section::Inputs;
                } else {
                    bad("unknown section " + quote("[" + name + "]"));
                }
                continue;
            }
            if (section == Section::Inputs) {
                // Bindings have a grammar of their own; a bad one is left out
                // by its reader, not a fault of the panel.
                layout.inputs.push_back({number, text});
                continue;
            }
            const auto eq = text.find('=');
            // The first '=' ends the key, so "set = TOKEN=1" gives the key set and the value
            // TOKEN=1, which parseSetting splits again.
            if (eq == std::string::npos) bad("missing '=' in " + quote(text));
            const std::string key(trim(text.substr(0, eq))), value(trim(text.substr(eq + 1)));
            if (key.empty()) bad("no key before '='");
            if (section == Section::None) bad("key " + quote(key) + " outside a section");
            // The handlers rely on this: viewKey looks at the first character of a name without
            // testing its length.
            if (value.empty()) bad("no value for " + quote(key));
            if (key != "set") {
                const auto [it, fresh] = seen.emplace(key, number);
                if (!fresh) bad(quote(key) + " given twice (first on line " + std::to_string(it->second) + ")");
            }
            if (section == Section::Panel)
                panelKey(layout, key, value, number, folder, modules, hasSize);
            else if (section == Section::Window)
                windowKey(layout, key, value, number, folder, windowHasSize);
            else if (section == Section::View)
                viewKey(layout, key, value);
            else
                gaugeKey(layout, key, value, number);
        }
        // getline stops alike at the end of the file and on a read error; without this test a file
        // cut short by an error would be taken as complete.
        if (in.bad()) throw HostError(file + ": cannot read the file");
        if (!panelLine) throw HostError(file + ": no [panel] section");
        // Moves the reported line from the file's last one back to the [panel] header, where the
        // missing size belongs.
        number = panelLine;
        if (!hasSize) bad("[panel] has no size");
        checkLayout(layout, windowHasSize, number);
    } catch (const std::invalid_argument& e) {
        // Faults from bad carry only their text; the file and the current line are added here,
        // once for all the handlers.
        throw HostError(file + ": line " + std::to_string(number) + ": " + e.what());
    }
    // An absolute folder is used as written. Otherwise, for panels/jetpanel.ini, "../mods" becomes
    // "mods".
    layout.modules = fs::path(modules).is_absolute() ? modules : (folder / modules).lexically_normal().string();
    if (layout.modules.empty()) layout.modules = ".";
    return layout;
}

// The text is read whole first because the choice between the two formats looks at the contents as
// well as the name; the chosen parser then starts from the beginning of the same text.
PanelLayout loadPanel(const std::string& file) {
    const std::vector<unsigned char> bytes = readRegularFile(file, kMaxPanelFileSize);
    const std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    return looksLikePanelCfg(file, text) ? parsePanelCfg(in, file) : parsePanel(in, file);
}

std::string noteLine(const std::string& file, const PanelNote& note) {
    // Indexed by the numeric value of PanelNote::Level, so the order must follow that enum, and a
    // new level needs its word here.
    static const char* const kLevels[] = {"note", "warning", "error"};
    return escapedName(file) + ":" + (note.line ? std::to_string(note.line) + ":" : "") + " " +
           kLevels[int(note.level)] + ": " + note.text;
}

}  // namespace panelhost
