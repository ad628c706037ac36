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
#include "host/sinks/live/page.h"
#include "host/render/render.h"
#include "host/render/render_stage.h"
#include "host/sinks/panel_state.h"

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

// A rectangle of opaque pixels (row words apart) as PNG (RGB, no alpha).
std::string encodePng(const std::uint32_t* pixels, int row, const Rect& r) {
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, r.w, r.h));
    cairo_surface_flush(s.get());
    unsigned char* dst = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < r.h; ++y)
        std::memcpy(dst + size_t(y) * stride, &pixels[size_t(r.y + y) * row + r.x], size_t(r.w) * 4);
    cairo_surface_mark_dirty(s.get());
    std::string png;
    if (cairo_surface_write_to_png_stream(s.get(), appendBytes, &png) != CAIRO_STATUS_SUCCESS)
        throw HostError("cannot encode a PNG image");
    return png;
}

std::string eventMessage(const char* event, const std::string& data) {
    return std::string("event: ") + event + "\ndata: " + data + "\n\n";
}

std::string encodePng(const Pixels& p, const Rect& r) { return encodePng(p.data.data(), p.width, r); }

Json rectJson(const std::uint32_t* pixels, int row, const Rect& r) {
    return {{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}, {"png", base64(encodePng(pixels, row, r))}};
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

}  // namespace

// ---- the server ----

struct LiveServer::Impl {
    Pipeline& pipeline;
    std::ostream& log;
    ServeAddress address;
    httplib::Server http;
    int port = 0;
    std::thread listener;
    std::atomic<bool> stopping{false};

    const Panel* panel = nullptr;
    RenderStage& stage;
    Json description;  // the panel event every stream begins with (fixed once begun)

    // The geometry of the panel the page is told (fixed once begun).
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
        PanelBox box;
        std::vector<Area> areas;
    };
    std::vector<Gauge> gauges;
    std::vector<PanelWindow> windows;

    // Everything below under mutex.
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t update = -1;
    double time = 0;
    std::int32_t selection = 0;
    std::vector<bool> windowShown;  // per layout window
    std::string state;              // the last frame's panelState
    Json meta;                      // the last frame's update, time, windows, ...

    struct Channel {
        double scale;
        Pixels pixels;
        std::int64_t update = -1;  // the update pixels shows
        bool rendered = false;
        std::int64_t seq = 0;
        std::deque<std::pair<std::int64_t, std::string>> recent;
        int subscribers = 0;
    };
    std::vector<std::unique_ptr<Channel>> channels;  // [0]: scale 1, always rendered
    int streams = 0;

    // A browser's click on its way through the pipeline; a pause withdraws
    // it (status 409).
    struct PendingClick {
        std::shared_ptr<InputReply> reply;
        int status = 0;
        std::string why;
    };
    std::vector<std::shared_ptr<PendingClick>> waiting;

    Impl(Pipeline& p, RenderStage& r, std::ostream& l) : pipeline(p), log(l), stage(r) {}

    void describe(const Panel& p) {
        const PanelLayout& layout = p.layout();
        windows = layout.windows;
        windowShown.assign(windows.size(), false);
        for (size_t w = 0; w < windows.size(); ++w) windowShown[w] = p.windowVisible(windows[w].id);

        Json jg = Json::array();
        for (size_t i = 0; i < p.size(); ++i) {
            Gauge g;
            g.module = layout.gauges[i].module;
            g.name = p.host(i).gauge().name;
            g.window = layout.gauges[i].window;
            g.box = p.gaugeBox(i);
            const double zoom = p.zoom(i);
            Json ja = Json::array();
            const auto& areas = p.host(i).mouseAreas();
            if (p.host(i).mouseRegistered())
                for (size_t k = 0; k < areas.size(); ++k) {
                    const MouseArea& m = areas[k];
                    Area a;
                    // The outer parent covers the whole gauge.
                    const bool whole = m.depth == 0 && m.isParent();
                    a.box = whole ? g.box
                                  : PanelBox{g.box.x + m.x * zoom, g.box.y + m.y * zoom, m.width * zoom,
                                             m.height * zoom};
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
        description = Json{{"width", layout.width},
                           {"height", layout.height},
                           {"rate", kUpdatesPerSecond},
                           {"order", p.topmost()},
                           {"gauges", jg},
                           {"windows", jw},
                           {"keys", keys}};
    }

    Json metaJson() const {
        Json shownIds = Json::array();
        for (size_t w = 0; w < windows.size(); ++w)
            if (windowShown[w]) shownIds.push_back(windows[w].id);
        return {{"update", update},
                {"time", time},
                {"paused", pipeline.paused()},
                {"ended", pipeline.ended()},
                {"selection", selection},
                {"windows", shownIds}};
    }

    // Brings a channel's picture to the stage's frame of an update and,
    // unless it is the channel's first picture, queues the frame message
    // with the rectangles that changed. Pipeline thread; mutex not held (the
    // pipeline's thread is the only one that changes a channel's pixels).
    void renderChannel(Channel& c, std::int64_t upd, const Json& m) {
        const StageFrame& f = stage.frame(upd, c.scale);
        if (c.rendered && c.update == f.update) return;
        const auto* image = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(f.image));
        const int row = cairo_image_surface_get_stride(f.image) / 4;
        const bool first = !c.rendered;
        std::vector<Rect> dirty;
        if (first || f.previous != c.update) {
            dirty.push_back({0, 0, f.width, f.height});
        } else {
            for (const PixelRect& r : f.changed)
                if (r.width > 0 && r.height > 0) dirty.push_back({r.x, r.y, r.width, r.height});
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
        Json rects = Json::array();
        if (!first)
            for (const Rect& r : dirty) rects.push_back(rectJson(image, row, r));
        Json msg = m;
        msg["rects"] = std::move(rects);
        std::string text = eventMessage("frame", msg.dump());
        std::lock_guard<std::mutex> lock(mutex);
        if (first) {
            c.pixels.width = f.width, c.pixels.height = f.height;
            c.pixels.data.assign(size_t(f.width) * f.height, 0);
        }
        for (const Rect& r : dirty)
            for (int y = r.y; y < r.y + r.h; ++y)
                std::memcpy(&c.pixels.data[size_t(y) * f.width + r.x], &image[size_t(y) * row + r.x], size_t(r.w) * 4);
        c.update = f.update;
        if (first) {
            c.rendered = true;
            c.recent.clear();
        } else {
            ++c.seq;
            c.recent.emplace_back(c.seq, std::move(text));
            while (c.recent.size() > kRecentMessages) c.recent.pop_front();
        }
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

    // What /click answers: the click as the panel took it.
    static Json clickAnswer(const ClickReply& c) {
        Json a = {{"update", c.update}, {"time", c.time}, {"x", c.x}, {"y", c.y}, {"gauge", nullptr}};
        if (c.gauge < 0) return a;
        auto named = [](std::uint32_t id, const char* name) {
            return Json{{"id", id}, {"name", name ? Json(name) : Json(nullptr)}};
        };
        a["gauge"] = {{"index", c.gauge}, {"module", c.module}, {"name", c.name}};
        a["area"] = c.area < 0 ? Json(nullptr) : Json(c.area);
        a["help"] = c.help;
        a["helpText"] = c.helpText ? Json(c.helpText) : Json(nullptr);
        a["handled"] = c.handled;
        a["result"] = c.handled ? Json(c.result) : Json(nullptr);
        a["event"] = c.event ? named(c.event, c.eventName) : Json(nullptr);
        Json sent = Json::array();
        for (const SentEvent& e : c.sent) {
            const char* name = jetpanel::eventName(e.id);
            sent.push_back({{"id", e.id}, {"value", e.value}, {"name", name ? Json(name) : Json(nullptr)}});
        }
        a["sent"] = sent;
        a["windowsToggled"] = c.windowsToggled;
        return a;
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
    const std::string gets = R"(/|/frame\.png|/state\.json|/frames)", posts = R"(/click|/select|/control)";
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

    http.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header(
            "Content-Security-Policy",
            "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: blob:; "
            "connect-src 'self'");
        res.set_content(livePage(), "text/html; charset=utf-8");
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
        c->reply = std::make_shared<InputReply>();
        PanelInput in;
        in.x = int(std::floor(x)), in.y = int(std::floor(y));
        in.origin = "browser";
        in.reply = c->reply;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (pipeline.paused()) return reply(res, 409, "the simulation is paused");
            if (stopping.load()) return reply(res, 503, "the panel did not take the click in time");
            waiting.push_back(c);
            pipeline.inputs().push(std::move(in));
        }
        const std::optional<ClickReply> answer = c->reply->wait(kClickWait);
        if (!answer) c->reply->withdraw();
        std::lock_guard<std::mutex> lock(mutex);
        waiting.erase(std::remove(waiting.begin(), waiting.end(), c), waiting.end());
        if (answer) return replyJson(res, clickAnswer(*answer));
        if (c->status) return reply(res, c->status, c->why);
        reply(res, 503, "the panel did not take the click in time");
    });

    http.Post("/select", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        const Json& js = field(*body, "selection");
        if (!js.is_number_integer() || js.get<std::int64_t>() < 0 || js.get<std::int64_t>() > INT32_MAX)
            return reply(res, 400, "give the selection as a whole number: {\"selection\":ID}, 0 for none");
        std::lock_guard<std::mutex> lock(mutex);
        if (pipeline.paused()) return reply(res, 409, "the simulation is paused");
        PanelInput in;
        in.kind = PanelInput::Kind::Select;
        in.selection = std::int32_t(js.get<std::int64_t>());
        in.origin = "browser";
        const std::int32_t selection = in.selection;
        pipeline.inputs().push(std::move(in));
        replyJson(res, {{"selection", selection}});
    });

    http.Post("/control", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        const Json& jp = field(*body, "paused");
        if (!jp.is_boolean()) return reply(res, 400, "give {\"paused\":true} or {\"paused\":false}");
        pipeline.setPaused(jp.get<bool>());
        std::lock_guard<std::mutex> lock(mutex);
        // The clicks the pipeline has not taken yet are refused.
        if (jp.get<bool>())
            for (auto& c : waiting)
                if (c->reply->withdraw()) c->status = 409, c->why = "the simulation is paused";
        broadcastMeta();
        replyJson(res, {{"paused", pipeline.paused()}, {"update", update}, {"time", time}});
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
                Json d = description;
                d["scale"] = scale;
                d["imageWidth"] = p.width;
                d["imageHeight"] = p.height;
                out = eventMessage("panel", d.dump());
                m["rects"] = Json::array({rectJson(p.data.data(), p.width, {0, 0, p.width, p.height})});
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

LiveServer::LiveServer(const ServeAddress& address, Pipeline& pipeline, RenderStage& stage, std::ostream& log)
    : impl_(std::make_unique<Impl>(pipeline, stage, log)) {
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
    for (Impl::Channel* c : fresh) s.renderChannel(*c, s.update, m);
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
        m = s.metaJson();
        // A scale no one watches any more is dropped, and its renderer
        // (scale 1 stays, for /frame.png).
        for (auto it = s.channels.begin() + 1; it != s.channels.end();) {
            if ((*it)->subscribers == 0) {
                s.stage.release((*it)->scale);
                it = s.channels.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& c : s.channels) active.push_back(c.get());
    }
    for (Impl::Channel* c : active) s.renderChannel(*c, f.update, m);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.changed.notify_all();
}

void LiveServer::shutdown() {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.stopping.exchange(true) && !s.listener.joinable()) return;
        for (auto& c : s.waiting) c->reply->close();
        s.changed.notify_all();
    }
    s.http.stop();
    if (s.listener.joinable()) s.listener.join();
}

// ---- panelhost run ... --serve ----

namespace {

std::atomic<Pipeline*> g_serving{nullptr};

extern "C" void onStopSignal(int) {
    if (Pipeline* p = g_serving.load()) p->requestStop();
}

void logLine(const std::string& line) { std::cerr << "panelhost: " << line << "\n"; }

}  // namespace

int serveLive(Source& source, const std::string& panelFile, const std::string& modules, bool skipMissing,
              const std::string& serve, const std::vector<Sink*>& extra, const std::vector<std::uint32_t>& failed) {
    const ServeAddress address = parseServeAddress(serve);
    Aircraft aircraft(logLine);
    for (std::uint32_t key : failed) aircraft.variables().setFailed(key, true);
    Panel panel(loadPanel(panelFile), aircraft, modules, logLine, skipMissing);
    Pipeline pipeline(source, aircraft, panel, logLine);
    pipeline.setPaced(true);
    pipeline.setHoldAfterEnd(true);
    RenderStage stage(panel);
    LiveServer server(address, pipeline, stage, std::cout);
    pipeline.addSink(server);
    for (Sink* s : extra) pipeline.addSink(*s);

    g_serving.store(&pipeline);
    auto previousInt = std::signal(SIGINT, onStopSignal);
    auto previousTerm = std::signal(SIGTERM, onStopSignal);
    auto restore = [&] {
        std::signal(SIGINT, previousInt);
        std::signal(SIGTERM, previousTerm);
        g_serving.store(nullptr);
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
