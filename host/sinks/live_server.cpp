#include "host/sinks/live_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>
#include <iostream>
#include <thread>

#include "framework/catalogue.h"
#include "host/panel/help_texts.h"
#include "host/sinks/live/cockpit.h"
#include "host/sinks/live/page.h"
#include "host/render/render.h"

namespace panelhost {

using namespace std::chrono_literals;

// ---- where to listen ----

bool ServeAddress::loopback() const { return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0; }

ServeAddress parseServeAddress(const std::string& text) {
    ServeAddress a;
    std::string port = text;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos)
            throw HostError("--serve " + text + ": write an IPv6 address as [ADDRESS]:PORT");
        a.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        a.host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (a.host.empty() || port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) || std::stoi(port) > 65535)
        throw HostError("--serve " + text + ": expected [ADDRESS:]PORT with a port from 0 to 65535");
    a.port = std::stoi(port);
    return a;
}

// ---- the paced source ----

namespace {
constexpr auto kMaxLag = std::chrono::milliseconds(150);
}  // namespace

void LiveSource::setPaused(bool paused) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused == paused_.load()) return;
    const auto now = std::chrono::steady_clock::now();
    if (paused)
        pausedAt_ = now;
    else if (started_)
        origin_ += now - pausedAt_;
    paused_.store(paused);
}

void LiveSource::feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) {
            started_ = true;
            origin_ =
                std::chrono::steady_clock::now() -
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(time));
            if (paused_.load()) pausedAt_ = std::chrono::steady_clock::now();
        }
    }
    // Wait, in short slices, until the update is due and the run is not
    // paused; a stop (possibly from a signal handler) ends the wait.
    while (!stopping_.load()) {
        std::chrono::steady_clock::time_point due;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            due = origin_ +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(time));
        }
        const auto now = std::chrono::steady_clock::now();
        if (!paused_.load() && now >= due) {
            // Fallen behind (a busy machine): the simulation slips rather
            // than racing through the missed updates to catch up.
            if (now - due > kMaxLag) {
                std::lock_guard<std::mutex> lock(mutex_);
                origin_ += now - due;
            }
            break;
        }
        std::this_thread::sleep_for(paused_.load() ? 20ms
                                                   : std::min<std::chrono::steady_clock::duration>(due - now, 5ms));
        if (hooks_) hooks_->idle();
    }
    const auto end = inner_.duration();
    if (!end || time <= *end + 1e-9)
        inner_.feed(time, aircraft, inputs);
    else
        ended_.store(true);
    if (hooks_) hooks_->beforeUpdate();
}

// ---- pictures for the stream ----

namespace {

constexpr double kMinStreamScale = 0.25, kMaxStreamScale = 4.0, kScaleStep = 0.25;
constexpr size_t kMaxChannels = 4;      // distinct scales rendered at once
constexpr int kMaxStreams = 32;         // browsers watching at once
constexpr size_t kRecentMessages = 54;  // three seconds of updates kept for slow readers
constexpr size_t kMaxBody = 4096;
constexpr auto kClickWait = 5s;

std::string base64(const std::string& in) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += digits[v >> 18], out += digits[(v >> 12) & 63], out += digits[(v >> 6) & 63], out += digits[v & 63];
    }
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += digits[v >> 18], out += digits[(v >> 12) & 63], out += "==";
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += digits[v >> 18], out += digits[(v >> 12) & 63], out += digits[(v >> 6) & 63], out += '=';
    }
    return out;
}

// Pixels of an opaque image, one 32-bit word each, row by row.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> data;
};

struct Rect {
    int x, y, w, h;
    bool touches(const Rect& o) const { return x <= o.x + o.w && o.x <= x + w && y <= o.y + o.h && o.y <= y + h; }
    Rect unite(const Rect& o) const {
        const int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
        return {x0, y0, std::max(x + w, o.x + o.w) - x0, std::max(y + h, o.y + o.h) - y0};
    }
};

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A rectangle of the pixels as PNG (RGB, no alpha).
std::string encodePng(const Pixels& p, const Rect& r) {
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, r.w, r.h));
    cairo_surface_flush(s.get());
    unsigned char* dst = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < r.h; ++y)
        std::memcpy(dst + size_t(y) * stride, &p.data[size_t(r.y + y) * p.width + r.x], size_t(r.w) * 4);
    cairo_surface_mark_dirty(s.get());
    std::string png;
    if (cairo_surface_write_to_png_stream(s.get(), appendBytes, &png) != CAIRO_STATUS_SUCCESS)
        throw HostError("cannot encode a PNG image");
    return png;
}

Pixels pixelsOf(cairo_surface_t* image) {
    cairo_surface_flush(image);
    Pixels p;
    p.width = cairo_image_surface_get_width(image);
    p.height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* src = cairo_image_surface_get_data(image);
    p.data.resize(size_t(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&p.data[size_t(y) * p.width], src + size_t(y) * stride, size_t(p.width) * 4);
    return p;
}

// The smallest rectangle within r holding every pixel that differs.
std::optional<Rect> changedWithin(const Pixels& a, const Pixels& b, Rect r) {
    int x0 = r.x + r.w, x1 = r.x - 1, y0 = r.y + r.h, y1 = r.y - 1;
    for (int y = r.y; y < r.y + r.h; ++y) {
        const std::uint32_t* pa = &a.data[size_t(y) * a.width];
        const std::uint32_t* pb = &b.data[size_t(y) * b.width];
        if (std::memcmp(pa + r.x, pb + r.x, size_t(r.w) * 4) == 0) continue;
        y0 = std::min(y0, y), y1 = y;
        int l = r.x, h = r.x + r.w - 1;
        while (pa[l] == pb[l]) ++l;
        while (pa[h] == pb[h]) --h;
        x0 = std::min(x0, l), x1 = std::max(x1, h);
    }
    if (x1 < x0) return std::nullopt;
    return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

std::string eventMessage(const char* event, const std::string& data) {
    return std::string("event: ") + event + "\ndata: " + data + "\n\n";
}

Json rectJson(const Pixels& p, const Rect& r) {
    return {{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}, {"png", base64(encodePng(p, r))}};
}

// What the keyboard's + and - do for a selection: the click areas of the
// radio that send its up and down events, found in the gauge's own mouse
// list. A digit wheel that only steps up goes down by stepping the rest of
// the way round (the aircraft's wrap: ADF hundreds 1 to 9, other ADF digits
// 0 to 9, transponder digits 0 to 7).
struct StepKey {
    std::int32_t selection;
    const char* module;
    const char* name;
    std::uint32_t up, down;  // down 0: round steps of up
    int round;
};
constexpr StepKey kStepKeys[] = {
    {4, "vemo.com", "COM MHz", jetpanel::EVT_COM_WHOLE_INC, jetpanel::EVT_COM_WHOLE_DEC, 0},
    {5, "vemo.com", "COM kHz", jetpanel::EVT_COM_FRACTION_INC, jetpanel::EVT_COM_FRACTION_DEC, 0},
    {6, "vemo.nav1", "NAV1 MHz", jetpanel::EVT_NAV1_WHOLE_INC, jetpanel::EVT_NAV1_WHOLE_DEC, 0},
    {7, "vemo.nav1", "NAV1 kHz", jetpanel::EVT_NAV1_FRACTION_INC, jetpanel::EVT_NAV1_FRACTION_DEC, 0},
    {10, "vemo.xpdr", "XPDR 1st digit", jetpanel::EVT_XPDR_THOUSANDS_STEP, 0, 7},
    {11, "vemo.xpdr", "XPDR 2nd digit", jetpanel::EVT_XPDR_HUNDREDS_STEP, 0, 7},
    {12, "vemo.xpdr", "XPDR 3rd digit", jetpanel::EVT_XPDR_TENS_STEP, 0, 7},
    {13, "vemo.xpdr", "XPDR 4th digit", jetpanel::EVT_XPDR_UNITS_STEP, 0, 7},
    {19, "vemo.adf", "ADF hundreds", jetpanel::EVT_ADF_HUNDREDS_STEP, 0, 8},
    {20, "vemo.adf", "ADF tens", jetpanel::EVT_ADF_TENS_STEP, 0, 9},
    {21, "vemo.adf", "ADF units", jetpanel::EVT_ADF_UNITS_STEP, 0, 9},
};

const char* eventName(std::uint32_t id) {
    for (const jetpanel::EventInfo& e : jetpanel::eventCatalogue)
        if (e.number == id) return e.name;
    return nullptr;
}

}  // namespace

// ---- the server ----

struct LiveServer::Impl {
    InputQueue& queue;
    LiveSource& source;
    std::ostream& log;
    ServeAddress address;
    httplib::Server http;
    int port = 0;
    std::thread listener;
    std::atomic<bool> stopping{false};

    const Panel* panel = nullptr;
    std::unique_ptr<PanelRenderer> renderer;
    std::string description;  // the panel event every stream begins with

    // The geometry of the panel for hit tests (fixed once begun).
    struct Area {
        PanelBox box;
        bool child;
        int cursor;
        std::uint32_t help, event;
        bool handler;
        int parent;
        int index;  // in the host's mouseAreas()
    };
    struct Gauge {
        std::string module, name;
        std::uint32_t window;
        PanelBox box, windowBox;
        double zoom;
        std::vector<Area> areas;
    };
    std::vector<Gauge> gauges;
    std::vector<size_t> topmost;  // gauge indices, topmost first
    std::vector<PanelWindow> windows;

    // Everything below under mutex.
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t update = -1;
    double time = 0;
    std::int32_t selection = 0;
    std::vector<bool> windowShown;  // per layout window
    std::string state;              // the last frame's panelState
    std::optional<FeedStatus> feed;    // the source's, at the last frame
    std::vector<std::string> failed;   // the systems failed at the last frame
    std::vector<PanelInput> failures;  // from the instructor, for the next update
    Json views = Json::array();        // fixed once begun
    Json meta;                      // the last frame's update, time, windows, ...

    struct Channel {
        double scale;
        Pixels pixels;
        bool rendered = false;
        std::int64_t seq = 0;
        std::deque<std::pair<std::int64_t, std::string>> recent;
        int subscribers = 0;
    };
    std::vector<std::unique_ptr<Channel>> channels;  // [0]: scale 1, always rendered
    int streams = 0;

    struct PendingClick {
        int x, y;
        int gauge = -1;  // the gauge the panel will give it to
        bool done = false;
        int status = 200;
        Json answer;
    };
    std::vector<std::shared_ptr<PendingClick>> waiting, inFlight;
    std::vector<PanelInput> selections;

    Impl(InputQueue& q, LiveSource& s, std::ostream& l) : queue(q), source(s), log(l) {}

    bool shown(std::uint32_t window) const {
        if (window == 0) return true;
        for (size_t w = 0; w < windows.size(); ++w)
            if (windows[w].id == window) return windowShown[w];
        return false;
    }

    // As Panel::click chooses: the topmost shown gauge with a click area at
    // the point, else the topmost whose box holds it. Under mutex.
    int hitGauge(double x, double y, int* area) const {
        int boxed = -1;
        for (size_t i : topmost) {
            const Gauge& g = gauges[i];
            if (!shown(g.window) || !g.windowBox.contains(x, y)) continue;
            const int gx = int(std::floor((x - g.box.x) / g.zoom)), gy = int(std::floor((y - g.box.y) / g.zoom));
            for (const Area& a : g.areas) {
                const PanelBox local{(a.box.x - g.box.x) / g.zoom, (a.box.y - g.box.y) / g.zoom, a.box.width / g.zoom,
                                     a.box.height / g.zoom};
                if (a.child && local.contains(gx, gy)) {
                    if (area) *area = a.index;
                    return int(i);
                }
            }
            if (boxed < 0 && g.box.contains(x, y)) boxed = int(i);
        }
        if (area) *area = -1;
        return boxed;
    }

    void describe(const Panel& p) {
        const PanelLayout& layout = p.layout();
        windows = layout.windows;
        windowShown.assign(windows.size(), false);
        for (size_t w = 0; w < windows.size(); ++w) windowShown[w] = p.windowVisible(windows[w].id);
        for (size_t i = 0; i < p.size(); ++i)
            if (layout.gauges[i].window == 0) topmost.push_back(i);
        for (const PanelWindow& w : layout.windows)
            for (size_t i = 0; i < p.size(); ++i)
                if (layout.gauges[i].window == w.id) topmost.push_back(i);
        std::reverse(topmost.begin(), topmost.end());

        Json jg = Json::array();
        for (size_t i = 0; i < p.size(); ++i) {
            Gauge g;
            g.module = layout.gauges[i].module;
            g.name = p.host(i).gauge().name;
            g.window = layout.gauges[i].window;
            g.box = p.gaugeBox(i);
            g.windowBox = p.windowBox(g.window);
            g.zoom = p.zoom(i);
            Json ja = Json::array();
            const auto& areas = p.host(i).mouseAreas();
            if (p.host(i).mouseRegistered())
                for (size_t k = 0; k < areas.size(); ++k) {
                    const MouseArea& m = areas[k];
                    Area a;
                    // The outer parent covers the whole gauge.
                    const bool whole = m.depth == 0 && m.isParent();
                    a.box = whole ? g.box
                                  : PanelBox{g.box.x + m.x * g.zoom, g.box.y + m.y * g.zoom, m.width * g.zoom,
                                             m.height * g.zoom};
                    a.child = !m.isParent();
                    a.cursor = m.rect->cursor;
                    a.help = m.rect->help;
                    a.event = m.rect->event;
                    a.handler = m.rect->handler != nullptr;
                    a.parent = m.parent;
                    a.index = int(k);
                    g.areas.push_back(a);
                    const char* help = helpText(a.help);
                    ja.push_back({{"box", {a.box.x, a.box.y, a.box.width, a.box.height}},
                                  {"child", a.child},
                                  {"cursor", a.cursor},
                                  {"help", a.help},
                                  {"helpText", help ? Json(help) : Json(nullptr)},
                                  {"parent", a.parent}});
                }
            jg.push_back({{"module", g.module},
                          {"name", g.name},
                          {"window", g.window},
                          {"box", {g.box.x, g.box.y, g.box.width, g.box.height}},
                          {"areas", ja}});
            gauges.push_back(std::move(g));
        }
        Json jw = Json::array();
        for (const PanelWindow& w : windows) jw.push_back({{"id", w.id}, {"box", {w.x, w.y, w.width, w.height}}});
        Json keys = Json::array();
        for (const StepKey& k : kStepKeys) {
            Json key = {{"selection", k.selection}, {"name", k.name}, {"module", k.module}};
            const int gi = p.find(k.module);
            auto centre = [&](std::uint32_t event) -> Json {
                if (gi < 0 || !event) return nullptr;
                for (const Area& a : gauges[size_t(gi)].areas)
                    if (a.child && a.event == event) return {a.box.x + a.box.width / 2, a.box.y + a.box.height / 2};
                return nullptr;
            };
            key["up"] = centre(k.up);
            key["down"] = centre(k.down);
            key["round"] = k.round;
            keys.push_back(key);
        }
        description = Json{
            {"width", layout.width},
            {"height", layout.height},
            {"rate", kUpdatesPerSecond},
            {"order", topmost},
            {"gauges", jg},
            {"windows", jw},
            {"views", views},
            {"keys",
             keys}}.dump();
    }

    Json metaJson() const {
        Json shownIds = Json::array();
        for (size_t w = 0; w < windows.size(); ++w)
            if (windowShown[w]) shownIds.push_back(windows[w].id);
        return {{"update", update},        {"time", time},           {"paused", source.paused()},
                {"ended", source.ended()}, {"selection", selection}, {"windows", shownIds},
                {"feed", feedJson(feed)},  {"failed", failed}};
    }

    // Renders a channel and, unless it is the first picture, returns the
    // frame message with what changed. Pipeline thread; mutex not held.
    void renderChannel(Channel& c, const std::vector<Rect>& regions, const Json& m) {
        Surface image = renderer->render(c.scale);
        Pixels now = pixelsOf(image.get());
        Json rects = Json::array();
        bool first;
        {
            std::lock_guard<std::mutex> lock(mutex);
            first = !c.rendered;
        }
        if (!first) {
            std::vector<Rect> dirty;
            for (const Rect& r0 : regions) {
                Rect r = r0;
                r.x = std::clamp(r.x, 0, now.width), r.y = std::clamp(r.y, 0, now.height);
                r.w = std::min(r.w, now.width - r.x), r.h = std::min(r.h, now.height - r.y);
                if (r.w <= 0 || r.h <= 0) continue;
                if (auto d = changedWithin(c.pixels, now, r)) dirty.push_back(*d);
            }
            // Overlapping or touching rectangles become one.
            for (bool merged = true; merged;) {
                merged = false;
                for (size_t i = 0; i < dirty.size() && !merged; ++i)
                    for (size_t j = i + 1; j < dirty.size(); ++j)
                        if (dirty[i].touches(dirty[j])) {
                            dirty[i] = dirty[i].unite(dirty[j]);
                            dirty.erase(dirty.begin() + long(j));
                            merged = true;
                            break;
                        }
            }
            for (const Rect& r : dirty) rects.push_back(rectJson(now, r));
        }
        Json msg = m;
        msg["rects"] = std::move(rects);
        std::string text = eventMessage("frame", msg.dump());
        std::lock_guard<std::mutex> lock(mutex);
        // A pause asked for while this was drawn has been told already; a
        // frame that says otherwise after it would undo that on the page.
        if (msg["paused"].get<bool>() != source.paused()) {
            msg["paused"] = source.paused();
            text = eventMessage("frame", msg.dump());
        }
        c.pixels = std::move(now);
        if (first) {
            c.rendered = true;
            c.recent.clear();
        } else {
            ++c.seq;
            c.recent.emplace_back(c.seq, std::move(text));
            while (c.recent.size() > kRecentMessages) c.recent.pop_front();
        }
    }

    // The regions that may change, at a scale: every gauge's and window's
    // box, rounded outwards.
    std::vector<Rect> regions(double scale) const {
        std::vector<Rect> out;
        auto add = [&](const PanelBox& b) {
            const int x0 = int(std::floor(b.x * scale)), y0 = int(std::floor(b.y * scale));
            const int x1 = int(std::ceil((b.x + b.width) * scale)), y1 = int(std::ceil((b.y + b.height) * scale));
            out.push_back({x0, y0, x1 - x0, y1 - y0});
        };
        for (const PanelWindow& w : windows) add({double(w.x), double(w.y), double(w.width), double(w.height)});
        for (const Gauge& g : gauges) add(g.box);
        return out;
    }

    // A message that only tells the state (a pause), to every channel.
    void broadcastMeta() {
        Json m = metaJson();
        m["rects"] = Json::array();
        const std::string text = eventMessage("frame", m.dump());
        for (auto& c : channels)
            if (c->rendered) {
                ++c->seq;
                c->recent.emplace_back(c->seq, text);
                while (c->recent.size() > kRecentMessages) c->recent.pop_front();
            }
        changed.notify_all();
    }

    void answerClicks(const Panel& p) {
        std::vector<std::shared_ptr<PendingClick>> done;
        {
            std::lock_guard<std::mutex> lock(mutex);
            done.swap(inFlight);
        }
        // The browser's clicks come after the scenario's within an update,
        // so a gauge's last clicks are ours, in order.
        std::vector<size_t> taken(p.size(), 0);
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            PendingClick& c = **it;
            Json a = {{"update", update}, {"time", time}, {"x", c.x}, {"y", c.y}, {"gauge", nullptr}};
            if (c.gauge >= 0) {
                const size_t g = size_t(c.gauge);
                const GaugeStep& step = p.lastUpdate(g);
                const size_t n = step.clicks.size();
                if (taken[g] < n) {
                    const Json& hit = step.clicks[n - 1 - taken[g]++];
                    a["gauge"] = {{"index", c.gauge}, {"module", gauges[g].module}, {"name", gauges[g].name}};
                    a["area"] = hit.at("area");
                    a["help"] = hit.at("help");
                    const char* text = helpText(hit.at("help").get<std::uint32_t>());
                    a["helpText"] = text ? Json(text) : Json(nullptr);
                    a["handled"] = hit.at("handled");
                    a["result"] = hit.at("result");
                    Json ev = nullptr;
                    if (hit.at("area").is_number()) {
                        const int k = hit.at("area").get<int>();
                        for (const Area& ar : gauges[g].areas)
                            if (ar.index == k && ar.event) {
                                const char* name = eventName(ar.event);
                                ev = {{"id", ar.event}, {"name", name ? Json(name) : Json(nullptr)}};
                            }
                    }
                    a["event"] = ev;
                    Json sent = Json::array();
                    for (const SentEvent& e : step.events) {
                        const char* name = eventName(e.id);
                        sent.push_back({{"id", e.id}, {"value", e.value}, {"name", name ? Json(name) : Json(nullptr)}});
                    }
                    a["sent"] = sent;
                    a["windowsToggled"] = step.windows;
                }
            }
            c.answer = std::move(a);
        }
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& c : done) c->done = true;
        changed.notify_all();
    }

    void routes();
    void stream(const httplib::Request& req, httplib::Response& res);
};

namespace {

void reply(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(message + "\n", "text/plain; charset=utf-8");
}

void replyJson(httplib::Response& res, const Json& j) { res.set_content(j.dump() + "\n", "application/json"); }

// A member of a JSON object, or null (looked up without inserting, so that
// references to other members stay valid).
const Json& field(const Json& object, const char* name) {
    static const Json none;
    const auto it = object.find(name);
    return it == object.end() ? none : *it;
}

// A POST body as a JSON object, or an error reply.
std::optional<Json> jsonBody(const httplib::Request& req, httplib::Response& res) {
    const std::string type = req.get_header_value("Content-Type");
    if (type.rfind("application/json", 0) != 0) {
        reply(res, 415, "send the body as application/json");
        return std::nullopt;
    }
    Json j = Json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        reply(res, 400, "the body is not a JSON object");
        return std::nullopt;
    }
    return j;
}

}  // namespace

void LiveServer::Impl::routes() {
    http.set_payload_max_length(kMaxBody);
    http.set_read_timeout(5, 0);
    http.set_write_timeout(5, 0);
    http.new_task_queue = [] { return new httplib::ThreadPool(kMaxStreams + 16); };
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        const char* why = res.status == 404   ? "not found"
                          : res.status == 413 ? "the body is too large"
                          : res.status == 414 ? "the address is too long"
                                              : "bad request";
        reply(res, res.status, why);
    });
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) { reply(res, 500, "internal error"); });
    const std::string gets = R"(/|/frame\.png|/state\.json|/frames|/status\.json|/instructor|/view/[^/]*)",
                      posts = R"(/click|/select|/control|/failures)";
    auto notAllowed = [](const char* allow) {
        return [allow](const httplib::Request&, httplib::Response& res) {
            res.set_header("Allow", allow);
            reply(res, 405, std::string("use ") + allow);
        };
    };
    http.Post(gets, notAllowed("GET"));
    http.Get(posts, notAllowed("POST"));
    for (const std::string& p : {gets, posts}) {
        const char* allow = p == gets ? "GET" : "POST";
        http.Put(p, notAllowed(allow));
        http.Delete(p, notAllowed(allow));
        http.Patch(p, notAllowed(allow));
        http.Options(p, notAllowed(allow));
    }

    auto page = [](httplib::Response& res, const std::string& html) {
        res.set_header("Cache-Control", "no-store");
        res.set_header(
            "Content-Security-Policy",
            "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: blob:; "
            "connect-src 'self'");
        res.set_content(html, "text/html; charset=utf-8");
    };
    http.Get("/", [page](const httplib::Request&, httplib::Response& res) { page(res, livePage()); });
    http.Get("/instructor", [page](const httplib::Request&, httplib::Response& res) { page(res, instructorPage()); });
    // One view of the panel: the same page, which reads its name from the
    // address and shows only that part.
    http.Get(R"(/view/([^/]*))", [this, page](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        std::string names;
        for (const Json& v : views) {
            if (v.at("name") == name) return page(res, livePage());
            names += (names.empty() ? "" : ", ") + v.at("name").get<std::string>();
        }
        reply(res, 404, names.empty() ? "this panel names no views" : "no such view; the views are " + names);
    });

    http.Get("/status.json", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        Json j = metaJson();
        j["systems"] = systemsJson(failed);
        j["views"] = views;
        res.set_header("Cache-Control", "no-store");
        replyJson(res, j);
    });

    http.Post("/failures", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        auto input = failureInput(*body);
        if (auto* fault = std::get_if<RequestFault>(&input)) return reply(res, fault->status, fault->message);
        PanelInput& in = std::get<PanelInput>(input);
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(in);
        replyJson(res,
                  {{"system", findSystem(std::to_string(in.system))->name}, {"failed", in.failed}, {"update", update}});
    });

    http.Get("/state.json", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        if (state.empty()) return reply(res, 503, "the panel has not made its first update yet");
        res.set_header("Cache-Control", "no-store");
        res.set_content(state + "\n", "application/json");
    });

    http.Get("/frame.png", [this](const httplib::Request&, httplib::Response& res) {
        Pixels p;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!channels[0]->rendered) return reply(res, 503, "the panel has not made its first update yet");
            p = channels[0]->pixels;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(encodePng(p, {0, 0, p.width, p.height}), "image/png");
    });

    http.Get("/frames", [this](const httplib::Request& req, httplib::Response& res) { stream(req, res); });

    http.Post("/click", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        const Json& jx = field(*body, "x");
        const Json& jy = field(*body, "y");
        if (!jx.is_number() || !jy.is_number()) return reply(res, 400, "give x and y as numbers: {\"x\":X,\"y\":Y}");
        const double x = jx.get<double>(), y = jy.get<double>();
        const double w = panel->layout().width, h = panel->layout().height;
        if (!(x >= 0 && x < w && y >= 0 && y < h))
            return reply(res, 422,
                         "the point is outside the panel (" + std::to_string(int(w)) + " x " + std::to_string(int(h)) +
                             " pixels)");
        auto c = std::make_shared<PendingClick>();
        c->x = int(std::floor(x)), c->y = int(std::floor(y));
        std::unique_lock<std::mutex> lock(mutex);
        if (source.paused()) return reply(res, 409, "the simulation is paused");
        waiting.push_back(c);
        if (!changed.wait_for(lock, kClickWait, [&] { return c->done || stopping.load(); }) || !c->done)
            return reply(res, 503, "the panel did not take the click in time");
        if (c->status != 200) return reply(res, c->status, c->answer.get<std::string>());
        replyJson(res, c->answer);
    });

    http.Post("/select", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        const Json& js = field(*body, "selection");
        if (!js.is_number_integer() || js.get<std::int64_t>() < 0 || js.get<std::int64_t>() > INT32_MAX)
            return reply(res, 400, "give the selection as a whole number: {\"selection\":ID}, 0 for none");
        std::lock_guard<std::mutex> lock(mutex);
        if (source.paused()) return reply(res, 409, "the simulation is paused");
        PanelInput in;
        in.kind = PanelInput::Kind::Select;
        in.selection = std::int32_t(js.get<std::int64_t>());
        in.origin = "browser";
        selections.push_back(in);
        replyJson(res, {{"selection", in.selection}});
    });

    http.Post("/control", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        const Json& jp = field(*body, "paused");
        if (!jp.is_boolean()) return reply(res, 400, "give {\"paused\":true} or {\"paused\":false}");
        source.setPaused(jp.get<bool>());
        std::lock_guard<std::mutex> lock(mutex);
        if (jp.get<bool>())
            for (auto& c : waiting) c->status = 409, c->answer = "the simulation is paused", c->done = true;
        if (jp.get<bool>()) waiting.clear();
        broadcastMeta();
        replyJson(res, {{"paused", source.paused()}, {"update", update}, {"time", time}});
    });
}

void LiveServer::Impl::stream(const httplib::Request& req, httplib::Response& res) {
    double scale = 1;
    if (req.has_param("scale")) {
        const std::string s = req.get_param_value("scale");
        char* end = nullptr;
        scale = std::strtod(s.c_str(), &end);
        if (s.empty() || *end || !(scale >= kMinStreamScale && scale <= kMaxStreamScale) ||
            std::fabs(scale / kScaleStep - std::round(scale / kScaleStep)) > 1e-9)
            return reply(res, 400, "scale must be a multiple of 0.25 from 0.25 to 4");
    }
    Channel* channel = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (streams >= kMaxStreams) return reply(res, 503, "too many browsers are watching");
        for (auto& c : channels)
            if (c->scale == scale) channel = c.get();
        if (!channel) {
            if (channels.size() >= kMaxChannels) return reply(res, 503, "too many different scales are being served");
            channels.push_back(std::make_unique<Channel>());
            channel = channels.back().get();
            channel->scale = scale;
        }
        ++channel->subscribers;
        ++streams;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    auto seen = std::make_shared<std::int64_t>(-1);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, channel, scale, seen](size_t, httplib::DataSink& sink) {
            std::string out;
            if (*seen < 0) {
                // The panel, then the whole picture as it is now.
                Pixels p;
                Json m;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    if (!changed.wait_for(lock, 1s, [&] { return channel->rendered || stopping.load(); }) ||
                        stopping.load()) {
                        if (stopping.load()) sink.done();
                        return !stopping.load() ? sink.write(":\n\n", 3) : true;
                    }
                    p = channel->pixels;
                    *seen = channel->seq;
                    m = metaJson();
                }
                Json d = Json::parse(description);
                d["scale"] = scale;
                d["imageWidth"] = p.width;
                d["imageHeight"] = p.height;
                out = eventMessage("panel", d.dump());
                m["rects"] = Json::array({rectJson(p, {0, 0, p.width, p.height})});
                out += eventMessage("frame", m.dump());
            } else {
                std::unique_lock<std::mutex> lock(mutex);
                if (!changed.wait_for(lock, 1s, [&] { return channel->seq > *seen || stopping.load(); })) {
                    lock.unlock();
                    return sink.write(":\n\n", 3);  // a comment keeps the connection alive
                }
                if (stopping.load()) {
                    sink.done();
                    return true;
                }
                if (channel->recent.empty() || channel->recent.front().first > *seen + 1) {
                    // Too far behind: start again from a whole picture.
                    *seen = -1;
                    return true;
                }
                for (const auto& [seq, text] : channel->recent)
                    if (seq > *seen) out += text;
                *seen = channel->seq;
            }
            return sink.write(out.data(), out.size());
        },
        [this, channel](bool) {
            std::lock_guard<std::mutex> lock(mutex);
            --channel->subscribers;
            --streams;
        });
}

LiveServer::LiveServer(const ServeAddress& address, InputQueue& queue, LiveSource& source, std::ostream& log)
    : impl_(std::make_unique<Impl>(queue, source, log)) {
    impl_->address = address;
    impl_->channels.push_back(std::make_unique<Impl::Channel>());
    impl_->channels[0]->scale = 1;
    impl_->routes();
    const int port = address.port == 0 ? impl_->http.bind_to_any_port(address.host)
                                       : (impl_->http.bind_to_port(address.host, address.port) ? address.port : -1);
    if (port < 0)
        throw HostError("cannot listen on " + address.host + ":" + std::to_string(address.port) +
                        " (in use, or not an address of this machine)");
    impl_->port = port;
}

LiveServer::~LiveServer() { shutdown(); }

int LiveServer::port() const { return impl_->port; }

void LiveServer::begin(const Panel& panel, std::optional<double>) {
    impl_->panel = &panel;
    impl_->renderer = std::make_unique<PanelRenderer>(panel);
    impl_->views = viewsJson(panel, [this](const std::string& line) { impl_->log << "panelhost: " << line << std::endl; });
    impl_->describe(panel);
    impl_->listener = std::thread([this] { impl_->http.listen_after_bind(); });
    const std::string host =
        impl_->address.host.find(':') != std::string::npos ? "[" + impl_->address.host + "]" : impl_->address.host;
    impl_->log << "panelhost: serving the live panel at http://" << host << ":" << impl_->port << "/ (Ctrl-C stops)"
               << std::endl;
    if (!impl_->address.loopback())
        impl_->log << "panelhost: the panel is reachable from the network: anyone who can reach this address can see "
                      "and click it"
                   << std::endl;
}

void LiveServer::beforeUpdate() {
    Impl& s = *impl_;
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& c : s.waiting) {
        c->gauge = s.hitGauge(c->x, c->y, nullptr);
        PanelInput in;
        in.x = c->x, in.y = c->y;
        in.origin = "browser";
        s.queue.push(in);
        s.inFlight.push_back(c);
    }
    s.waiting.clear();
    for (PanelInput& in : s.selections) s.queue.push(std::move(in));
    s.selections.clear();
    for (PanelInput& in : s.failures) s.queue.push(std::move(in));
    s.failures.clear();
}

void LiveServer::idle() {
    // A browser that arrives while the run is paused still gets its
    // picture: the panel stands still, so drawing it now is drawing it as
    // it is.
    Impl& s = *impl_;
    if (!s.panel || s.update < 0) return;
    std::vector<Impl::Channel*> fresh;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto& c : s.channels)
            if (!c->rendered && c->subscribers > 0) fresh.push_back(c.get());
    }
    if (fresh.empty()) return;
    Json m;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        m = s.metaJson();
    }
    for (Impl::Channel* c : fresh) s.renderChannel(*c, {}, m);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.changed.notify_all();
}

void LiveServer::frame(const Frame& f) {
    Impl& s = *impl_;
    const std::string state = panelState(f.panel, f.time).dump();
    std::vector<Impl::Channel*> active;
    Json m;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.update = f.update;
        s.time = f.time;
        s.selection = f.panel.size() ? f.panel.host(0).selection() : 0;
        for (size_t w = 0; w < s.windows.size(); ++w) s.windowShown[w] = f.panel.windowVisible(s.windows[w].id);
        s.state = state;
        s.feed = s.source.status();
        s.failed = failedSystems(f.aircraft.variables());
        m = s.metaJson();
        // A scale no one watches any more is dropped (scale 1 stays, for
        // /frame.png).
        s.channels.erase(
            std::remove_if(s.channels.begin() + 1, s.channels.end(), [](const auto& c) { return c->subscribers == 0; }),
            s.channels.end());
        for (auto& c : s.channels) active.push_back(c.get());
    }
    s.answerClicks(f.panel);
    for (Impl::Channel* c : active) s.renderChannel(*c, s.regions(c->scale), m);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.changed.notify_all();
}

void LiveServer::shutdown() {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.stopping.exchange(true) && !s.listener.joinable()) return;
        s.changed.notify_all();
    }
    s.http.stop();
    if (s.listener.joinable()) s.listener.join();
}

// ---- panelhost run ... --serve ----

namespace {

std::atomic<Pipeline*> g_serving{nullptr};
std::atomic<LiveSource*> g_source{nullptr};

extern "C" void onStopSignal(int) {
    if (LiveSource* s = g_source.load()) s->stop();
    if (Pipeline* p = g_serving.load()) p->requestStop();
}

void logLine(const std::string& line) { std::cerr << "panelhost: " << line << "\n"; }

}  // namespace

int serveLive(Source& inner, const std::string& panelFile, const std::string& modules, bool skipMissing,
              const std::string& serve, const std::vector<std::uint32_t>& failed) {
    const ServeAddress address = parseServeAddress(serve);
    LiveSource source(inner);
    Aircraft aircraft(logLine);
    for (std::uint32_t key : failed) aircraft.variables().setFailed(key, true);
    Panel panel(loadPanel(panelFile), aircraft, modules, logLine, skipMissing);
    Pipeline pipeline(source, aircraft, panel, logLine);
    LiveServer server(address, pipeline.inputs(), source, std::cout);
    source.setHooks(&server);
    pipeline.addSink(server);

    g_source.store(&source);
    g_serving.store(&pipeline);
    auto previousInt = std::signal(SIGINT, onStopSignal);
    auto previousTerm = std::signal(SIGTERM, onStopSignal);
    auto restore = [&] {
        std::signal(SIGINT, previousInt);
        std::signal(SIGTERM, previousTerm);
        g_serving.store(nullptr);
        g_source.store(nullptr);
    };
    try {
        pipeline.run();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    std::cout << "panelhost: stopped serving" << std::endl;
    return 0;
}

}  // namespace panelhost
