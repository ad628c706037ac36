#include "host/sinks/live_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <iostream>
#include <thread>

#include "host/catalogue/gauge_info.h"
#include "host/core/lines.h"
#include "host/core/text.h"
#include "host/json/panel_state.h"
#include "host/panel/help_texts.h"
#include "host/render/render.h"
#include "host/render/render_stage.h"
#include "host/sinks/live/announce.h"
#include "host/sinks/live/cockpit.h"
#include "host/sinks/live/http_server.h"
#include "host/sinks/live/page.h"
#include "host/sinks/live/requests.h"
#include "host/sinks/live/streams.h"
#include "host/sinks/live/targets.h"

namespace panelhost {

using namespace std::chrono_literals;

namespace {

// Used twice for a click: as the time after which the deferred request answers 503, and as the
// deadline after which pollClicks() withdraws the input. Keep both on one value, or a browser
// could be told of a failure for a click still waiting to be taken.
constexpr auto kClickWait = 5s;
constexpr auto kWantedFor = 3s;  // the state asked for is kept up to date this long

using web::Response;
using web::textResponse;

Response busyResponse() { return textResponse(503, "too many inputs wait for the panel; try again in a moment"); }

Response jsonResponse(const Json& j) {
    Response r;
    r.type = "application/json";
    r.body = j.dump() + "\n";
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

}  // namespace

// ---- the server ----

struct LiveServer::Impl {
    Pipeline& pipeline;
    std::ostream& log;
    ServeAddress address;
    std::unique_ptr<web::Server> http;  // destroyed by shutdown(), before what its streams use
    // Copied from http, so port() still answers after shutdown() has destroyed the server.
    int port = 0;

    // Null until begin(), which is why idle() tests it; /click uses it untested because the server
    // only starts at the end of begin().
    const Panel* panel = nullptr;
    // Members are destroyed in reverse order, so left to the destructor this would go before http.
    // shutdown() therefore resets http by hand first.
    std::unique_ptr<live::FrameStreams> streams;

    // The geometry of the panel the page is told (fixed once begun).
    struct Area {
        PanelBox box;
        // Only child areas are considered when a step key looks for the place to click.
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
    std::int64_t update = -1;
    double time = 0;
    std::int32_t selection = 0;
    bool toldPaused = false;                                  // what the viewers were last told
    std::vector<bool> windowShown;                            // per layout window
    std::optional<LinkStatus> feed;                           // the source's, at the last frame
    std::vector<std::string> failed;                          // the systems failed at the last frame
    bool battery = true;                                      // the battery switch at the last frame
    Json views = Json::array();                               // fixed once begun
    std::vector<std::pair<std::string, ViewLayout>> layouts;  // the views' own, by name; fixed once begun
    // Drawn and written only when asked for: what nobody reads costs
    // nothing. A request makes it wanted for a while, so that a page or a
    // tool polling it is answered at once.
    std::string state;  // panelState, of stateUpdate
    std::int64_t stateUpdate = -1;
    std::vector<std::function<void(Response)>> stateWaiters;
    std::chrono::steady_clock::time_point stateWanted;

    // The browsers' clicks on their way through the pipeline: each answer
    // is pushed out as soon as the pipeline delivers its reply. A pause
    // withdraws them (409) unless the pipeline has taken them already; the
    // end of the run closes them.
    struct PendingClick {
        std::shared_ptr<InputReply> reply;
        std::function<void(Response)> respond;
    };
    std::vector<PendingClick> waiting;

    Impl(Pipeline& p, std::ostream& l) : pipeline(p), log(l) {}

    // The panel every stream begins with.
    Json describe(const Panel& p) {
        const PanelLayout& layout = p.layout();
        windows = layout.windows;
        windowShown.assign(windows.size(), false);
        for (size_t w = 0; w < windows.size(); ++w) windowShown[w] = p.windowVisible(windows[w].id);

        Json jg = Json::array();
        for (size_t i = 0; i < p.size(); ++i) {
            Gauge g;
            // As UTF-8: the module's name is Windows Western text.
            g.module = utf8OrWestern(layout.gauges[i].module);
            g.name = westernToUtf8(p.gauge(i).gauge().name);
            g.window = layout.gauges[i].window;
            g.box = p.gaugeBox(i);
            Json ja = Json::array();
            const auto& areas = p.gauge(i).mouseAreas();
            if (p.gauge(i).mouseRegistered())
                for (size_t k = 0; k < areas.size(); ++k) {
                    const MouseArea& m = areas[k];
                    Area a;
                    a.box = p.areaBox(i, k);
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
        const std::vector<RadioKey> radios = radioKeys(p);
        return Json{{"width", layout.width},
                    {"height", layout.height},
                    {"rate", kUpdatesPerSecond},
                    {"order", p.topmost()},
                    {"gauges", jg},
                    {"windows", jw},
                    {"views", views},
                    {"keys", live::radioKeysJson(radios)},
                    {"targets", live::targetsJson(p, radios)},
                    {"knobKeys", live::knobKeysJson(p)},
                    {"keyTable", live::keyTableJson()}};
    }

    Json metaJson() const {
        Json shownIds = Json::array();
        for (size_t w = 0; w < windows.size(); ++w)
            if (windowShown[w]) shownIds.push_back(windows[w].id);
        return {{"update", update},          {"time", time},           {"paused", pipeline.paused()},
                {"ended", pipeline.ended()}, {"selection", selection}, {"windows", shownIds},
                {"feed", feedJson(feed)},    {"failed", failed},       {"battery", battery}};
    }

    static Response stateResponse(const std::string& state) {
        Response r;
        r.type = "application/json";
        r.body = state + "\n";
        r.headers.emplace_back("Cache-Control", "no-store");
        return r;
    }

    // What the pipeline thread owes the browsers between updates: the state
    // and the pictures asked for since the last update, as the panel is now.
    // Mutex not held.
    void catchUp(const Panel& p) {
        Json m;
        bool writeState;
        std::int64_t at;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (update < 0) return;
            // Requests that arrived while frame() was writing, too late for its own test, are
            // picked up here.
            writeState = !stateWaiters.empty() && stateUpdate != update;
            at = update;
            m = metaJson();
        }
        if (writeState) {
            // Written with the mutex released, so that requests are not held up meanwhile. Reading
            // time unlocked and taking update afterwards still match the text, because only
            // frame() changes them and it runs on this same thread.
            std::string text = panelState(p, time).dump();
            std::lock_guard<std::mutex> lock(mutex);
            state = std::move(text);
            stateUpdate = update;
            for (auto& answer : stateWaiters) answer(stateResponse(state));
            stateWaiters.clear();
        }
        streams->catchUp(at, m);
    }

    // The largest scale this panel is drawn at for a stream: its picture
    // within the renderer's side limit, and, above scale 1, within a pixel
    // budget (a large panel asked for at scale 4 is drawn at the largest
    // scale that fits; the panel message tells the page which).
    double largestScale() const {
        constexpr double kMaxPixels = double(1 << 26);
        const double w = panel->layout().width, h = panel->layout().height;
        double best = live::kDrawnScales[0];
        for (double d : live::kDrawnScales)
            if (std::ceil(w * d) <= kMaxImageSide && std::ceil(h * d) <= kMaxImageSide &&
                (d <= 1 || std::ceil(w * d) * std::ceil(h * d) <= kMaxPixels))
                best = std::max(best, d);
        return best;
    }

    void handle(const web::Request& req, web::Exchange& x);
    void stream(const web::Request& req, web::Exchange& x);
};

namespace {

// Whether a POST body is sent as JSON; the error answer if not. The body
// itself is read by host/sinks/live/requests.h.
bool jsonType(const web::Request& req, web::Exchange& x) {
    // The media type itself, before any parameter ("; charset=utf-8").
    std::string type = req.header("Content-Type");
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    for (char& c : type) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (type == "application/json") return true;
    x.reply(textResponse(415, "send the body as application/json"));
    return false;
}

// A parsed POST body, or the error answer.
template <class T>
std::optional<T> body(const live::Parsed<T>& parsed, web::Exchange& x) {
    // An empty result means the error has already been sent, so the caller must return without
    // replying again.
    if (!parsed.value) x.reply(textResponse(parsed.fault.status, parsed.fault.message));
    return parsed.value;
}

// A path segment with its %XX escapes decoded (a malformed escape is kept
// as it is, and so names no view).
std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs two characters after the percent sign, so "%4" at the end is copied as it stands.
        // For "a%20b" the digits 2 and 0 give a space, i skips them and the loop goes on at b. The
        // casts matter because isxdigit() is undefined for negative char values.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

Response pageResponse(const std::string& html) {
    Response r;
    r.type = "text/html; charset=utf-8";
    r.body = html;
    // The policy lets the page run inline scripts and styles, show data: and blob: images and
    // connect only to its own origin. A page that comes to load anything else needs it listed
    // here, or the browser will block it.
    r.headers = {{"Cache-Control", "no-store"},
                 {"Content-Security-Policy",
                  "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: "
                  "blob:; connect-src 'self'"}};
    return r;
}

}  // namespace

void LiveServer::Impl::handle(const web::Request& req, web::Exchange& x) {
    const std::string& path = req.path;
    const bool view = path.rfind("/view/", 0) == 0 && path.find('/', 6) == std::string::npos;
    const bool get = path == "/" || path == "/frame.png" || path == "/state.json" || path == "/frames" ||
                     path == "/status.json" || path == "/instructor" || view;
    const bool post = path == "/click" || path == "/select" || path == "/control" || path == "/failures";
    if (!get && !post) return x.reply(textResponse(404, "not found"));
    const char* allow = get ? "GET" : "POST";
    if (req.method != allow) {
        Response r = textResponse(405, std::string("use ") + allow);
        r.headers.emplace_back("Allow", allow);
        return x.reply(std::move(r));
    }

    if (path == "/") return x.reply(pageResponse(livePage()));
    if (path == "/instructor") return x.reply(pageResponse(instructorPage()));
    if (view) {
        // One view of the panel: the same page, which reads its name from
        // the address and shows only that part.
        const std::string name = percentDecoded(path.substr(6));
        std::string names;
        for (const Json& v : views) {
            if (v.at("name") == name) return x.reply(pageResponse(livePage()));
            names += (names.empty() ? "" : ", ") + v.at("name").get<std::string>();
        }
        return x.reply(
            textResponse(404, names.empty() ? "this panel names no views" : "no such view; the views are " + names));
    }
    if (path == "/status.json") {
        std::lock_guard<std::mutex> lock(mutex);
        Json j = metaJson();
        j["systems"] = systemsJson(failed);
        j["views"] = views;
        return x.reply(jsonResponse(j));
    }
    if (path == "/state.json") {
        // The state of the latest update: at once if it was written, else
        // written by the pipeline in a moment.
        std::lock_guard<std::mutex> lock(mutex);
        if (update < 0) return x.reply(textResponse(503, "the panel has not made its first update yet"));
        stateWanted = std::chrono::steady_clock::now() + kWantedFor;
        if (stateUpdate == update) return x.reply(stateResponse(state));
        stateWaiters.push_back(x.defer(10s, textResponse(503, "the state was not ready in time")));
        pipeline.wake();  // written between updates, or while paused
        return;
    }
    if (path == "/frame.png") {
        std::lock_guard<std::mutex> lock(mutex);
        if (update < 0) return x.reply(textResponse(503, "the panel has not made its first update yet"));
        streams->picture(update, x);
        pipeline.wake();
        return;
    }
    if (path == "/frames") return stream(req, x);

    if (!jsonType(req, x)) return;
    if (path == "/failures") {
        // The instructor fails or restores a system: the next update
        // applies it (while paused, the first update after).
        const auto asked = body(live::parseFailureRequest(req.body), x);
        if (!asked) return;
        PanelInput in;
        in.kind = PanelInput::Kind::Failure;
        in.system = asked->system;
        in.failed = asked->failed;
        in.origin = "the instructor's page";
        Json answer = {{"system", findSystem(std::to_string(in.system))->name}, {"failed", in.failed}};
        {
            std::lock_guard<std::mutex> lock(mutex);
            answer["update"] = update;
        }
        if (!pipeline.inputs().push(std::move(in))) return x.reply(busyResponse());
        return x.reply(jsonResponse(answer));
    }
    if (path == "/click") {
        const auto point = body(live::parseClickRequest(req.body, panel->layout().width, panel->layout().height), x);
        if (!point) return;
        auto reply = std::make_shared<InputReply>();
        PanelInput in;
        in.x = point->x, in.y = point->y;
        in.origin = "browser";
        in.reply = reply;
        std::lock_guard<std::mutex> lock(mutex);
        if (pipeline.paused()) return x.reply(textResponse(409, "the simulation is paused"));
        if (pipeline.inputs().size() >= InputQueue::kCapacity) return x.reply(busyResponse());
        auto respond = x.defer(kClickWait, textResponse(503, "the panel did not take the click in time"));
        reply->onDelivered([this, respond, r = reply.get()](const ClickReply& c) {
            respond(jsonResponse(clickJson(c)));
            std::lock_guard<std::mutex> lock(mutex);
            std::erase_if(waiting, [r](const PendingClick& w) { return w.reply.get() == r; });
        });
        waiting.push_back({reply, respond});
        if (!pipeline.inputs().push(std::move(in))) {
            reply->close();
            waiting.pop_back();
            respond(busyResponse());
        }
        return;
    }
    if (path == "/select") {
        const auto asked = body(live::parseSelectRequest(req.body), x);
        if (!asked) return;
        if (pipeline.paused()) return x.reply(textResponse(409, "the simulation is paused"));
        PanelInput in;
        in.kind = PanelInput::Kind::Select;
        in.selection = asked->selection;
        in.origin = "browser";
        const std::int32_t selection = in.selection;
        if (!pipeline.inputs().push(std::move(in))) return x.reply(busyResponse());
        return x.reply(jsonResponse({{"selection", selection}}));
    }
    // /control
    const auto control = body(live::parseControlRequest(req.body), x);
    if (!control) return;
    // The battery switch: the next update applies it (while paused, the
    // first update after).
    if (control->battery) {
        PanelInput in;
        in.kind = PanelInput::Kind::Battery;
        in.battery = *control->battery;
        in.origin = "browser";
        if (!pipeline.inputs().push(std::move(in))) return x.reply(busyResponse());
    }
    // A change of nothing is answered, not told to every viewer: a storm of
    // them must not push the frames out of the streams.
    const bool changed = control->paused && *control->paused != pipeline.paused();
    if (control->paused) pipeline.setPaused(*control->paused);
    std::lock_guard<std::mutex> lock(mutex);
    // The clicks the pipeline has not taken yet are refused; those it has
    // are answered after their update.
    if (control->paused.value_or(false)) {
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->reply->withdraw()) {
                it->respond(textResponse(409, "the simulation is paused"));
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
    }
    toldPaused = pipeline.paused();
    if (changed) streams->broadcast(metaJson());
    Json answer = {{"paused", pipeline.paused()}, {"update", update}, {"time", time}};
    if (control->battery) answer["battery"] = *control->battery;
    x.reply(jsonResponse(answer));
}

void LiveServer::Impl::stream(const web::Request& req, web::Exchange& x) {
    double scale = 1;
    if (auto s = req.param("scale")) {
        char* end = nullptr;
        scale = std::strtod(s->c_str(), &end);
        if (s->empty() || *end || !(scale >= live::kMinScale && scale <= live::kMaxScale) ||
            std::fabs(scale / live::kScaleStep - std::round(scale / live::kScaleStep)) > 1e-9)
            return x.reply(textResponse(400, "scale must be a multiple of 0.25 from 0.25 to 4"));
    }
    // A view's stream: only the view's pixels.
    std::string view;
    const ViewLayout* layout = nullptr;
    if (auto v = req.param("view")) {
        view = *v;
        for (const auto& [name, laid] : layouts)
            if (name == view) layout = &laid;
        if (!layout) return x.reply(textResponse(404, "no such view"));
    }
    std::string refusal;
    auto feed = streams->subscribe(std::min(scale, largestScale()), req.upgrade, refusal, view, layout);
    if (!feed) return x.reply(textResponse(503, refusal));
    pipeline.wake();  // its first picture is drawn at once, paused or not
    if (req.upgrade) return x.websocket(std::move(feed));
    Response head;
    head.type = "text/event-stream";
    head.headers = {{"Cache-Control", "no-store"}, {"X-Accel-Buffering", "no"}};
    x.stream(std::move(head), std::move(feed));
}

LiveServer::LiveServer(const ServeAddress& address, Pipeline& pipeline, RenderStage& stage, std::ostream& log)
    : impl_(std::make_unique<Impl>(pipeline, log)) {
    impl_->address = address;
    // When the encoder is done, the streams have more to send, and a scale
    // it was still busy with at the last update can be drawn now.
    impl_->streams = std::make_unique<live::FrameStreams>(stage, [s = impl_.get()] {
        if (s->http) s->http->wake();
        s->pipeline.wake();
    });
    impl_->streams->pausedBy([s = impl_.get()] { return s->pipeline.paused(); });
    // The names this server answers to are known once the port is.
    impl_->http =
        std::make_unique<web::Server>(address.host, address.port, std::vector<std::string>{}, web::Limits{},
                                      [this](const web::Request& req, web::Exchange& x) { impl_->handle(req, x); });
    impl_->port = impl_->http->port();
    impl_->http->setHosts(hostNames(address, impl_->port));
}

LiveServer::~LiveServer() { shutdown(); }

int LiveServer::port() const { return impl_->port; }

void LiveServer::begin(const Panel& panel, std::optional<double>) {
    impl_->panel = &panel;
    impl_->views =
        viewsJson(panel, [this](const std::string& line) { writeLines(impl_->log, "panelhost: " + line + "\n"); });
    for (const PanelView& v : panel.layout().views)
        if (std::optional<ViewLayout> laid = layoutView(panel, v))
            impl_->layouts.emplace_back(v.name, std::move(*laid));
    impl_->streams->start(impl_->describe(panel));
    impl_->http->start();
    live::announce(impl_->log, impl_->address, port());
}

bool LiveServer::wantsCalls() const {
    Impl& s = *impl_;
    std::lock_guard<std::mutex> lock(s.mutex);
    // The same condition under which frame() writes the state.
    return std::chrono::steady_clock::now() < s.stateWanted || !s.stateWaiters.empty();
}

void LiveServer::idle() {
    // Between updates (and while paused, when the panel stands still) what
    // was asked for since the last update is drawn as the panel is now.
    Impl& s = *impl_;
    {
        // A pause made elsewhere (the window's P key) is told to the viewers.
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.update >= 0 && s.pipeline.paused() != s.toldPaused) {
            s.toldPaused = s.pipeline.paused();
            s.streams->broadcast(s.metaJson());
        }
    }
    if (s.panel) s.catchUp(*s.panel);
}

void LiveServer::frame(const Frame& f) {
    Impl& s = *impl_;
    const auto now = std::chrono::steady_clock::now();
    bool writeState;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        writeState = now < s.stateWanted || !s.stateWaiters.empty();
    }
    std::string state = writeState ? panelState(f.panel, f.time).dump() : std::string();
    Json m;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.update = f.update;
        s.time = f.time;
        s.selection = f.panel.size() ? f.panel.gauge(0).selection() : 0;
        for (size_t w = 0; w < s.windows.size(); ++w) s.windowShown[w] = f.panel.windowVisible(s.windows[w].id);
        s.feed = f.feed;
        s.toldPaused = s.pipeline.paused();
        s.failed = failedSystems(f.aircraft.variables());
        s.battery = f.aircraft.battery();
        if (writeState) {
            s.state = std::move(state);
            s.stateUpdate = f.update;
            for (auto& answer : s.stateWaiters) answer(Impl::stateResponse(s.state));
            s.stateWaiters.clear();
        }
        m = s.metaJson();
    }
    s.streams->update(f.update, m);
}

void LiveServer::shutdown() {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto& c : s.waiting) c.reply->close();
    }
    s.streams->stop();
    if (s.http) s.http->stop();
    s.http.reset();
}

}  // namespace panelhost
