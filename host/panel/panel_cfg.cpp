// The simulator's own panel file, panel.cfg: read into a panel layout, and
// written from one. docs/rendering.md, "The simulator's panel.cfg", gives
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

#include "host/core/files.h"
#include "host/core/text.h"
#include "host/panel/panel.h"

namespace panelhost {

namespace fs = std::filesystem;

namespace {

// Reads the simulator's panel.cfg into a PanelLayout and writes one back from a layout.
// parsePanelCfg goes line by line, collecting titles and window sections separately, then joins
// them in title order and turns each position number into coordinates once the panel's size is
// known. Faults found while reading are thrown as invalid_argument without a place, and one catch
// adds the file and line; later faults are thrown as HostError with their line. writePanelCfg does
// the reverse from the same table of nine places, so the two must change together. It is built
// except on Windows, writes bitmaps as it goes and leaves panel.cfg itself for last.
constexpr long long kMaxSide = 8192;

// Carries the reason alone. parsePanelCfg catches it and puts the file and current line number in
// front, so a message passed here should mention neither.
[[noreturn]] void bad(const std::string& why) { throw std::invalid_argument(why); }

// Dropping '\r' as well as blanks lets files with CRLF line ends parse like any other, since
// getline leaves the '\r' on the line. Text of nothing but blanks gives an empty string.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char holds for bytes above 127 on many platforms.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Reads a whole decimal number between lo and hi, both included. Clearing errno first lets an
// overflow in strtoll be told from an older error, and the check on *end refuses trailing text:
// "12.5" and "10x" are both bad numbers. Callers narrow the result to int, which holds because the
// bounds they pass are small.
long long number(const std::string& text, long long lo, long long hi, const std::string& what) {
    const std::string t = trim(text);
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (t.empty() || errno || *end) bad("bad number " + quote(t) + " for " + what);
    if (v < lo || v > hi)
        bad(what + " " + std::to_string(v) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) +
            ")");
    return v;
}

// Splits at commas and trims each part. getline yields nothing after a final comma, so the last
// empty part is added by hand: "5," gives "5" and "", which then fails as a bad number instead of
// passing for one value. An empty text gives no parts.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(trim(part));
    if (!text.empty() && text.back() == ',') parts.push_back("");
    return parts;
}

// One [WindowNN] section as read, before it is known whether it is the panel itself or a window on
// it. The line numbers are kept because several checks can run only after the whole file is read,
// and their messages must still point at the right line.
struct CfgWindow {
    int line = 0;  // of its [WindowNN] header
    std::string title;
    std::string file;
    int fileLine = 0;
    int width = 0, height = 0;  // size_mm; 0: not given
    int position = 0;
    bool visible = true;
    std::string ident;
    // Stays 0 when there is no ident line, which tells a missing ident from an empty one; the two
    // get different messages.
    int identLine = 0;
    std::vector<PanelGauge> gauges;
};

// The folder modules/ beside the running program.
std::string besideProgram() {
#if defined(_WIN32)
    return "modules";
#endif
    // The error_code form keeps a failed read of the link from throwing; the result is then the
    // relative "modules", taken from the working directory. A program at /opt/x/panelhost gives
    // /opt/x/modules.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("modules") : (exe.parent_path() / "modules").string();
}

}  // namespace

bool looksLikePanelCfg(const std::string& file, const std::string& text) {
    if (lower(fs::path(file).extension().string()) == ".cfg") return true;
    // Without the extension, the section header must start and end within the first 65536 bytes,
    // which bounds the work on a large file of another kind.
    return lower(text.substr(0, std::min<size_t>(text.size(), 1u << 16))).find("[window titles]") != std::string::npos;
}

// Throws HostError on the first fault and returns a complete layout otherwise. Titles and sections
// may come in either order, because they are matched only after the last line. A section that no
// title names is still checked line by line but does not reach the layout.
PanelLayout parsePanelCfg(std::istream& in, const std::string& file) {
    const fs::path folder = fs::path(file).parent_path();
    std::vector<std::pair<std::string, std::string>> titles;  // NN, title, in order
    std::map<std::string, CfgWindow> windows;                 // by NN
    enum class Section { None, Titles, Window, Other } section = Section::None;
    // Points into the windows map. A std::map does not move its elements on insertion, so the
    // pointer stays good as further sections are added. It is set together with Section::Window
    // and cleared at each header.
    CfgWindow* window = nullptr;
    int titlesLine = 0, lineNumber = 0;
    std::string line;
    try {
        while (std::getline(in, line)) {
            ++lineNumber;
            // A UTF-8 byte order mark would otherwise stand before the '[' of the first header and
            // make that line look like a key.
            if (lineNumber == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
            std::string text = line;
            // The rest of the line goes wherever "//" stands, within a value too: "file=a.bmp //
            // day" leaves "file=a.bmp". A ';' starts a comment only at the beginning of a line.
            const auto comment = text.find("//");
            if (comment != std::string::npos) text.erase(comment);
            text = trim(text);
            if (text.empty() || text[0] == ';') continue;
            if (text[0] == '[') {
                if (text.back() != ']') bad("bad section header " + quote(text));
                const std::string name = lower(trim(text.substr(1, text.size() - 2)));
                window = nullptr;
                if (name == "window titles") {
                    section = Section::Titles;
                    titlesLine = lineNumber;
                } else if (name.rfind("window", 0) == 0 && name.size() > 6 &&
                           name.find_first_not_of("0123456789", 6) == std::string::npos) {
                    const std::string nn = name.substr(6);
                    // Going through atoi drops leading zeros, so [Window01] and [Window1] are one
                    // key, "1", and the second is refused. Titles are reduced in the same way
                    // below, so Window1= finds [Window01].
                    auto [it, fresh] = windows.emplace(std::to_string(std::atoi(nn.c_str())), CfgWindow{});
                    if (!fresh)
                        bad("a second " + quote(text) + " (the first is on line " + std::to_string(it->second.line) +
                            ")");
                    it->second.line = lineNumber;
                    window = &it->second;
                    section = Section::Window;
                } else {
                    section = Section::Other;  // [Views], [Default View], [Color] ...: not the panel's layout
                }
                continue;
            }
            const auto eq = text.find('=');
            // This comes before the test for other sections, so even a line in [Views] must hold
            // an '='.
            if (eq == std::string::npos) bad("missing '=' in " + quote(text));
            const std::string key = lower(trim(text.substr(0, eq))), value = trim(text.substr(eq + 1));
            if (section == Section::None) bad("key " + quote(key) + " outside a section");
            if (section == Section::Other) continue;
            if (section == Section::Titles) {
                if (key.rfind("window", 0) != 0 || key.size() == 6 ||
                    key.find_first_not_of("0123456789", 6) != std::string::npos)
                    bad("[Window Titles] holds WindowNN=title lines, not " + quote(key));
                // Kept in a vector and not a map because the order counts: the first title names
                // the panel itself.
                titles.emplace_back(std::to_string(std::atoi(key.c_str() + 6)), value);
                continue;
            }
            CfgWindow& w = *window;
            if (key == "file") {
                if (value.empty()) bad("file= names no bitmap");
                w.file = value;
                w.fileLine = lineNumber;
            } else if (key == "size_mm") {
                const auto parts = split(value);
                if (parts.size() != 2) bad("size_mm needs two numbers separated by a comma, not " + quote(value));
                // The range is checked before narrowing to int, and 0 is refused, so a width of 0
                // can go on meaning that no size_mm was given.
                w.width = int(number(parts[0], 1, kMaxSide, "size_mm"));
                w.height = int(number(parts[1], 1, kMaxSide, "size_mm"));
            } else if (key == "position") {
                w.position = int(number(value, 0, 8, "position"));
            } else if (key == "visible") {
                w.visible = number(value, 0, 1, "visible") == 1;
            } else if (key == "ident") {
                w.ident = value;
                w.identLine = lineNumber;
            } else if (key.rfind("gauge", 0) == 0 && key.size() > 5 &&
                       key.find_first_not_of("0123456789", 5) == std::string::npos) {
                const auto bang = value.find('!');
                if (bang == std::string::npos) bad(key + " is file!name, x, y[, width], not " + quote(value));
                // For "gauge00=fuel!FF, 10, 20, 150" the part after '!' splits into "FF", "10",
                // "20" and "150": name, x, y and width. Three parts leave the width unset, and a
                // fifth is a height.
                const auto parts = split(value.substr(bang + 1));
                if (parts.size() < 3 || parts.size() > 5)
                    bad(key + " is file!name, x, y[, width], not " + quote(value));
                PanelGauge g;
                // A gauge is a single line here, so its module, name and position all share that
                // line number for later messages.
                g.line = g.moduleLine = g.nameLine = g.positionLine = lineNumber;
                g.module = trim(value.substr(0, bang));
                // The extension is compared in lower case, so "Fuel.GAU" and "fuel.gau" both lose
                // it; another dotted name such as "vemo.ias" stays whole.
                if (lower(fs::path(g.module).extension().string()) == ".gau")
                    g.module = fs::path(g.module).stem().string();
                moduleFile(".", g.module);  // refuses what is not a plain file name
                g.name = parts[0];
                if (g.name.empty()) bad(key + " names no gauge after '!'");
                g.x = int(number(parts[1], -kMaxSide, kMaxSide, "x"));
                g.y = int(number(parts[2], -kMaxSide, kMaxSide, "y"));
                if (parts.size() > 3) g.width = int(number(parts[3], 1, kMaxSide, "width"));
                // A height is taken as given by the width: our gauges keep their aspect.
                if (parts.size() > 4) number(parts[4], 1, kMaxSide, "height");
                g.optional = true;
                w.gauges.push_back(std::move(g));
            }
            // Other keys (window_size, window_pos, zorder, nomenu ...) place
            // the window on the simulator's screen and do not change the panel.
        }
        // A read error belongs to no line, so this is thrown as a HostError with just the file
        // name.
        if (in.bad()) throw HostError(file + ": cannot read the file");
        if (!titlesLine) throw HostError(file + ": no [Window Titles] section");
        // The reader now stands at the last line; going back to the section's header makes the
        // catch below report the place that is at fault.
        lineNumber = titlesLine;
        if (titles.empty()) bad("[Window Titles] names no window");
    } catch (const std::invalid_argument& e) {
        throw HostError(file + ": line " + std::to_string(lineNumber) + ": " + e.what());
    }

    PanelLayout layout;
    layout.file = file;
    layout.modules = besideProgram();
    const auto at = [&](int n) { return file + ": line " + std::to_string(n) + ": "; };
    // Bitmap names are relative to the folder of panel.cfg, not the working directory:
    // "../art/a.bmp" beside /p/q/panel.cfg gives /p/art/a.bmp. An absolute name replaces the
    // folder.
    const auto resolve = [&](const std::string& name) { return (folder / name).lexically_normal().string(); };
    std::map<std::uint32_t, int> ids;  // window id -> line
    for (size_t k = 0; k < titles.size(); ++k) {
        const auto found = windows.find(titles[k].first);
        if (found == windows.end())
            throw HostError(at(titlesLine) + "[Window Titles] names Window" + titles[k].first +
                            ", which has no section");
        CfgWindow& w = found->second;
        // A bitmap without size_mm gets past this check but is refused further down, where the
        // message can say that the size itself is needed.
        if (!w.width && w.file.empty())
            throw HostError(at(w.line) + "the window has neither size_mm nor a bitmap to take its size from");
        if (k == 0) {
            // The first window is the panel itself.
            layout.width = w.width;
            layout.height = w.height;
            if (!w.file.empty()) {
                layout.background = resolve(w.file);
                layout.backgroundLine = w.fileLine;
            }
            // These gauges keep the window number they were created with, while those of other
            // windows get the window's id below. The panel's own ident is not checked, so it may
            // be a word such as MAIN_PANEL.
            for (PanelGauge& g : w.gauges) layout.gauges.push_back(std::move(g));
            continue;
        }
        PanelWindow pw;
        pw.line = w.line;
        if (!w.identLine) throw HostError(at(w.line) + "the window has no ident, so no gauge could show or hide it");
        // strtoull reports overflow only through errno, which has to be cleared first. The
        // unsigned 64-bit result is compared with 0xFFFFFFFF before the cast, so 4294967296 is
        // refused and does not wrap to 0. Zero is refused too: writePanelCfg uses window 0 for the
        // panel itself.
        errno = 0;
        char* end = nullptr;
        const unsigned long long id = std::strtoull(w.ident.c_str(), &end, 10);
        if (w.ident.empty() || *end || errno || id == 0 || id > 0xFFFFFFFFull)
            throw HostError(at(w.identLine) + "ident " + quote(w.ident) +
                            " is not a window number from 1 to 4294967295; our gauges toggle windows by number");
        pw.id = static_cast<std::uint32_t>(id);
        if (const auto [it, fresh] = ids.emplace(pw.id, w.identLine); !fresh)
            throw HostError(at(w.identLine) + "window " + w.ident + " is declared already (line " +
                            std::to_string(it->second) + ")");
        pw.width = w.width;
        pw.height = w.height;
        pw.visible = w.visible;
        if (!w.file.empty()) {
            pw.background = resolve(w.file);
            pw.backgroundLine = w.fileLine;
        }
        pw.x = w.position;  // placed below, once the panel's size is known
        layout.windows.push_back(pw);
        for (PanelGauge& g : w.gauges) {
            g.window = pw.id;
            g.windowLine = w.line;
            layout.gauges.push_back(std::move(g));
        }
    }
    // size_mm sets width and height together, so testing the width covers both. The places below
    // are worked out from the panel's size and would be meaningless without it.
    if (!layout.width)
        throw HostError(
            at(windows.at(titles[0].first).line) +
            "the panel's window needs size_mm: its bitmap's size is read when it is drawn, too late to lay it out");
    for (PanelWindow& w : layout.windows) {
        if (!w.width) throw HostError(at(w.line) + "the window needs size_mm");
        // Until now x has carried the position number, so it must be copied out before the
        // coordinates overwrite it.
        const int position = w.x;
        // Position counts row by row from the top left: the remainder by 3 picks the column and
        // the quotient the row. On a 1000 x 560 panel a 290 x 220 window has columns 0, 355, 710
        // and rows 0, 170, 340, so position 5 puts it at 710, 170.
        const int columns[] = {0, (layout.width - w.width) / 2, layout.width - w.width};
        const int rows[] = {0, (layout.height - w.height) / 2, layout.height - w.height};
        w.x = columns[position % 3];
        w.y = rows[position / 3];
    }
    return layout;
}

#if !defined(_WIN32)
namespace {

// An 8-bit BMP of one colour: the smallest a simulator of the time reads.
std::string solidBmp(int width, int height, std::uint32_t rgb) {
    // BMP rows are padded to a multiple of 4 bytes, so a width of 10 takes 12 bytes a row.
    const std::uint32_t stride = (std::uint32_t(width) + 3) & ~3u, pixels = stride * std::uint32_t(height);
    // The pixels start after the 14-byte file header, the 40-byte info header and one 4-byte
    // palette entry, at 58. A 10 x 3 picture has 36 bytes of pixels and a size of 94.
    const std::uint32_t offset = 14 + 40 + 4 * 1, size = offset + pixels;
    std::string b;
    // BMP fields are little-endian; writing them byte by byte gives the same file whatever the
    // machine's own byte order.
    const auto u16 = [&](std::uint32_t v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    b += "BM";
    u32(size), u32(0), u32(offset);
    u32(40), u32(std::uint32_t(width)), u32(std::uint32_t(height)), u16(1), u16(8), u32(0), u32(pixels);
    // The last two values say that the palette has one colour. Left at 0 they would mean the full
    // 256 entries of an 8-bit picture, and the pixel offset would no longer agree.
    u32(2835), u32(2835), u32(1), u32(1);
    // Palette entries are stored blue, green, red and a zero byte, so 0x336699 is written as 99 66
    // 33 00. The zero bytes appended after it make each pixel point at this entry.
    b += char(rgb & 0xFF), b += char((rgb >> 8) & 0xFF), b += char((rgb >> 16) & 0xFF), b += char(0);
    b.append(pixels, '\0');
    return b;
}

// write may take fewer bytes than asked, so the loop goes on from what is done: if 60 of 100 bytes
// are taken, the next call offers the other 40. EINTR means nothing was written and the call is
// repeated; another error returns false to writeFileReplacing.
void writeText(const std::string& path, const std::string& text) {
    writeFileReplacing(path, [&](int fd) {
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

}  // namespace

// Returns the paths of the files that make up the panel, panel.cfg first. The whole text is built
// before panel.cfg is touched, so a window that cannot be placed or a bitmap that cannot be read
// leaves an existing panel.cfg as it was.
std::vector<std::string> writePanelCfg(const PanelLayout& layout, const std::string& path) {
    const fs::path out(path), folder = out.parent_path();
    const std::string stem = fs::path(layout.file).stem().string();
    std::vector<std::string> written;
    std::vector<std::pair<std::string, std::string>> copies;  // bitmap source -> its name beside panel.cfg
    // Gives the name for a file= line and sees to the bitmap behind it. A layout with a background
    // only queues the copy, under its bare file name; without one, a bitmap of the plain colour is
    // written at once under the name in own.
    const auto bitmap = [&](const std::string& background, const std::string& own, int width, int height,
                            std::uint32_t colour) {
        if (!background.empty()) {
            const std::string name = fs::path(background).filename().string();
            copies.emplace_back(background, name);
            return name;
        }
        const std::string file = (folder / own).string();
        writeText(file, solidBmp(width, height, colour));
        written.push_back(file);
        return own;
    };
    const auto gaugeLines = [&](std::uint32_t window) {
        std::string text;
        int n = 0;
        for (const PanelGauge& g : layout.gauges) {
            // Window 0 selects the gauges that lie on the panel itself. Numbering starts again at
            // gauge00 in each window's section.
            if (g.window != window) continue;
            char nn[16];
            std::snprintf(nn, sizeof nn, "%02d", n++ % 100);
            text += "gauge" + std::string(nn) + "=" + g.module + "!" + g.name + ", " + std::to_string(g.x) + ", " +
                    std::to_string(g.y) + (g.width ? ", " + std::to_string(*g.width) : "") + "\r\n";
        }
        return text;
    };
    std::string titles = "[Window Titles]\r\nWindow00=Main Panel\r\n", sections;
    // The panel goes first in titles and sections, because parsePanelCfg takes the first title for
    // the panel itself.
    sections += "\r\n[Window00]\r\nfile=" +
                bitmap(layout.background, stem + ".bmp", layout.width, layout.height, layout.colour) +
                "\r\nsize_mm=" + std::to_string(layout.width) + "," + std::to_string(layout.height) +
                "\r\nposition=7\r\nvisible=1\r\nident=MAIN_PANEL\r\n\r\n" + gaugeLines(0);
    int k = 1;
    for (const PanelWindow& w : layout.windows) {
        int position = -1;
        for (int p = 0; p < 9 && position < 0; ++p) {
            // The same table, with the same integer halves, as in parsePanelCfg; a different
            // rounding would keep a centred window from being found again. The lowest match wins,
            // so a window as large as the panel, which fits all nine places, gets position 0.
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
        titles += "Window" + std::string(nn) + "=Window " + std::to_string(w.id) + "\r\n";
        sections += "\r\n[Window" + std::string(nn) + "]\r\nfile=" +
                    bitmap(w.background, stem + "_" + std::to_string(w.id) + ".bmp", w.width, w.height,
                           w.colour.value_or(layout.colour)) +
                    "\r\nsize_mm=" + std::to_string(w.width) + "," + std::to_string(w.height) +
                    "\r\nposition=" + std::to_string(position) + "\r\nvisible=" + (w.visible ? "1" : "0") +
                    "\r\nident=" + std::to_string(w.id) + "\r\n\r\n" + gaugeLines(w.id);
    }
    for (const auto& [from, name] : copies) {
        const std::vector<unsigned char> bytes = readRegularFile(from, 256u << 20);
        const std::string file = (folder / name).string();
        // When the panel is written into the folder its pictures already lie in, source and target
        // are one file, which is left alone but still listed.
        if (fs::path(file).lexically_normal() != fs::path(from).lexically_normal())
            writeText(file, std::string(bytes.begin(), bytes.end()));
        written.push_back(file);
    }
    writeText(path, "// " + stem + ": written by panelhost panelcfg from " + fs::path(layout.file).filename().string() +
                        "\r\n// The gauges' positions and widths are in the units of each window's size_mm.\r\n\r\n" +
                        titles + sections);
    // Written last but listed first, so a caller finds panel.cfg at the front.
    written.insert(written.begin(), path);
    return written;
}
#endif

}  // namespace panelhost
