#include "host/sinks/live/streams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "host/render/render_stage.h"
#include "host/sinks/live/base64.h"
#include "host/sinks/live/png.h"
#include "host/sinks/live/view_picture.h"

namespace panelhost::live {

using namespace std::chrono_literals;
using web::Message;
using web::Response;

namespace {

constexpr int kMaxStreams = 32;         // browsers watching at once
constexpr size_t kRecentMessages = 54;  // three seconds of updates kept for slow readers
constexpr auto kWantedFor = 3s;         // /frame.png asked for: scale 1 kept drawn this long
constexpr auto kKeptFor = 30s;          // and then kept, undrawn, this long

using Text = std::shared_ptr<const std::string>;

Text shared(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

std::string eventMessage(const char* event, const std::string& data) {
    return std::string("event: ") + event + "\ndata: " + data + "\n\n";
}

Response pngResponse(const std::string& png) {
    Response r;
    r.type = "image/png";
    r.body = png;
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

// One changed rectangle of a frame, encoded.
struct EncodedRect {
    PixelBox r;
    std::string png;
};

// A frame message in both of the streams' forms, each built when a stream
// of that form first reads it (the streams' mutex held), so that nobody
// pays for a form nobody reads: server-sent events carry the rectangles'
// PNGs in base64 in the JSON; a WebSocket message is binary: the JSON's
// length (4 bytes, little-endian), the JSON, whose rects give each PNG's
// size in place of the PNG, then the PNGs one after the other.
struct Update {
    std::int64_t seq;
    std::shared_ptr<const Json> meta;
    std::shared_ptr<const std::vector<EncodedRect>> rects;
    mutable Text sse, ws;

    const Text& sseText() const {
        if (!sse) {
            Json m = *meta, list = Json::array();
            for (const EncodedRect& e : *rects)
                list.push_back(
                    {{"x", e.r.x0}, {"y", e.r.y0}, {"w", e.r.width()}, {"h", e.r.height()}, {"png", base64(e.png)}});
            m["rects"] = std::move(list);
            sse = shared(eventMessage("frame", m.dump()));
        }
        return sse;
    }
    const Text& wsText() const {
        if (!ws) {
            Json m = *meta, list = Json::array();
            size_t bytes = 0;
            for (const EncodedRect& e : *rects) {
                list.push_back(
                    {{"x", e.r.x0}, {"y", e.r.y0}, {"w", e.r.width()}, {"h", e.r.height()}, {"size", e.png.size()}});
                bytes += e.png.size();
            }
            m["rects"] = std::move(list);
            const std::string json = m.dump();
            std::string binary;
            binary.reserve(4 + json.size() + bytes);
            const std::uint32_t n = std::uint32_t(json.size());
            for (int i = 0; i < 4; ++i) binary += char((n >> (8 * i)) & 0xFF);
            binary += json;
            for (const EncodedRect& e : *rects) binary += e.png;
            ws = shared(std::move(binary));
        }
        return ws;
    }
};

Update makeUpdate(std::int64_t seq, Json meta, std::vector<EncodedRect> rects) {
    return {seq, std::make_shared<const Json>(std::move(meta)),
            std::make_shared<const std::vector<EncodedRect>>(std::move(rects)), nullptr, nullptr};
}

}  // namespace

double drawnScale(double scale) {
    for (double d : kDrawnScales)
        if (d >= scale - 1e-9) return d;
    return kDrawnScales[std::size(kDrawnScales) - 1];
}

struct FrameStreams::Impl {
    RenderStage& stage;
    std::function<void()> wake;
    std::function<bool()> pausedNow;  // whether the run is paused now
    Json description;
    std::thread encoder;

    // Everything below under mutex.
    std::mutex mutex;
    std::condition_variable work;  // the encoder's
    bool stopping = false;
    Json meta;  // the latest, for whole pictures
    std::chrono::steady_clock::time_point pictureWanted;

    // A whole picture a stream can start from, and /frame.png's answer.
    struct Key {
        std::int64_t seq, update;
        Text png;
        Update frame;
    };
    // A drawn scale. The pipeline has the stage draw it and leaves the
    // picture in job; the encoder compares it with the last picture it
    // encoded (pixels), encodes what changed and appends the update to
    // recent. Streams of the scale read recent.
    struct Channel {
        double scale;
        // A view's channel: its pictures put together from the stage's, in
        // a picture of its own that the encoder reads while busy.
        std::string view;  // empty: the whole panel
        ViewPicture composed;
        // The stage's picture, read by the encoder: the pipeline draws the
        // scale again only once the encoder is done with it.
        std::optional<PixelView> job;
        Json jobMeta;
        std::vector<PixelBox> jobRegions;
        std::int64_t jobUpdate = -1, encodedUpdate = -1;
        bool encoded = false;  // pixels holds the last encoded picture
        Pixels pixels;         // the encoder's (moved out while it works)
        int width = 0, height = 0;
        std::int64_t seq = 0;
        std::deque<Update> recent;
        std::optional<Key> key;
        bool wantKey = false;
        std::vector<std::function<void(Response)>> pngWaiters;  // /frame.png, channel 0
        int subscribers = 0;
        bool busy = false;  // the encoder works on it, unlocked
        bool inUse() const { return job || busy; }
    };
    std::vector<std::unique_ptr<Channel>> channels;  // [0]: scale 1, for /frame.png too
    int streams = 0;
    std::set<double> held;  // the scales whose renderer the stage keeps for the channels

    struct ChannelStream;

    Impl(RenderStage& s, std::function<void()> w) : stage(s), wake(std::move(w)) {
        channels.push_back(std::make_unique<Channel>());
        channels[0]->scale = 1;
    }

    // Has the stage draw a channel's scale for update and leaves the
    // picture to the encoder, unless the encoder still has the last one.
    // Pipeline thread; mutex not held.
    void draw(Channel& c, std::int64_t update, const Json& m) {
        std::int64_t last;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (c.inUse() || c.jobUpdate == update) return;
            // The stage keeps a scale's renderer while a channel draws it.
            if (held.insert(c.scale).second) stage.use(c.scale);
            // The stage's picture of a scale stays as it is while the
            // encoder reads it for the whole panel's channel.
            if (!c.view.empty())
                for (auto& o : channels)
                    if (o->view.empty() && o->scale == c.scale && o->inUse() && o->jobUpdate != update) return;
            last = c.jobUpdate;
        }
        const StageFrame& f = stage.frame(update, c.scale);
        // Where the picture may differ from the last one encoded: what the
        // stage drew since, or everything when the stage's last frame of
        // this scale was not ours.
        std::vector<PixelBox> changed;
        if (f.previous == last)
            changed = f.changed;
        else
            changed.push_back({0, 0, f.width, f.height});
        PixelView now = viewOf(f.image);
        if (!c.view.empty()) {
            // The view's pieces of what changed, copied into its picture.
            changed = composeView(c.composed, now, changed);
            now = c.composed.pixels.view();
        }
        std::lock_guard<std::mutex> lock(mutex);
        c.job = now;
        c.jobMeta = m;
        c.jobUpdate = update;
        c.jobRegions = std::move(changed);
        work.notify_all();
    }

    // The encoder's thread: every job and every whole picture asked for.
    // A picture that cannot be encoded (out of memory) is dropped, and the
    // channel's streams start again from a whole picture.
    void encode() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            Channel* c = nullptr;
            work.wait(lock, [&] {
                if (stopping) return true;
                for (auto& ch : channels)
                    if (ch->job || (ch->wantKey && ch->encoded)) return c = ch.get(), true;
                return false;
            });
            if (stopping) return;
            c->busy = true;
            try {
                encodeChannel(lock, *c);
            } catch (const std::exception&) {
                if (!lock.owns_lock()) lock.lock();
                c->job.reset();
                c->encoded = false;
                ++c->seq;
            }
            c->busy = false;
            lock.unlock();
            wake();
            lock.lock();
        }
    }

    // Mutex held on entry and exit, released while encoding.
    void encodeChannel(std::unique_lock<std::mutex>& lock, Channel& c) {
        if (c.job) {
            const PixelView now = *c.job;
            Json m = std::move(c.jobMeta);
            const std::vector<PixelBox> regions = std::move(c.jobRegions);
            const bool first = !c.encoded;
            Pixels before = first ? Pixels{} : std::move(c.pixels);
            lock.unlock();
            std::vector<EncodedRect> rects;
            if (first) {
                before = copyOf(now);
            } else {
                std::vector<PixelBox> dirty;
                for (PixelBox r : regions) {
                    r = {std::clamp(r.x0, 0, now.width), std::clamp(r.y0, 0, now.height),
                         std::clamp(r.x1, 0, now.width), std::clamp(r.y1, 0, now.height)};
                    if (r.empty()) continue;
                    if (auto d = changedWithin(before.view(), now, r)) dirty.push_back(*d);
                }
                mergeTouching(dirty);
                for (const PixelBox& r : dirty) {
                    rects.push_back({r, encodePng(now, r)});
                    copyRect(now, before, r);
                }
            }
            lock.lock();
            c.job.reset();  // the stage's picture is the pipeline's again
            c.pixels = std::move(before);
            c.encoded = true;
            c.width = c.pixels.width, c.height = c.pixels.height;
            c.encodedUpdate = c.jobUpdate;
            if (first) {
                c.recent.clear();
                c.key.reset();
                c.wantKey = true;
            } else {
                // A pause asked for while this was drawn has been told
                // already; a frame that says otherwise after it would undo
                // that on the page.
                if (pausedNow) m["paused"] = pausedNow();
                ++c.seq;
                c.recent.push_back(makeUpdate(c.seq, std::move(m), std::move(rects)));
                while (c.recent.size() > kRecentMessages) c.recent.pop_front();
                if (!c.pngWaiters.empty()) c.wantKey = true;
            }
        }
        if (c.wantKey && c.encoded) {
            c.wantKey = false;
            // Read in place, unlocked: only this thread writes a channel's
            // pixels, and it is busy here (a copy would be a whole frame
            // more at the peak: 94 MB at scale 4).
            const PixelView p = c.pixels.view();
            const std::int64_t seq = c.seq, at = c.encodedUpdate;
            Json m = meta;
            lock.unlock();
            std::string png = encodePng(p, {0, 0, p.width, p.height});
            Update frame = makeUpdate(seq, std::move(m), {{{0, 0, p.width, p.height}, png}});
            lock.lock();
            c.key = Key{seq, at, shared(std::move(png)), std::move(frame)};
            // The waiters asked at this update or before.
            if (!c.job) {
                for (auto& answer : c.pngWaiters) answer(pngResponse(*c.key->png));
                c.pngWaiters.clear();
            }
        }
    }
};

// One browser's stream of a channel: the panel, a whole picture, then
// every update after it. A reader that has fallen out of the kept updates
// gets a whole picture again.
struct FrameStreams::Impl::ChannelStream : web::ClientStream {
    ChannelStream(Impl& s, Channel& c, bool ws) : s_(s), c_(c), ws_(ws) {}
    ~ChannelStream() override {
        std::lock_guard<std::mutex> lock(s_.mutex);
        --c_.subscribers;
        --s_.streams;
    }

    std::vector<Message> next() override {
        std::lock_guard<std::mutex> lock(s_.mutex);
        std::vector<Message> out;
        if (s_.stopping || !c_.encoded) return out;
        const bool behind = seen_ < 0 || (!c_.recent.empty() && c_.recent.front().seq > seen_ + 1) ||
                            (c_.recent.empty() && seen_ < c_.seq);
        if (behind) {
            // A whole picture, if one is at hand that the kept updates
            // carry on from; else one is asked for.
            const bool usable =
                c_.key && (c_.recent.empty() ? c_.key->seq == c_.seq : c_.recent.front().seq <= c_.key->seq + 1);
            if (!usable) {
                c_.wantKey = true;
                s_.work.notify_all();
                return out;
            }
            if (!panelSent_) {
                Json d = s_.description;
                d["scale"] = c_.scale;
                if (!c_.view.empty()) d["view"] = c_.view;
                d["imageWidth"] = c_.width;
                d["imageHeight"] = c_.height;
                out.push_back(ws_ ? Message{shared(d.dump()), false}
                                  : Message{shared(eventMessage("panel", d.dump()))});
                panelSent_ = true;
            }
            out.push_back(message(c_.key->frame));
            seen_ = c_.key->seq;
        }
        for (const Update& u : c_.recent)
            if (u.seq > seen_) out.push_back(message(u));
        seen_ = std::max(seen_, c_.seq);
        return out;
    }

private:
    Message message(const Update& u) const { return ws_ ? Message{u.wsText(), true} : Message{u.sseText(), false}; }
    Impl& s_;
    Channel& c_;
    bool ws_;
    bool panelSent_ = false;
    std::int64_t seen_ = -1;
};

FrameStreams::FrameStreams(RenderStage& stage, std::function<void()> wake)
    : impl_(std::make_unique<Impl>(stage, std::move(wake))) {}

FrameStreams::~FrameStreams() { stop(); }

void FrameStreams::pausedBy(std::function<bool()> paused) { impl_->pausedNow = std::move(paused); }

void FrameStreams::start(Json description) {
    impl_->description = std::move(description);
    impl_->encoder = std::thread([impl = impl_.get()] { impl->encode(); });
}

void FrameStreams::stop() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
        impl_->work.notify_all();
    }
    if (impl_->encoder.joinable()) impl_->encoder.join();
}

std::shared_ptr<web::ClientStream> FrameStreams::subscribe(double scale, bool websocket, std::string& refusal,
                                                           const std::string& view, const ViewLayout* layout) {
    Impl& s = *impl_;
    scale = drawnScale(scale);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.streams >= kMaxStreams) {
        refusal = "too many browsers are watching";
        return nullptr;
    }
    Impl::Channel* channel = nullptr;
    const std::string name = layout ? view : std::string();
    for (auto& c : s.channels)
        if (c->scale == scale && c->view == name) channel = c.get();
    if (!channel) {
        s.channels.push_back(std::make_unique<Impl::Channel>());
        channel = s.channels.back().get();
        channel->scale = scale;
        channel->view = name;
        if (layout) channel->composed = viewPicture(*layout, scale);
    }
    ++channel->subscribers;
    ++s.streams;
    return std::make_shared<Impl::ChannelStream>(s, *channel, websocket);
}

void FrameStreams::picture(std::int64_t update, web::Exchange& x) {
    Impl& s = *impl_;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pictureWanted = std::chrono::steady_clock::now() + kWantedFor;
    Impl::Channel& c = *s.channels[0];
    if (c.key && c.key->update == update && !c.job) return x.reply(pngResponse(*c.key->png));
    c.pngWaiters.push_back(x.defer(10s, web::textResponse(503, "the picture was not ready in time")));
    if (c.encodedUpdate == update) {
        c.wantKey = true;
        s.work.notify_all();
    }
}

void FrameStreams::broadcast(const Json& meta) {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.meta = meta;
        for (auto& c : s.channels)
            if (c->encoded) {
                ++c->seq;
                c->recent.push_back(makeUpdate(c->seq, meta, {}));
                while (c->recent.size() > kRecentMessages) c->recent.pop_front();
            }
    }
    s.wake();
}

void FrameStreams::update(std::int64_t update, const Json& meta) {
    Impl& s = *impl_;
    const auto now = std::chrono::steady_clock::now();
    std::vector<Impl::Channel*> due;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.meta = meta;
        // A scale no one watches any more is dropped, and its renderer
        // (scale 1's channel stays, for /frame.png).
        for (auto it = s.channels.begin() + 1; it != s.channels.end();)
            if ((*it)->subscribers == 0 && !(*it)->busy) {
                const double scale = (*it)->scale;
                it = s.channels.erase(it);
                // (The renderer stays while another channel draws at its scale.)
                if (std::none_of(s.channels.begin(), s.channels.end(), [&](auto& c) { return c->scale == scale; }) &&
                    s.held.erase(scale))
                    s.stage.release(scale);
            } else {
                ++it;
            }
        // Scale 1, kept for /frame.png: once nobody has watched it or asked
        // for the picture for a while, its pixels and renderer go too
        // (made again when next asked for, as at the start).
        Impl::Channel& one = *s.channels[0];
        const bool idle =
            one.subscribers == 0 && !one.inUse() && one.pngWaiters.empty() && now >= s.pictureWanted + kKeptFor;
        if (idle && one.encoded) {
            one.encoded = false;
            one.wantKey = false;
            one.pixels = Pixels{};
            one.key.reset();
            one.recent.clear();
            one.jobUpdate = one.encodedUpdate = -1;
        }
        // (The renderer stays while a view's channel draws at scale 1.)
        if (idle && std::none_of(s.channels.begin() + 1, s.channels.end(), [](auto& c) { return c->scale == 1; }) &&
            s.held.erase(1))
            s.stage.release(1);
        for (auto& c : s.channels)
            if (c->subscribers > 0 || (c == s.channels[0] && (now < s.pictureWanted || !c->pngWaiters.empty())))
                due.push_back(c.get());
    }
    for (Impl::Channel* c : due) s.draw(*c, update, meta);
}

void FrameStreams::catchUp(std::int64_t update, const Json& meta) {
    Impl& s = *impl_;
    std::vector<Impl::Channel*> due;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto& c : s.channels)
            if (!c->inUse() && c->jobUpdate != update &&
                (c->subscribers > 0 || (c == s.channels[0] && !c->pngWaiters.empty())))
                due.push_back(c.get());
    }
    for (Impl::Channel* c : due) s.draw(*c, update, meta);
}

}  // namespace panelhost::live
