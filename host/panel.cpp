/*
 * Turns the text of a panel file into a checked PanelLayout, then into running gauges that can be
 * drawn on one surface. Parsing helpers report faults as std::invalid_argument without a place;
 * parsePanel and the Panel constructor catch these and rethrow them as HostError with the file and
 * line. The line numbers stored in the layout let faults found later, while modules load, still
 * point at the right line. Panel keeps its loaded gauges in the same order as the layout's, and
 * render pairs the two by index.
 */
#include "host/panel.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

#include "host/files.h"
#include "host/text.h"

namespace panelhost {

namespace fs = std::filesystem;

namespace {

// Bounds the panel's size, a gauge's width and, with both signs, its position, so these values fit
// an int.
constexpr long long kMaxPanelSide = 8192;
constexpr std::size_t kMaxPanelFileSize = 1u << 20;

// Carriage returns count as blanks because std::getline removes only the newline, which leaves one
// on each line of a CRLF file. Text that is all blanks gives an empty string.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

[[noreturn]] void bad(const std::string& why) { throw std::invalid_argument(why); }

// Accepts a decimal number with an optional sign, both limits included. The key is used only in
// messages.
long long wholeNumber(const std::string& text, long long lo, long long hi, const std::string& key) {
    const std::string t = trim(text);
    // strtoll sets errno on overflow but never clears it, so an old value would make a good number
    // look bad.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    // The end pointer catches trailing text, as in "12px". The isspace test refuses leading
    // whitespace that trim leaves, such as a form feed, which strtoll would skip.
    if (t.empty() || errno || *end || std::isspace(static_cast<unsigned char>(t[0])))
        bad("bad number " + quote(t) + " for " + key);
    if (v < lo || v > hi)
        bad(key + " " + std::to_string(v) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return v;
}

// Needs exactly one comma: "1200, 500" gives 1200 and 500, while "1200" and "1,2,3" are refused.
// The limits must lie within int, as the results are cast.
std::pair<int, int> numberPair(const std::string& text, long long lo, long long hi, const std::string& key) {
    const auto comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
        bad(key + " needs two numbers separated by a comma, not " + quote(text));
    return {static_cast<int>(wholeNumber(text.substr(0, comma), lo, hi, key)),
            static_cast<int>(wholeNumber(text.substr(comma + 1), lo, hi, key))};
}

// Takes one to six hex digits after 0x, so the result fits 24 bits. Short forms are plain numbers,
// not doubled digits: 0xFF is 0x0000FF, pure blue.
std::uint32_t colourValue(const std::string& text) {
    const bool hexForm = text.size() > 2 && text.size() <= 8 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                         text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
    if (!hexForm) bad("bad colour " + quote(text) + "; it is written 0xRRGGBB");
    return static_cast<std::uint32_t>(std::strtoul(text.c_str() + 2, nullptr, 16));
}

}  // namespace

// Splits at the first '=', so a later one belongs to the value. The token is looked up first
// because its form decides how the value is parsed.
Setting parseSetting(const std::string& text) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) bad(quote(text) + " is not TOKEN=VALUE");
    const std::string name = trim(text.substr(0, eq)), value = trim(text.substr(eq + 1));
    const auto token = parseToken(name);
    if (!token) bad("unknown token " + quote(name));
    std::string why;
    const auto v = parseValue(value, jetpanel::tokenForm(*token), why);
    if (!v) bad(why);
    return {*token, *v};
}

// Refuses separators and ".." so that the name cannot lead out of the folder by itself. Single
// dots are fine: Vemo.OILP becomes Vemo.OILP.so.
std::string moduleFile(const std::string& folder, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos || name.find('\0') != std::string::npos)
        bad("module " + quote(name) + " is not a plain file name");
    return (fs::path(folder) / (name + ".so")).string();
}

// Reads line by line, keeping the current section and line number as state. Keys within a section
// may come in any order, so missing ones are looked for only after the last line.
PanelLayout parsePanel(std::istream& in, const std::string& file) {
    PanelLayout layout;
    layout.file = file;
    const fs::path folder = fs::path(file).parent_path();
    std::string modules = ".";

    enum class Section { None, Panel, Gauge } section = Section::None;
    int panelLine = 0;
    bool hasSize = false;
    std::map<std::string, int> seen;  // key -> line, in the current section
    std::string line;
    int number = 0;
    try {
        while (std::getline(in, line)) {
            ++number;
            // A byte order mark, as some editors write one.
            if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
            // A '#' starts a comment anywhere on a line, so no value can contain one; ';' does so
            // only at the start.
            std::string text = trim(line.substr(0, line.find('#')));
            if (text.empty() || text[0] == ';') continue;
            if (text[0] == '[') {
                if (text.back() != ']') bad("bad section header " + quote(text));
                const std::string name = trim(text.substr(1, text.size() - 2));
                // Each header starts a fresh set of keys, so two gauges can both have a position.
                seen.clear();
                if (name == "panel") {
                    // Lines count from 1, so 0 means that no [panel] has been seen.
                    if (panelLine) bad("a second [panel] section (the first is on line " + std::to_string(panelLine) + ")");
                    panelLine = number;
                    section = Section::Panel;
                } else if (name == "gauge") {
                    layout.gauges.push_back({});
                    layout.gauges.back().line = number;
                    section = Section::Gauge;
                } else {
                    bad("unknown section " + quote("[" + name + "]"));
                }
                continue;
            }
            const auto eq = text.find('=');
            if (eq == std::string::npos) bad("missing '=' in " + quote(text));
            const std::string key = trim(text.substr(0, eq)), value = trim(text.substr(eq + 1));
            if (key.empty()) bad("no key before '='");
            if (section == Section::None) bad("key " + quote(key) + " outside a section");
            if (value.empty()) bad("no value for " + quote(key));
            // Only "set" may repeat; its values are kept in file order.
            if (key != "set") {
                // emplace leaves an existing entry alone, so the message can name the line of the
                // first use.
                const auto [it, fresh] = seen.emplace(key, number);
                if (!fresh) bad(quote(key) + " given twice (first on line " + std::to_string(it->second) + ")");
            }
            if (section == Section::Panel) {
                if (key == "size") {
                    std::tie(layout.width, layout.height) = numberPair(value, 1, kMaxPanelSide, "size");
                    hasSize = true;
                } else if (key == "colour") {
                    layout.colour = colourValue(value);
                } else if (key == "modules") {
                    modules = value;
                } else {
                    bad("unknown key " + quote(key));
                }
            } else {
                PanelGauge& g = layout.gauges.back();
                if (key == "module") {
                    moduleFile(".", value);  // refuses what is not a plain file name
                    g.module = value;
                    g.moduleLine = number;
                } else if (key == "name") {
                    g.name = value;
                    g.nameLine = number;
                } else if (key == "position") {
                    std::tie(g.x, g.y) = numberPair(value, -kMaxPanelSide, kMaxPanelSide, "position");
                    g.positionLine = number;
                } else if (key == "width") {
                    g.width = static_cast<int>(wholeNumber(value, 1, kMaxPanelSide, "width"));
                } else if (key == "set") {
                    g.settings.push_back(parseSetting(value));
                } else if (key == "select") {
                    g.selection = static_cast<std::int32_t>(wholeNumber(value, INT32_MIN, INT32_MAX, "select"));
                } else {
                    bad("unknown key " + quote(key));
                }
            }
        }
        // The loop ends on a read error as well as at the end of the file; bad() tells them apart.
        if (in.bad()) throw HostError(file + ": cannot read the file");
        if (!panelLine) throw HostError(file + ": no [panel] section");
        // From here number is set to a section's header line, so the handler below reports a
        // missing key there.
        number = panelLine;
        if (!hasSize) bad("[panel] has no size");
        for (const PanelGauge& g : layout.gauges) {
            number = g.line;
            if (g.module.empty()) bad("[gauge] has no module");
            if (g.name.empty()) bad("[gauge] has no name");
            if (!g.positionLine) bad("[gauge] has no position");
        }
    } catch (const std::invalid_argument& e) {
        throw HostError(file + ": line " + std::to_string(number) + ": " + e.what());
    }
    // For panels/a.panel, "../build/modules" becomes "build/modules". The default "." gives the
    // panel file's own folder.
    layout.modules = fs::path(modules).is_absolute() ? modules : (folder / modules).lexically_normal().string();
    if (layout.modules.empty()) layout.modules = ".";
    return layout;
}

PanelLayout loadPanel(const std::string& file) {
    const std::vector<unsigned char> bytes = readRegularFile(file, kMaxPanelFileSize);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    return parsePanel(in, file);
}

// Takes each gauge in file order through load, name check, settings, install, first update and
// selection. The first fault ends construction with a HostError.
Panel::Panel(PanelLayout layout, const std::string& modules) : layout_(std::move(layout)) {
    const std::string folder = modules.empty() ? layout_.modules : modules;
    // Module file -> line, by the file's identity: two names of one file (a
    // hard or symbolic link) load one library.
    std::map<std::pair<dev_t, ino_t>, int> loaded;
    for (const PanelGauge& g : layout_.gauges) {
        const std::string at = layout_.file + ": line " + std::to_string(g.moduleLine) + ": ";
        std::string path;
        try {
            path = moduleFile(folder, g.module);
        } catch (const std::invalid_argument& e) {
            throw HostError(at + e.what());
        }
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            throw HostError(at + "module " + quote(g.module) + " not found: " + path + ": " + systemReason(errno));
        if (!S_ISREG(st.st_mode))
            throw HostError(at + "module " + quote(g.module) + ": " + path + " is not a regular file");
        // A module's records are its library's static data: one library
        // can be one gauge on a panel.
        const auto [it, fresh] = loaded.emplace(std::pair{st.st_dev, st.st_ino}, g.moduleLine);
        if (!fresh)
            throw HostError(at + "module " + quote(g.module) + " is already on this panel (line " +
                            std::to_string(it->second) + ")");
        Loaded entry;
        try {
            entry.host = std::make_unique<Host>(path);
        } catch (const HostError& e) {
            throw HostError(at + e.what());
        }
        Host& host = *entry.host;
        // Checked before any setting or install, so a wrong module is turned down before its gauge
        // is started.
        if (g.name != host.gauge().name)
            throw HostError(layout_.file + ": line " + std::to_string(g.nameLine) + ": module " + quote(g.module) +
                            " holds gauge " + quote(host.gauge().name) + ", not " + quote(g.name));
        try {
            // Settings go in ahead of install so that they are already in place when the gauge
            // first runs.
            for (const Setting& s : g.settings) host.variables().setRaw(s.token, s.value);
            host.install();
            host.initialize();
            host.update();
            host.select(g.selection);
            entry.renderer = std::make_unique<Renderer>(host);
        } catch (const HostError& e) {
            throw HostError(layout_.file + ": line " + std::to_string(g.line) + ": " + e.what());
        }
        // With width = 178 and a renderer 356 wide, zoom is 0.5. The cast avoids integer division,
        // which would give 0.
        entry.zoom = g.width ? double(*g.width) / entry.renderer->width() : 1.0;
        gauges_.push_back(std::move(entry));
    }
}

// Each renderer is released before its host is killed. A HostError is swallowed because an
// exception leaving a destructor ends the program, and the remaining gauges must still be killed.
Panel::~Panel() {
    for (Loaded& g : gauges_) {
        g.renderer.reset();
        try {
            g.host->kill();
        } catch (const HostError&) {
        }
    }
}

// Draws the gauges in their current state without updating them. Later gauges cover earlier ones
// where they overlap.
Surface Panel::render(double scale) const {
    checkScale(scale);
    return drawImage(scaledSide(layout_.width, scale), scaledSide(layout_.height, scale), [&](cairo_t* cr) {
        const std::uint32_t c = layout_.colour;
        // Splits 0xRRGGBB into cairo's 0 to 1 range: 0x303438 gives 48, 52 and 56 over 255.
        cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
        cairo_paint(cr);
        cairo_scale(cr, scale, scale);
        for (size_t i = 0; i < gauges_.size(); ++i) {
            const PanelGauge& g = layout_.gauges[i];
            // Save and restore bring back panel coordinates, so one gauge's offset and zoom don't
            // carry into the next.
            cairo_save(cr);
            // Translating before zooming keeps the position in panel pixels. At scale 2, position
            // 20 and zoom 0.5, gauge x 100 lands at 2 * (20 + 50) = 140.
            cairo_translate(cr, g.x, g.y);
            cairo_scale(cr, gauges_[i].zoom, gauges_[i].zoom);
            gauges_[i].renderer->draw(cr);
            cairo_restore(cr);
        }
    });
}

}  // namespace panelhost
