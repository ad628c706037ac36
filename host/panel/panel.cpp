/*
 * Loads gauge modules onto one panel and drives them: the constructor turns layout lines into
 * gauges, update() runs the shown ones, and apply() routes clicks and other inputs. gauges_ and
 * layout_.gauges run in parallel, so one index serves both. What a gauge does leaves through
 * collect(), which passes events to the aircraft, flips windows and appends to the gauge's pending
 * record; update() then turns that record into the last one. A click taken before an update
 * therefore shares the record of that update.
 */
#include "host/panel/panel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "base/files.h"
#include "host/catalogue/gauge_info.h"
#include "host/core/limits.h"
#include "host/core/parse.h"
#include "host/core/text.h"
#include "host/panel/help_texts.h"

namespace panelhost {

namespace fs = std::filesystem;

namespace {

constexpr long long kMaxPanelSide = kMaxPictureSide;

// Panel pixels per gauge pixel across and down: the line's width (a
// panel.cfg's default width, the header's, where it gives none; else the
// background's own), and its height where a panel.cfg line gives one.
std::pair<double, double> zoomFor(const PanelGauge& g, const LoadedGauge& host) {
    // A background 200 pixels wide on a line with width 178 gives 178 / 200 = 0.89 across, and
    // 0.89 down as well unless the line has its own height. A background side of 0 is never
    // divided by; the factor falls back instead.
    const int background = host.background().width, rows = host.background().height;
    std::optional<int> width = g.width;
    // The range is tested before the cast to int; a default width outside it is ignored, and the
    // background's own width then gives zoom 1.
    if (!width && g.headerWidth && host.gauge().defaultWidth > 0 && host.gauge().defaultWidth <= kMaxPanelSide)
        width = int(host.gauge().defaultWidth);
    const double zx = width && background > 0 ? double(*width) / background : 1.0;
    const double zy = g.height && rows > 0 ? double(*g.height) / rows : zx;
    return {zx, zy};
}

}  // namespace

// Gauges left out of the panel do not appear here, because gauges_ holds only those that loaded.
std::vector<std::pair<std::string, std::string>> Panel::inputFiles() const {
    std::vector<std::pair<std::string, std::string>> files = {{layout_.background, "a background picture"}};
    for (const PanelWindow& w : layout_.windows) files.push_back({w.background, "a background picture"});
    for (const auto& g : gauges_) files.push_back({g.host->module().path(), "a module file"});
    return files;
}

// Each layout line passes the same steps in order: find the file, refuse a second use of it, load
// it, check the gauge's name, then set, install and initialise. A fault throws HostError with the
// line it belongs to; for a line marked optional, a repeated module, a failed load or a wrong name
// leaves out that gauge alone.
Panel::Panel(PanelLayout layout, Aircraft& aircraft, const std::string& modules,
             std::function<void(const std::string&)> log, bool skipMissing)
    : layout_(std::move(layout)), aircraft_(aircraft), log_(std::move(log)) {
    // Filled before any gauge loads, since a gauge may toggle a window while it is installed or
    // initialised, and toggleWindow() indexes shown_ by layout window.
    for (const PanelWindow& w : layout_.windows) shown_.push_back(w.visible);
    const std::string folder = modules.empty() ? moduleFolderFor(layout_.modules) : modules;
    notes_ = layout_.notes;
    skipped_ = layout_.skipped;
    // The notes are said once the panel is read (or has failed), in line
    // order, as check prints them.
    struct SayNotes {
        // The work sits in a destructor so that the notes are also said when a HostError leaves
        // the constructor early. The Panel's members outlive this local object, so notes_ and log_
        // can still be read then.
        Panel& panel;
        ~SayNotes() {
            if (!panel.log_) return;
            std::vector<PanelNote> sorted = panel.notes_;
            // A stable sort keeps notes of one line in the order they were found.
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const PanelNote& a, const PanelNote& b) { return a.line < b.line; });
            for (const PanelNote& n : sorted) panel.log_(noteLine(panel.layout_.file, n));
        }
    } sayNotes{*this};
    // A gauge line of a panel.cfg that is not drawn: noted, and its place
    // marked in the picture. size: the box the gauge would have had.
    const auto leaveOut = [&](const PanelGauge& g, PanelNote::Level level, const std::string& why,
                              std::optional<std::pair<double, double>> size = std::nullopt) {
        const std::string label = g.module + (g.name.empty() ? "" : "!" + g.name);
        // Without a known size the mark takes the line's own: width 120 and no height gives 120 by
        // 120, and neither gives a square of kSkippedMarkSide.
        const int w = g.width.value_or(kSkippedMarkSide), h = g.height.value_or(w);
        skipped_.push_back({g.window, g.x, g.y, size ? int(std::lround(size->first)) : w,
                            size ? int(std::lround(size->second)) : h, label, g.line});
        notes_.push_back({level, g.line, why});
    };
    ModuleChoice chosen = chooseModules(layout_, folder, skipMissing);
    // Said with the others, in line order, once the panel is read.
    notes_.insert(notes_.end(), chosen.notes.begin(), chosen.notes.end());
    skipped_.insert(skipped_.end(), chosen.skipped.begin(), chosen.skipped.end());
    // Kept after loading so that take() can tell a click on a gauge left out here from a click on
    // an unknown name.
    missing_ = std::move(chosen.missing);
    if (!missing_.empty() && log_) {
        std::string names;
        for (const std::string& m : missing_) names += (names.empty() ? "" : ", ") + m;
        log_(layout_.file + ": " + std::to_string(missing_.size()) +
             " gauges left out, their modules are not built: " + names);
    }
    // Module file and line, to find a second name of one file (a hard or
    // symbolic link), which would load the same library.
    std::vector<std::pair<std::string, size_t>> loaded;  // path, index in gauges_
    std::vector<PanelGauge> placed;
    for (PanelGauge& g : layout_.gauges) {
        // Faults in finding or loading the module point at its module line; a wrong name points at
        // the name line, and a failure to install at the gauge's own line.
        const std::string at = layout_.file + ": line " + std::to_string(g.moduleLine) + ": ";
        std::string path;
        try {
            path = moduleFile(folder, g.module);
        } catch (const std::invalid_argument& e) {
            throw HostError(at + e.what());
        }
        // With an error code, a path that cannot be examined counts as not found here, and as a
        // different file in the comparison below, instead of throwing a filesystem_error.
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            throw HostError(at + "module " + quote(g.module) + " not found: no file " + path);
        // A module's records are its library's static data: one library
        // can be one gauge on a panel.
        const auto twice = std::find_if(loaded.begin(), loaded.end(),
                                        [&](const auto& other) { return fs::equivalent(path, other.first, ec); });
        if (twice != loaded.end()) {
            const size_t k = twice->second;
            if (!g.optional)
                throw HostError(at + "module " + quote(g.module) + " is already on this panel (line " +
                                std::to_string(placed[k].moduleLine) + ")");
            // Both lines mean the same file, so the gauge already loaded supplies the background
            // size, while the zoom comes from this line's own width and height.
            const Bitmap& bg = gauges_[k].host->background();
            const auto [zx, zy] = zoomFor(g, *gauges_[k].host);
            leaveOut(g, PanelNote::Level::Warning,
                     "module " + quote(g.module) + " is already on this panel (line " +
                         std::to_string(placed[k].moduleLine) +
                         "); one module file is one gauge, so this one is left out",
                     std::pair{bg.width * zx, bg.height * zy});
            continue;
        }
        Loaded entry;
        try {
            entry.host = std::make_unique<LoadedGauge>(path);
        } catch (const HostError& e) {
            if (!g.optional) throw HostError(at + e.what());
            leaveOut(g, PanelNote::Level::Error, std::string(e.what()) + "; left out");
            continue;
        }
        LoadedGauge& host = *entry.host;
        // The gauge must be bound to the aircraft's variables before it is installed, as the
        // settings below are stored there and not in the gauge.
        host.useVariables(aircraft_.variables());
        // A panel.cfg line without a gauge name takes the file's own gauge.
        if (g.optional && g.name.empty()) g.name = host.gauge().name;
        // Names compare as text: a UTF-8 panel file names a module's
        // Windows Western name in its own encoding.
        if (g.name != host.gauge().name && utf8OrWestern(g.name) != westernToUtf8(host.gauge().name)) {
            const std::string why =
                "module " + quote(g.module) + " holds gauge " + quote(host.gauge().name) + ", not " + quote(g.name);
            if (!g.optional) throw HostError(layout_.file + ": line " + std::to_string(g.nameLine) + ": " + why);
            leaveOut(g, PanelNote::Level::Error, why + "; left out");
            continue;
        }
        try {
            // Settings go in first so that install and initialise already run with them. The store
            // is shared: when two gauges set one token, the later line's value is what remains.
            for (const Setting& s : g.settings) aircraft_.variables().setRaw(s.token, s.value);
            host.install();
            host.initialize();
            host.select(g.selection);
        } catch (const HostError& e) {
            throw HostError(layout_.file + ": line " + std::to_string(g.line) + ": " + e.what());
        }
        std::tie(entry.zoom, entry.zoomY) = zoomFor(g, host);
        // The index is taken before the push, so it is the place this gauge is about to get in
        // gauges_. Lines left out never reach this point, which keeps gauges_, placed and loaded
        // in step.
        loaded.emplace_back(path, gauges_.size());
        gauges_.push_back(std::move(entry));
        placed.push_back(std::move(g));
        // What install and initialise did is not an update's.
        gauges_.back().host->takeCalls();
        // Events sent and windows toggled during initialisation still take effect; only their
        // record is thrown away on the next line, so the first update does not report them.
        collect(gauges_.size() - 1);
        gauges_.back().pending = {};
    }
    // From here on layout_.gauges[i] describes gauges_[i]. Until now it still held the lines left
    // out and entries already moved from, so methods that index both lists must not be called
    // during the loop.
    layout_.gauges = std::move(placed);
    // Topmost first: the reverse of the drawing order.
    for (size_t i = 0; i < gauges_.size(); ++i)
        if (layout_.gauges[i].window == 0) topmost_.push_back(i);
    // With gauges 0 and 1 on the panel itself and gauge 2 in a window, the list is 0, 1, 2 before
    // the reversal and 2, 1, 0 after it. Later windows lie above earlier ones, whatever the file
    // order of their gauges.
    for (const PanelWindow& w : layout_.windows)
        for (size_t i = 0; i < gauges_.size(); ++i)
            if (layout_.gauges[i].window == w.id) topmost_.push_back(i);
    std::reverse(topmost_.begin(), topmost_.end());
}

Panel::~Panel() {
    for (Loaded& g : gauges_) {
        // Caught for each gauge, so one failing kill neither escapes the destructor nor keeps the
        // remaining gauges from being killed.
        try {
            g.host->kill();
        } catch (const HostError&) {
        }
    }
}

int Panel::find(const std::string& module) const {
    for (size_t i = 0; i < layout_.gauges.size(); ++i)
        if (layout_.gauges[i].module == module) return static_cast<int>(i);
    return -1;
}

bool Panel::windowVisible(std::uint32_t id) const {
    if (id == 0) return true;
    for (size_t i = 0; i < layout_.windows.size(); ++i)
        if (layout_.windows[i].id == id) return shown_[i];
    return false;
}

void Panel::toggleWindow(std::uint32_t id) {
    // Only a window whose toggles flag is set flips. An id that matches none is remembered, so a
    // gauge that repeats the toggle at every update logs it once.
    for (size_t i = 0; i < layout_.windows.size(); ++i)
        if (layout_.windows[i].id == id && layout_.windows[i].toggles) {
            shown_[i] = !shown_[i];
            return;
        }
    if (std::find(unknownWindows_.begin(), unknownWindows_.end(), id) != unknownWindows_.end()) return;
    unknownWindows_.push_back(id);
    if (log_)
        log_(layout_.file + ": a gauge toggles window " + std::to_string(id) + ", which this panel does not have");
}

PanelBox Panel::windowBox(std::uint32_t id) const {
    for (const PanelWindow& w : layout_.windows)
        if (w.id == id) return {double(w.x), double(w.y), double(w.width), double(w.height)};
    // Window 0 and ids the layout does not declare both get the whole panel.
    return {0, 0, double(layout_.width), double(layout_.height)};
}

// Gauge positions are relative to their window. A window at x 100 with a gauge at x 20 puts the
// box at x 120; a 200 pixel background at zoom 0.89 makes it 178 wide.
PanelBox Panel::gaugeBox(size_t i) const {
    const PanelGauge& g = layout_.gauges[i];
    const PanelBox w = windowBox(g.window);
    const Bitmap& bg = gauges_[i].host->background();
    return {w.x + g.x, w.y + g.y, bg.width * gauges_[i].zoom, bg.height * gauges_[i].zoomY};
}

PanelBox Panel::skippedBox(const SkippedGauge& s) const {
    const PanelBox w = windowBox(s.window);
    return {w.x + s.x, w.y + s.y, double(s.width), double(s.height)};
}

std::optional<PanelBox> Panel::viewBox(const PanelView& view) const {
    switch (view.kind) {
        case PanelView::Kind::Box:
            return PanelBox{double(view.x), double(view.y), double(view.width), double(view.height)};
        case PanelView::Kind::Window:
            return windowBox(view.window);
        // Grows one box around each gauge named by module or gauge name, whether or not its window
        // is shown. Boxes 10, 10, 50, 50 and 40, 0, 100, 20 (x, y, width, height) join to 10, 0,
        // 130, 60. The result stays empty when no name matches.
        case PanelView::Kind::Gauges: {
            std::optional<PanelBox> box;
            for (size_t i = 0; i < gauges_.size(); ++i) {
                const PanelGauge& g = layout_.gauges[i];
                if (std::find_if(view.gauges.begin(), view.gauges.end(), [&](const std::string& n) {
                        return n == g.module || n == g.name;
                    }) == view.gauges.end())
                    continue;
                const PanelBox b = gaugeBox(i);
                if (!box) {
                    box = b;
                    continue;
                }
                const double x0 = std::min(box->x, b.x), y0 = std::min(box->y, b.y);
                const double x1 = std::max(box->x + box->width, b.x + b.width);
                const double y1 = std::max(box->y + box->height, b.y + b.height);
                box = PanelBox{x0, y0, x1 - x0, y1 - y0};
            }
            return box;
        }
        case PanelView::Kind::None:
            break;
    }
    return std::nullopt;
}

// Moves what the host recorded into the gauge's step record; events go to
// the aircraft and window toggles take effect.
void Panel::collect(size_t i) {
    Loaded& g = gauges_[i];
    // Appends rather than assigns, because pending may already hold what a click made since the
    // last update.
    for (ServiceCall& c : g.host->takeCalls()) g.pending.calls.push_back(std::move(c));
    for (const SentEvent& e : g.host->takeEvents()) {
        g.pending.events.push_back(e);
        aircraft_.send(e.id, e.value);
    }
    for (u32 w : g.host->takeWindows()) {
        g.pending.windows.push_back(w);
        // Takes effect at once, so within one update() a gauge can hide or show the window of a
        // gauge that comes after it.
        toggleWindow(w);
    }
    for (std::string& v : g.host->takeViolations()) g.pending.violations.push_back(std::move(v));
}

void Panel::update() {
    // A hidden gauge's record stays that of its last update.
    for (size_t i = 0; i < gauges_.size(); ++i) {
        // Cleared before the visibility test, so that madeBy() can tell a gauge that was passed
        // over and read its pending record instead.
        gauges_[i].updated = false;
        if (!gaugeVisible(i)) continue;
        gauges_[i].updated = true;
        gauges_[i].host->update();
        collect(i);
        // Swapped and cleared rather than replaced: the step records keep
        // their storage, so an update allocates nothing for them.
        Loaded& g = gauges_[i];
        // After the swap pending holds the record of the update before, which must be emptied or
        // it would be reported again.
        std::swap(g.last, g.pending);
        g.pending.calls.clear();
        g.pending.events.clear();
        g.pending.windows.clear();
        g.pending.violations.clear();
        g.pending.clicks.clear();
    }
}

const GaugeStep& Panel::madeBy(size_t i) const { return gauges_[i].updated ? gauges_[i].last : gauges_[i].pending; }

void Panel::recordCalls(bool on) {
    for (Loaded& g : gauges_) g.host->recordCalls(on);
}

Panel::Hit Panel::clickGauge(size_t i, int x, int y) {
    Hit hit;
    if (i >= gauges_.size() || !gaugeVisible(i)) return hit;
    hit.gauge = static_cast<int>(i);
    // The gauge handles the click now, not at the next update. Collecting right away means that a
    // window the click toggles is already shown or hidden when that update chooses its gauges.
    hit.click = gauges_[i].host->click(x, y);
    gauges_[i].pending.clicks.push_back(hit.click);
    collect(i);
    return hit;
}

Panel::Hit Panel::click(double x, double y) {
    // The one rule of where a click lands: targets() (host/panel/targets.cpp).
    const std::optional<PanelTarget> t = targetAt(x, y);
    if (!t) return {};
    const size_t i = size_t(t->gauge);
    const PanelBox b = gaugeBox(i);
    // Undoes the gauge's offset and zoom. With the box at x 120 and zoom 0.89, a click at x 165 is
    // 45 / 0.89 = 50.56, so background pixel 50.
    return clickGauge(i, static_cast<int>(std::floor((x - b.x) / gauges_[i].zoom)),
                      static_cast<int>(std::floor((y - b.y) / gauges_[i].zoomY)));
}

void Panel::select(std::int32_t id) {
    for (Loaded& g : gauges_) g.host->select(id);
}

void Panel::fillReply(ClickReply& r, const Hit& hit) const {
    // A miss keeps the reply's defaults, with gauge and area at -1.
    if (hit.gauge < 0) return;
    const size_t i = size_t(hit.gauge);
    const LoadedGauge& host = *gauges_[i].host;
    r.gauge = hit.gauge;
    r.module = layout_.gauges[i].module;
    r.name = host.gauge().name;
    r.area = hit.click.area;
    r.help = hit.click.help;
    r.helpText = helpText(hit.click.help);
    const auto& areas = host.mouseAreas();
    // An area of -1, or one without an event, leaves event 0 and no event name.
    if (r.area >= 0 && size_t(r.area) < areas.size() && areas[size_t(r.area)].rect->event) {
        r.event = areas[size_t(r.area)].rect->event;
        r.eventName = jetpanel::eventName(r.event);
    }
    r.handled = hit.click.handled;
    r.result = hit.click.result;
}

Panel::Hit Panel::apply(const PanelInput& input) {
    // The reply is written without its lock, so the input must have been claimed and not yet
    // delivered. The click's pixels go in first and are there even when nothing is hit.
    if (input.reply) {
        ClickReply& r = input.reply->value();
        r.x = input.x;
        r.y = input.y;
    }
    const Hit hit = take(input);
    if (input.reply) fillReply(input.reply->value(), hit);
    return hit;
}

// Kinds other than a click return an empty Hit, so a reply to them names no gauge.
Panel::Hit Panel::take(const PanelInput& input) {
    if (input.kind == PanelInput::Kind::Select) {
        select(input.selection);
        return {};
    }
    if (input.kind == PanelInput::Kind::Failure) {
        aircraft_.variables().setFailed(input.system, input.failed);
        return {};
    }
    if (input.kind == PanelInput::Kind::Battery) {
        aircraft_.setBattery(input.battery);
        return {};
    }
    if (input.kind == PanelInput::Kind::Window) {
        // Toggles only when the wanted state differs from the present one: asking to show a window
        // already shown does nothing, while an input without a wanted state always toggles.
        if (!input.shown || *input.shown != windowVisible(input.window)) toggleWindow(input.window);
        return {};
    }
    if (input.kind == PanelInput::Kind::Event) {
        aircraft_.send(input.event, input.value);
        return {};
    }
    // Without a gauge name x and y are panel pixels and the topmost target decides; with one they
    // are that gauge's background pixels, and whatever overlaps it is not considered.
    if (input.gauge.empty()) return click(input.x, input.y);
    const int i = find(input.gauge);
    const bool leftOut = i < 0 && std::find(missing_.begin(), missing_.end(), input.gauge) != missing_.end();
    if (i < 0 && (leftOut || findGaugeInfo(input.gauge.c_str()))) {
        // Left out because it is not built, or one of ours that this panel
        // does not have (a scenario made for another panel): its clicks go
        // nowhere, and the rest of the scenario plays on.
        if (std::find(unheard_.begin(), unheard_.end(), input.gauge) == unheard_.end()) {
            unheard_.push_back(input.gauge);
            if (log_)
                log_(input.origin + ": clicks on " + quote(input.gauge) +
                     " go nowhere: " + (leftOut ? "it is left out of the panel" : "the panel has no such gauge") +
                     " (noted once for all its clicks)");
        }
        return {};
    }
    // A name that is neither on the panel, left out of it nor in the catalogue is a fault of the
    // input, reported with its origin.
    if (i < 0)
        throw HostError((input.origin.empty() ? std::string("click") : input.origin) + ": no gauge " +
                        quote(input.gauge) + " on " + layout_.file);
    return clickGauge(static_cast<size_t>(i), input.x, input.y);
}

}  // namespace panelhost
