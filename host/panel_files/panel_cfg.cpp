// The simulator's own panel file, panel.cfg: read into a panel layout, and
// written from one. docs/panel-file.md, "The simulator's panel.cfg", gives
// the rules.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "base/files.h"
#include "host/core/limits.h"
#include "host/core/parse.h"
#include "host/core/picture.h"
#include "host/core/text.h"
#include "host/panel_files/layout.h"

namespace panelhost {

namespace fs = std::filesystem;

namespace {

// Bounds each size read here and, with its negative, each gauge position, so a number is checked
// against this range before it is narrowed to int.
constexpr long long kMaxSide = kMaxPictureSide;
// [WindowNN]: the simulator's windows are numbered in two or three digits.
constexpr long long kMaxWindowNumber = 999;

using Level = PanelNote::Level;

// NN of "windowNN" (lower case), or nullopt with why set.
std::optional<int> windowNumber(const std::string& name, std::string& why) {
    // The name must be in lower case already; both callers pass it through lower() first. Leading
    // zeros carry no meaning: window5 and window05 both give 5, so the two spellings count as one
    // window in the titles and in the sections.
    if (name.rfind("window", 0) != 0 || name.size() == 6 ||
        name.find_first_not_of("0123456789", 6) != std::string::npos) {
        why = quote(name) + " is not WindowNN";
        return std::nullopt;
    }
    try {
        // A number above 999 comes back as nullopt with the reason in why, like a misspelt name,
        // so the caller decides whether a line or a whole section is lost.
        return int(parseWhole(name.substr(6), 0, kMaxWindowNumber, "the window number of " + quote(name)));
    } catch (const std::invalid_argument& e) {
        why = e.what();
        return std::nullopt;
    }
}

// Cuts text at its commas and trims each part. getline reports no empty part after a last comma,
// so that one is added by hand: "10, 20," gives three parts, not two, and fails the callers' count
// checks instead of passing as "10, 20". Empty text gives no parts.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) parts.emplace_back(trim(part));
    if (!text.empty() && text.back() == ',') parts.push_back("");
    return parts;
}

// One [WindowNN] section as read, before it has a place on the panel. readSections creates it,
// windowKey fills it, checkListing sets listed, and layOut moves its gauges and marks into the
// layout. A line number of 0 means that the key was not given, which is how layOut tells a missing
// ident from an empty one.
struct CfgWindow {
    int number = 0;
    std::string name;  // as the file spells it: Window05
    int line = 0;      // of its [WindowNN] header
    bool listed = false;
    std::string file;
    int fileLine = 0;
    int width = 0, height = 0;  // size_mm; 0: not given
    int sizeLine = 0;
    bool sizeBad = false;  // size_mm was given and could not be read
    int position = 0;
    int positionLine = 0;
    bool visible = true;
    std::string ident;
    int identLine = 0;
    // Keys are compared as text, so gauge1 and gauge01 are two different gauges, unlike window
    // numbers.
    std::map<std::string, int> gaugeKeys;  // gaugeNN -> line
    std::vector<PanelGauge> gauges;
    std::vector<SkippedGauge> skipped;
};

// The folder modules/ beside the running program.
std::string besideProgram() {
#if defined(_WIN32)
    return "modules";
#endif
    // The program's real path is read from the link, so the result does not depend on the current
    // folder. Where the link cannot be read, the plain relative name is used.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("modules") : (exe.parent_path() / "modules").string();
}

}  // namespace

// Tries the exact path first and walks the folders only when that fails. For example,
// Bitmaps\Main.BMP becomes Bitmaps/Main.BMP, and with bitmaps/main.bmp on disk each part is
// matched in turn. The walk works on Linux-style folders, where two entries may differ in case
// alone; the first one the listing gives is then taken.
std::string findIgnoringCase(const std::string& folder, const std::string& name, bool& caseDiffers) {
    caseDiffers = false;
    std::string rel = name;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const fs::path exact = (fs::path(folder) / rel).lexically_normal();
    std::error_code ec;
    // A name that is there as it is written (even a link that cannot be
    // followed: its own error says why) is taken as it is.
    const auto there = [&ec](const fs::path& p) { return fs::exists(fs::symlink_status(p, ec)); };
    if (there(exact)) return exact.string();
    // Walk the name part by part, taking the one entry of each folder that
    // matches in any case (names from Windows have no case).
    fs::path at = fs::path(rel).is_absolute() ? fs::path("/") : fs::path(folder.empty() ? "." : folder);
    for (const fs::path& part : fs::path(rel).relative_path()) {
        const std::string want = lower(part.string());
        // A folder listing does not hold these two entries, so they are stepped through as they
        // are; lexically_normal tidies the path at the end.
        if (want == "." || want == "..") {
            at /= part;
            continue;
        }
        // An exact part wins over one that differs in case, so a listing is read only for the
        // parts that need it.
        if (there(at / part)) {
            at /= part;
            continue;
        }
        fs::path found;
        // A folder that cannot be opened sets ec and leaves the iterator at its end, so it counts
        // as no match rather than throwing.
        for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec))
            if (lower(it->path().filename().string()) == want) {
                found = it->path();
                break;
            }
        if (found.empty()) return exact.string();
        caseDiffers = caseDiffers || found.filename() != part;
        at = found;
    }
    return caseDiffers ? at.lexically_normal().string() : exact.string();
}

bool looksLikePanelCfg(const std::string& file, const std::string& text) {
    // The extension decides alone, whatever the text holds. Otherwise the section header is looked
    // for in the first 65536 bytes, in any case.
    if (lower(fs::path(file).extension().string()) == ".cfg") return true;
    return lower(text.substr(0, std::min<size_t>(text.size(), 1u << 16))).find("[window titles]") != std::string::npos;
}

namespace {

// One accepted title line. The order of these in CfgFile::titles matters: layOut takes the first
// whose section exists as the panel itself, and the rest become its windows in this order.
struct Title {
    int number, line;
    std::string title;
    std::string name;  // as the file spells it: Window05
};

// What a panel.cfg's sections hold.
struct CfgFile {
    std::vector<Title> titles;
    std::map<int, CfgWindow> windows;  // by NN
    int titlesLine = 0;                // of the first [Window Titles]
    // What makes a file no panel.cfg at all, said instead of what it lacks.
    bool nulBytes = false, innerCr = false;
};

// The reading's notes, into a layout's list.
struct Notes {
    // Refers to the list and does not own it, so the layout whose notes it fills must outlive it
    // and stay where it is.
    std::vector<PanelNote>& list;
    void operator()(Level level, int line, const std::string& text) const { list.push_back({level, line, text}); }
};

// A WindowNN=title line of [Window Titles].
// written: the key as the file spells it.
void titleLine(CfgFile& cfg, const std::string& key, const std::string& written, const std::string& value,
               int lineNumber, const Notes& note) {
    std::string why;
    const auto nn = windowNumber(key, why);
    if (!nn) {
        note(Level::Error, lineNumber, "[Window Titles] holds WindowNN=title lines: " + why);
        return;
    }
    // The first line for a number wins, so titles holds each number once and layOut cannot place
    // the same section twice.
    const auto dup =
        std::find_if(cfg.titles.begin(), cfg.titles.end(), [&](const Title& t) { return t.number == *nn; });
    if (dup != cfg.titles.end()) {
        note(Level::Warning, lineNumber,
             written + " is listed already (line " + std::to_string(dup->line) + "); this line is ignored");
        return;
    }
    if (value.empty()) note(Level::Warning, lineNumber, written + " has no title; the simulator's menu shows it blank");
    cfg.titles.push_back({*nn, lineNumber, value, written});
}

// A key of a [WindowNN] section. A bad gauge line leaves the gauge out; other
// faults leave the line out.
void windowKey(CfgWindow& w, const std::string& key, const std::string& written, const std::string& value,
               int lineNumber, const Notes& note) {
    // A fault in a value is thrown as std::invalid_argument and becomes a note at the end, so one
    // bad line does not stop the reading. Keys other than gauges may be repeated, and the last
    // good value then stands.
    try {
        if (key == "file") {
            if (value.empty()) bad("file= names no bitmap");
            w.file = value;
            w.fileLine = lineNumber;
        } else if (key == "size_mm") {
            const auto parts = split(value);
            w.sizeLine = lineNumber;
            // Set before anything can throw. layOut uses it to choose its message: a size that was
            // given but is unreadable already has an error on its line, while one that was left
            // out needs a warning of its own.
            w.sizeBad = true;  // until both numbers are read
            if (parts.size() != 2) bad("size_mm needs two numbers separated by a comma, not " + quote(value));
            // The width waits in a local until the height is read too, because sizeOf takes a
            // nonzero w.width to mean that the whole size is known. With "300, x" the height
            // throws, w.width stays 0 and the bitmap's size can still be used.
            const int width = int(parseWhole(parts[0], 1, kMaxSide, "size_mm"));
            w.height = int(parseWhole(parts[1], 1, kMaxSide, "size_mm"));
            w.width = width;
            w.sizeBad = false;
        } else if (key == "position") {
            // One of nine places, counted by rows from the top left: the column is position % 3
            // and the row position / 3. So 7 is column 1, row 2, the middle of the bottom edge.
            w.position = int(parseWhole(value, 0, 8, "position"));
            w.positionLine = lineNumber;
        } else if (key == "visible") {
            w.visible = parseWhole(value, 0, 1, "visible") == 1;
        } else if (key == "ident") {
            w.ident = value;
            w.identLine = lineNumber;
        } else if (key.rfind("gauge", 0) == 0 && key.size() > 5 &&
                   key.find_first_not_of("0123456789", 5) == std::string::npos) {
            // The key is claimed before the line is checked, so a faulty gauge00 still holds its
            // number and a later gauge00 is reported as the second. emplace leaves the first
            // line's number in place, which the message below needs.
            const auto [first, fresh] = w.gaugeKeys.emplace(key, lineNumber);
            const auto bang = value.find('!');
            // With a '!' the text after it is split, so Vemo!OILP, 20, 30 gives OILP, 20, 30.
            // Without one the whole value is split and the file name sits where the gauge's name
            // would be; it is moved to module and that place emptied. Either way parts[0] is then
            // the name, perhaps empty, and x and y are at 1 and 2.
            std::vector<std::string> parts = split(bang == std::string::npos ? value : value.substr(bang + 1));
            std::string module(trim(value.substr(0, bang)));
            if (bang == std::string::npos) {
                // FILE, X, Y ...: the file's own gauge.
                module = parts.empty() ? std::string() : parts[0];
                if (!parts.empty()) parts[0].clear();
            }
            if (parts.size() < 3 || parts.size() > 5)
                bad(written + " is FILE[!NAME], X, Y[, WIDTH[, HEIGHT]] (the gauge's name is optional), not " +
                    quote(value) + "; the gauge is left out");
            PanelGauge g;
            g.line = g.moduleLine = g.nameLine = g.positionLine = lineNumber;
            g.module = module;
            // Drops just a last .gau, in any case, since moduleFile adds the ending itself. Other
            // dots belong to the name: Vemo.OILP.gau becomes Vemo.OILP, and Vemo.OILP stays whole.
            if (lower(fs::path(g.module).extension().string()) == ".gau") g.module = fs::path(g.module).stem().string();
            g.name = parts[0];
            // Positions may be negative, for a gauge that starts beyond its window's top or left
            // edge; widths and heights start at 1.
            g.x = int(parseWhole(parts[1], -kMaxSide, kMaxSide, "x"));
            g.y = int(parseWhole(parts[2], -kMaxSide, kMaxSide, "y"));
            if (parts.size() > 3) g.width = int(parseWhole(parts[3], 1, kMaxSide, "width"));
            if (parts.size() > 4) g.height = int(parseWhole(parts[4], 1, kMaxSide, "height"));
            // These two tell the later loading that the line comes from a panel.cfg: a module that
            // is not ours may be left out, and a missing width means the gauge's default width.
            g.optional = true;
            g.headerWidth = true;
            const std::string label(trim(value.substr(0, value.find(','))));
            // Built before the two checks below, as both may need it. A line with no size gets a
            // 64 by 64 box, one with width 120 and no height a 120 by 120 box. The window stays 0
            // until layOut knows which one it is.
            SkippedGauge mark{0,
                              g.x,
                              g.y,
                              g.width.value_or(kSkippedMarkSide),
                              g.height.value_or(g.width.value_or(kSkippedMarkSide)),
                              label,
                              lineNumber};
            if (!fresh) {
                // The simulator reads the first of two equal keys.
                note(Level::Warning, lineNumber,
                     key + " is given twice in this window (first on line " + std::to_string(first->second) +
                         "); the simulator reads the first, so " + quote(label) + " is left out");
                w.skipped.push_back(mark);
                return;
            }
            try {
                moduleFile(".", g.module);  // refuses what is not a plain file name
            } catch (const std::invalid_argument& e) {
                note(Level::Error, lineNumber, std::string(e.what()) + "; the gauge is left out");
                w.skipped.push_back(mark);
                return;
            }
            w.gauges.push_back(std::move(g));
        }
        // Other keys (window_size, window_pos, zorder, nomenu ...) place
        // the window on the simulator's screen and do not change the panel.
    } catch (const std::invalid_argument& e) {
        // Messages about a gauge already say that it is left out; the others get an ending here,
        // so that each note names its consequence once. Rewording "left out" in a message changes
        // which ending it gets.
        const std::string why = e.what();
        note(Level::Error, lineNumber,
             why + (why.find("left out") != std::string::npos ? "" : "; the line is ignored"));
    }
}

// The file's sections, line by line: what is not the panel's layout is
// noted or passed over.
CfgFile readSections(std::istream& in, const Notes& note) {
    CfgFile cfg;
    enum class Section { None, Titles, Window, Other } section = Section::None;
    // Points into cfg.windows. A std::map keeps its elements where they are as others are added,
    // so the pointer holds while the section is read. It is set together with Section::Window and
    // cleared at each header, so it is not null where windowKey is called.
    CfgWindow* window = nullptr;
    int lineNumber = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++lineNumber;
        // A UTF-8 byte order mark would otherwise stand before the '[' of a header on the first
        // line and hide it.
        if (lineNumber == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        cfg.nulBytes = cfg.nulBytes || line.find('\0') != std::string::npos;
        // getline cuts at LF, so a CR LF file leaves its CR at the very end of each line. A CR
        // with more text after it points to lines that end in CR alone. This is just remembered
        // here; parsePanelCfg speaks of it when no titles section was found.
        if (const auto cr = line.find('\r'); cr != std::string::npos && cr + 1 < line.size()) cfg.innerCr = true;
        std::string text = line;
        // Cuts a comment wherever it starts, even within a value, while ';' marks one at the start
        // of a line alone.
        const auto comment = text.find("//");
        if (comment != std::string::npos) text.erase(comment);
        text = std::string(trim(text));
        if (text.empty() || text[0] == ';') continue;
        if (text[0] == '[') {
            // Reset before the header is checked, so the lines under a bad, repeated or unknown
            // header are passed over and do not land in the window before it.
            window = nullptr;
            section = Section::Other;
            if (text.back() != ']') {
                note(Level::Error, lineNumber, "bad section header " + quote(text) + "; its lines are ignored");
                continue;
            }
            const std::string name = lower(trim(text.substr(1, text.size() - 2)));
            std::string why;
            if (name == "window titles") {
                if (cfg.titlesLine)
                    note(Level::Warning, lineNumber,
                         "a second [Window Titles] (the first is on line " + std::to_string(cfg.titlesLine) +
                             "); its lines are added to the first's");
                else
                    cfg.titlesLine = lineNumber;
                section = Section::Titles;
            } else if (name.rfind("window", 0) == 0 && name.size() > 6 &&
                       name.find_first_not_of("0123456789", 6) == std::string::npos) {
                const auto nn = windowNumber(name, why);
                if (!nn) {
                    note(Level::Error, lineNumber, why + "; the section is ignored");
                    continue;
                }
                // The first section of a number keeps its contents. For a repeated one the section
                // stays Other, so its keys are skipped without a note for each.
                auto [it, fresh] = cfg.windows.emplace(*nn, CfgWindow{});
                if (!fresh) {
                    note(Level::Error, lineNumber,
                         "a second " + quote(text) + " (the first is on line " + std::to_string(it->second.line) +
                             "); this one is ignored");
                    continue;
                }
                it->second.number = *nn;
                it->second.name = std::string(trim(text.substr(1, text.size() - 2)));
                it->second.line = lineNumber;
                window = &it->second;
                section = Section::Window;
            }
            // Other sections ([Views], [Default View], [Color] ...) are not the panel's layout.
            if (name == "view")
                note(Level::Warning, lineNumber,
                     "[view] is a section of panelhost's own panel files: a panel.cfg's views are not read; "
                     "write the panel as an .ini file to give it views (docs/panel-cfg.md)");
            continue;
        }
        const auto eq = text.find('=');
        if (eq == std::string::npos) {
            if (section == Section::Titles || section == Section::Window)
                note(Level::Error, lineNumber, "missing '=' in " + quote(text) + "; the line is ignored");
            continue;
        }
        // The first '=' divides the line, so a title or a file name may hold more of them. The
        // spelling is kept for messages and the lower-case key used for matching.
        const std::string written(trim(text.substr(0, eq)));
        const std::string key = lower(written), value(trim(text.substr(eq + 1)));
        if (section == Section::None) {
            note(Level::Warning, lineNumber, "key " + quote(key) + " outside a section is ignored");
            continue;
        }
        if (section == Section::Other) continue;
        if (section == Section::Titles) {
            titleLine(cfg, key, written, value, lineNumber, note);
            continue;
        }
        windowKey(*window, key, written, value, lineNumber, note);
    }
    return cfg;
}

// Each window [Window Titles] lists has a section, and each section is listed.
void checkListing(CfgFile& cfg, const Notes& note) {
    // Must run before layOut, which reads the listed flags to find the sections that get a mark
    // instead of a window.
    for (const Title& t : cfg.titles) {
        const auto found = cfg.windows.find(t.number);
        if (found == cfg.windows.end())
            note(Level::Error, t.line,
                 "[Window Titles] names " + t.name + ", which has no [" + t.name + "] section; it is left out");
        else
            found->second.listed = true;
    }
    for (const auto& [nn, w] : cfg.windows)
        if (!w.listed)
            note(
                Level::Warning, w.line,
                "[" + w.name + "] is not listed in [Window Titles], so the simulator does not show it; it is left out");
}

// The listed windows as the panel (the first) and its windows: sizes,
// backgrounds, ids and places; the unlisted ones marked where they would be.
void layOut(PanelLayout& layout, CfgFile& cfg, const std::string& folder, const Notes& note) {
    const auto at = [&](int n) { return layout.file + ": line " + std::to_string(n) + ": "; };
    // The size of a window: size_mm, else its bitmap's pixels.
    const auto sizeOf = [&](CfgWindow& w) {
        // A size found once is stored in the window, so a second call returns here and neither
        // opens the bitmap nor notes it again.
        if (w.width) return true;
        if (w.file.empty()) return false;
        bool caseDiffers = false;
        std::string why;
        const auto size = pictureSize(findIgnoringCase(folder, w.file, caseDiffers), why);
        if (!size) return false;
        w.width = size->width;
        w.height = size->height;
        // Begins with "it " so that one note can use it whole and the other can cut those three
        // characters and put its own subject in front. A new wording must keep that opening.
        const std::string takes = "it takes its bitmap's size, " + std::to_string(w.width) + " x " +
                                  std::to_string(w.height) + " pixels, as its units";
        // A size_mm that could not be read has its error on its own line.
        if (w.sizeBad)
            note(Level::Note, w.sizeLine, "without a size_mm it can read, the window " + takes.substr(3));
        else
            note(Level::Warning, w.line, "the window has no size_mm; " + takes);
        return true;
    };
    // Gives the path to load, or an empty string for no picture. A bitmap that is not on disk
    // still gives its exact path, with no note from here.
    const auto background = [&](const CfgWindow& w) {
        if (w.file.empty()) return std::string();
        bool caseDiffers = false;
        const std::string path = findIgnoringCase(folder, w.file, caseDiffers);
        if (caseDiffers)
            note(Level::Note, w.fileLine,
                 "bitmap " + quote(w.file) + " is " + quote(fs::path(path).filename().string()) +
                     " on disk; names are matched in any case, as on Windows");
        return path;
    };
    std::map<std::uint32_t, int> ids;  // window id -> line
    bool first = true;
    for (const Title& t : cfg.titles) {
        const auto found = cfg.windows.find(t.number);
        // checkListing has noted this title already. Because first is still set, the next title
        // with a section becomes the panel.
        if (found == cfg.windows.end()) continue;
        CfgWindow& w = found->second;
        if (first) {
            // The first window is the panel itself.
            first = false;
            // Without the panel's size no window can be placed, so this ends the reading, whereas
            // a further window without a size is left out with a note. Of the first window just
            // the size, picture and gauges are used; its position, visible and ident play no part.
            if (!sizeOf(w))
                throw HostError(at(w.line) +
                                "the panel's window has no size_mm=WIDTH,HEIGHT and no bitmap (file=) to take its "
                                "size from; give it size_mm, the units of its gauges' positions");
            layout.width = w.width;
            layout.height = w.height;
            layout.background = background(w);
            layout.backgroundLine = w.fileLine;
            // These gauges keep window 0, which means the panel itself.
            for (PanelGauge& g : w.gauges) layout.gauges.push_back(std::move(g));
            for (SkippedGauge& s : w.skipped) layout.skipped.push_back(std::move(s));
            continue;
        }
        if (!sizeOf(w)) {
            if (w.sizeBad)
                note(Level::Error, w.sizeLine,
                     "without a size_mm it can read, the window has no bitmap to take its size from; it is left out");
            else
                note(Level::Error, w.line,
                     "the window has no size_mm=WIDTH,HEIGHT and no bitmap to take its size from; it is left out");
            // The window's gauges and marks go with it, since nothing has moved them into the
            // layout yet.
            continue;
        }
        PanelWindow pw;
        pw.line = w.line;
        pw.width = w.width;
        pw.height = w.height;
        pw.visible = w.visible;
        pw.title = t.title;
        pw.background = background(w);
        pw.backgroundLine = w.fileLine;
        if (!w.positionLine)
            note(Level::Warning, w.line, "the window has no position=; it is placed at the top left (position=0)");
        pw.x = w.position;  // placed below, once the panel's size is known
        // The tests below run from no ident, through a name such as MAIN_PANEL, a number out of
        // range such as 0, and a number already taken, to a usable one such as 300. Every outcome
        // but the last clears toggles and leaves id at 0 for the spare numbers further down. The
        // first window to declare a number keeps it.
        const auto id = wholeNumber(w.ident);
        if (!w.identLine) {
            note(Level::Warning, w.line,
                 "the window has no ident=, so no gauge can show or hide it; it is shown as visible= says");
            pw.toggles = false;
        } else if (!id && !w.ident.empty() &&
                   std::all_of(w.ident.begin(), w.ident.end(),
                               [](unsigned char c) { return std::isalnum(c) || c == '_'; }) &&
                   !std::isdigit(static_cast<unsigned char>(w.ident[0]))) {
            note(Level::Note, w.identLine,
                 "ident=" + w.ident +
                     " names one of the simulator's own windows; our gauges toggle windows by number, so none "
                     "shows or hides it: it is shown as visible= says");
            pw.toggles = false;
        } else if (!id || *id < 1 || *id > 0xFFFFFFFFll) {
            note(Level::Error, w.identLine,
                 "ident " + quote(w.ident) +
                     " is not a window number from 1 to 4294967295; no gauge can show or hide the window");
            pw.toggles = false;
        } else if (const auto [it, fresh] = ids.emplace(std::uint32_t(*id), w.identLine); !fresh) {
            note(Level::Error, w.identLine,
                 "window " + w.ident + " is declared already (line " + std::to_string(it->second) +
                     "); a gauge's toggle shows or hides the first, not this one");
            pw.toggles = false;
        } else {
            pw.id = std::uint32_t(*id);
        }
        // Added before its gauges are handled, because they take the list's new length as their
        // window. Places therefore count from 1 and 0 stays free for the panel.
        layout.windows.push_back(pw);
        for (PanelGauge& g : w.gauges) {
            g.windowLine = w.line;
            g.window = std::uint32_t(layout.windows.size());  // the window's place, made its id below
            layout.gauges.push_back(std::move(g));
        }
        for (SkippedGauge& s : w.skipped) {
            s.window = std::uint32_t(layout.windows.size());
            layout.skipped.push_back(std::move(s));
        }
    }
    // Still set when no title found its section, even though [Window Titles] itself was there.
    if (first)
        throw HostError(at(cfg.titlesLine) +
                        "[Window Titles] names no window that has a section, so there is no panel");
    // A window no gauge toggles gets an id no toggle names: from the top of
    // the range down, past the numbers the file uses.
    std::uint32_t spare = 0xFFFFFFFFu;
    // Runs after all windows are read, when ids holds every number the file declares. If the file
    // uses 4294967295, the first window without a usable ident gets 4294967294 and the next
    // 4294967293.
    for (PanelWindow& w : layout.windows)
        if (!w.toggles) {
            while (ids.count(spare)) --spare;
            w.id = spare--;
        }
    // Turns places into ids, so it has to follow the loop that gives out the spare ones. Place 1
    // is layout.windows[0].
    for (PanelGauge& g : layout.gauges)
        if (g.window) g.window = layout.windows[g.window - 1].id;
    for (SkippedGauge& s : layout.skipped)
        if (s.window) s.window = layout.windows[s.window - 1].id;
    // Until here x holds the position, 0 to 8. On a 1200 by 500 panel a 300 by 200 window has
    // columns 0, 450, 900 and rows 0, 150, 300, so position 7 puts it at 450, 300. A window larger
    // than the panel gets negative coordinates. writePanelCfg computes the same places to find the
    // position again, so the two must round alike.
    for (PanelWindow& w : layout.windows) {
        const int position = w.x;
        const int columns[] = {0, (layout.width - w.width) / 2, layout.width - w.width};
        const int rows[] = {0, (layout.height - w.height) / 2, layout.height - w.height};
        w.x = columns[position % 3];
        w.y = rows[position / 3];
    }
    // A window the titles do not list is marked where it would be, so that
    // the author sees the hole.
    for (auto& [nn, w] : cfg.windows) {
        if (w.listed || !sizeOf(w)) continue;
        const int columns[] = {0, (layout.width - w.width) / 2, layout.width - w.width};
        const int rows[] = {0, (layout.height - w.height) / 2, layout.height - w.height};
        // The mark lies on the panel, hence window 0, and covers the whole section; the gauges
        // inside it get no marks of their own.
        layout.skipped.push_back({0, columns[w.position % 3], rows[w.position / 3], w.width, w.height,
                                  "[" + w.name + "] not listed", w.line});
    }
}

}  // namespace

// Reads the sections, checks them against the titles, then lays them out. Faults in single lines
// end up in layout.notes; HostError is kept for a file that gives no panel at all. Bitmap names
// are taken relative to the file's own folder.
PanelLayout parsePanelCfg(std::istream& in, const std::string& file) {
    const std::string folder = fs::path(file).parent_path().string();
    PanelLayout layout;
    layout.file = file;
    layout.modules = besideProgram();
    const Notes note{layout.notes};
    CfgFile cfg = readSections(in, note);
    // Comes first, since a read that broke off could have missed the titles and would be blamed on
    // the file's format below.
    if (in.bad()) throw HostError(file + ": cannot read the file");
    if (!cfg.titlesLine && cfg.nulBytes)
        throw HostError(file + ": not 8-bit text (UTF-16, or binary): save it as Windows or UTF-8 text");
    if (!cfg.titlesLine && cfg.innerCr)
        throw HostError(file + ": its lines end in CR alone: save it with CR LF or LF line ends");
    if (!cfg.titlesLine) throw HostError(file + ": no [Window Titles] section, which lists the panel's windows");
    checkListing(cfg, note);
    layOut(layout, cfg, folder, note);
    // The three passes each add notes in their own order. Sorting by line puts them in file order,
    // and a stable sort keeps notes on one line in the order they were made.
    std::stable_sort(layout.notes.begin(), layout.notes.end(),
                     [](const PanelNote& a, const PanelNote& b) { return a.line < b.line; });
    return layout;
}

#if !defined(_WIN32)
namespace {

// An 8-bit BMP of one colour: the smallest a simulator of the time reads.
std::string solidBmp(int width, int height, std::uint32_t rgb) {
    // Each row of a BMP is padded to a multiple of four bytes: a width of 178 gives a stride of
    // 180, and 300 stays 300.
    const std::uint32_t stride = (std::uint32_t(width) + 3) & ~3u, pixels = stride * std::uint32_t(height);
    // The pixels start after the 14-byte file header, the 40-byte info header and one palette
    // entry of 4 bytes, at 58. The entries written below must add up to exactly this.
    const std::uint32_t offset = 14 + 40 + 4 * 1, size = offset + pixels;
    std::string b;
    // BMP numbers are stored low byte first, so they are written byte by byte and do not depend on
    // the machine's own order.
    const auto u16 = [&](std::uint32_t v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    b += "BM";
    u32(size), u32(0), u32(offset);
    u32(40), u32(std::uint32_t(width)), u32(std::uint32_t(height)), u16(1), u16(8), u32(0), u32(pixels);
    u32(2835), u32(2835), u32(1), u32(1);
    // The single palette entry, stored as blue, green, red and a zero: 0x303438 becomes 38 34 30
    // 00. Each pixel after it is index 0, which is this colour.
    b += char(rgb & 0xFF), b += char((rgb >> 8) & 0xFF), b += char((rgb >> 16) & 0xFF), b += char(0);
    b.append(pixels, '\0');
    return b;
}

void writeText(const std::string& path, const std::string& text) {
    writeFileReplacing(path, [&](int fd) {
        // write may take less than it is given, so the loop goes on from what is done; a call
        // broken off by a signal is tried again. Returning false reports the failure to
        // writeFileReplacing.
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += size_t(n);
        }
        return true;
    });
}

// The inputs an output must not replace: the panel file and its bitmaps.
struct Input {
    std::string path, what;
};

// Whether the files are one (symbolic links followed).
bool sameFile(const std::string& a, const std::string& b) {
    // With an error code, equivalent answers false instead of throwing when a file is not there,
    // so an output that does not exist yet matches no input.
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// A file beside the panel.cfg, whose name panelhost chose: written as a
// file of its own, never through a symbolic link to some other file.
void writeSideFile(const std::string& path, const std::string& bytes) {
    // is_symlink looks at the link itself, so a link to a file that is gone is refused too.
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        const fs::path target = fs::read_symlink(path, ec);
        throw HostError("cannot write " + path + ": it is a symbolic link (to " + target.string() +
                        "); panelcfg writes the bitmaps beside panel.cfg only as files of their own");
    }
    writeText(path, bytes);
}

}  // namespace

std::vector<std::string> writePanelCfg(const PanelLayout& layout, const std::string& path) {
    const fs::path out(path), folder = out.parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec))
        throw HostError("cannot write " + path + ": there is no folder " + quote(folder.string(), 200));
    const std::string stem = fs::path(layout.file).stem().string();
    const auto at = [&](int line) { return layout.file + ": line " + std::to_string(line) + ": "; };
    std::vector<Input> inputs{{layout.file, "the panel file"}};
    if (!layout.background.empty()) inputs.push_back({layout.background, "a background of the panel"});
    for (const PanelWindow& w : layout.windows)
        if (!w.background.empty()) inputs.push_back({w.background, "a background of the panel"});
    // Nothing written replaces an input, save a bitmap copied onto itself.
    const auto refuseInput = [&](const std::string& file, const std::string& source) {
        // source is the file being copied, which may be its own target. An empty source matches no
        // input's path, so each of them is then protected.
        for (const Input& in : inputs)
            if (in.path != source && sameFile(file, in.path))
                throw HostError("cannot write " + file + ": it is " + in.what + ", " + in.path);
    };
    refuseInput(path, "");
    // The files beside panel.cfg, by lower-case name: one name each (the
    // simulator's names have no case), never the panel.cfg's own.
    std::map<std::string, std::string> names;  // lower-case name -> its source ("" for one written here)
    // This entry's source is not the path of a picture, so a background with the same name as the
    // output does not share it and gets a number instead.
    names.emplace(lower(out.filename().string()), "\x01");
    // Picks a name beside panel.cfg and records who has it. If two different pictures are both
    // called back.bmp, the second becomes back_2.bmp; the same picture asked for again gets its
    // first name back. One-colour bitmaps pass an empty source and so never share a name.
    const auto freeName = [&](const std::string& wanted, const std::string& source) {
        const fs::path w(wanted);
        for (int n = 1;; ++n) {
            const std::string name =
                n == 1 ? wanted : w.stem().string() + "_" + std::to_string(n) + w.extension().string();
            const auto found = names.find(lower(name));
            if (found != names.end()) {
                if (!source.empty() && sameFile(found->second, source)) return name;  // the same picture again
                continue;
            }
            // A name that is one of the inputs (the panel's own folder) is taken too.
            const std::string file = (folder / name).string();
            // A name that belongs to an input is passed over, unless that input is the very
            // picture being placed: written into the panel's own folder, it keeps its name and is
            // not copied.
            const bool isInput = std::any_of(inputs.begin(), inputs.end(), [&](const Input& in) {
                return sameFile(file, in.path) && !(source.size() && sameFile(in.path, source));
            });
            if (isInput) continue;
            names.emplace(lower(name), source);
            return name;
        }
    };
    std::vector<std::string> written;
    std::vector<std::pair<std::string, std::string>> copies;  // bitmap source -> its name beside panel.cfg
    // Returns the name for a window's file= line. own is the name wanted for a one-colour bitmap,
    // used when there is no background picture; line is for the error message.
    const auto bitmap = [&](const std::string& background, int line, const std::string& own, int width, int height,
                            std::uint32_t colour) {
        if (!background.empty()) {
            // Only pictures are copied: a panel file must not make panelcfg
            // copy any file it can read.
            std::string why;
            const auto size = pictureSize(background, why);
            if (!size) throw HostError(at(line) + "background: " + why + "; panelcfg copies only BMP and PNG pictures");
            const std::string name = freeName(fs::path(background).filename().string(), background);
            // freeName gives one name to one picture, so a name already in the list means that
            // this copy is planned.
            if (std::none_of(copies.begin(), copies.end(), [&](const auto& c) { return c.second == name; }))
                copies.emplace_back(background, name);
            return name;
        }
        const std::string name = freeName(own, "");
        const std::string file = (folder / name).string();
        writeSideFile(file, solidBmp(width, height, colour));
        written.push_back(file);
        return name;
    };
    // Numbers the gauges of one window from 00 in layout order, so the reader finds no key twice.
    // A gauge without a width is written without one, which leaves the choice of width to whoever
    // reads the file.
    const auto gaugeLines = [&](std::uint32_t window) {
        std::string text;
        int n = 0;
        for (const PanelGauge& g : layout.gauges) {
            if (g.window != window) continue;
            char nn[16];
            std::snprintf(nn, sizeof nn, "%02d", n++);
            text += "gauge" + std::string(nn) + "=" + g.module + "!" + g.name + ", " + std::to_string(g.x) + ", " +
                    std::to_string(g.y) + (g.width ? ", " + std::to_string(*g.width) : "") + "\r\n";
        }
        return text;
    };
    // Window00 has to be the first title, because the first listed window is the panel itself. The
    // other windows take 01 upwards in the loop below, with the same number in titles and
    // sections.
    std::string titles = "[Window Titles]\r\nWindow00=Main Panel\r\n", sections;
    sections +=
        "\r\n[Window00]\r\nfile=" +
        bitmap(layout.background, layout.backgroundLine, stem + ".bmp", layout.width, layout.height, layout.colour) +
        "\r\nsize_mm=" + std::to_string(layout.width) + "," + std::to_string(layout.height) +
        "\r\nposition=7\r\nvisible=1\r\nident=MAIN_PANEL\r\n\r\n" + gaugeLines(0);
    int k = 1;
    for (const PanelWindow& w : layout.windows) {
        int position = -1;
        // Tries the nine places in order and keeps the first that fits. On a 1200 by 500 panel a
        // 300 by 200 window at 900, 300 matches position 8. Where several places coincide, as for
        // a window as large as the panel, the lowest number is written, and it reads back to the
        // same spot.
        for (int p = 0; p < 9 && position < 0; ++p) {
            const int columns[] = {0, (layout.width - w.width) / 2, layout.width - w.width};
            const int rows[] = {0, (layout.height - w.height) / 2, layout.height - w.height};
            if (w.x == columns[p % 3] && w.y == rows[p / 3]) position = p;
        }
        if (position < 0)
            throw HostError(layout.file + ": line " + std::to_string(w.line) + ": window " + std::to_string(w.id) +
                            " at " + std::to_string(w.x) + ", " + std::to_string(w.y) +
                            " is not at one of the nine places panel.cfg's position can put it (a corner, an "
                            "edge's middle or the centre of the panel)");
        char nn[16];
        std::snprintf(nn, sizeof nn, "%02d", k++);
        titles +=
            "Window" + std::string(nn) + "=" + (w.title.empty() ? "Window " + std::to_string(w.id) : w.title) + "\r\n";
        sections += "\r\n[Window" + std::string(nn) + "]\r\nfile=" +
                    bitmap(w.background, w.backgroundLine, stem + "_" + std::to_string(w.id) + ".bmp", w.width,
                           w.height, w.colour.value_or(layout.colour)) +
                    "\r\nsize_mm=" + std::to_string(w.width) + "," + std::to_string(w.height) +
                    "\r\nposition=" + std::to_string(position) + "\r\nvisible=" + (w.visible ? "1" : "0") +
                    "\r\nident=" + std::to_string(w.id) + "\r\n\r\n" + gaugeLines(w.id);
    }
    for (const auto& [from, name] : copies) {
        const std::string file = (folder / name).string();
        // Listed even when the picture is already in place and nothing is copied, so the result
        // names every file that panel.cfg needs.
        written.push_back(file);
        if (sameFile(file, from)) continue;  // the panel's own folder: the picture is there already
        refuseInput(file, from);
        // Reads the picture whole, with a limit of 256 MiB.
        const std::vector<unsigned char> bytes = readRegularFile(from, 256u << 20);
        writeSideFile(file, std::string(bytes.begin(), bytes.end()));
    }
    writeText(path, "// " + stem + ": written by panelhost panelcfg from " + fs::path(layout.file).filename().string() +
                        "\r\n// The gauges' positions and widths are in the units of each window's size_mm.\r\n\r\n" +
                        titles + sections);
    // Put at the front of the list although it is written last.
    written.insert(written.begin(), path);
    return written;
}
#endif

}  // namespace panelhost
