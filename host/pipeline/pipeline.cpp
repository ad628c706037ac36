#include "host/pipeline/pipeline.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace panelhost {

namespace {

// A paced run that falls further behind than this slips instead.
constexpr double kMaxLag = 0.15;
// How often a waiting run looks again (at a pause, and a stop from a signal
// handler, which cannot wake it).
constexpr double kEarlySlice = 0.005, kPausedSlice = 0.02;

class SteadyClock : public Clock {
public:
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void sleepUntil(double t) override {
        const double wait = t - now();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
};

}  // namespace

Clock& steadyClock() {
    static SteadyClock clock;
    return clock;
}

void InputQueue::push(PanelInput input) {
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_.push_back(std::move(input));
}

std::vector<PanelInput> InputQueue::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(inputs_, {});
}

std::int64_t updateAt(double seconds) {
    // A little slack so that 2.5 s is update 45 despite rounding.
    return static_cast<std::int64_t>(std::floor(seconds * kUpdatesPerSecond + 1e-6));
}

Pipeline::Pipeline(Source& source, Aircraft& aircraft, Panel& panel, std::function<void(const std::string&)> log)
    : source_(source), aircraft_(aircraft), panel_(panel), log_(std::move(log)), clock_(&steadyClock()) {}

void Pipeline::setPaused(bool paused) {
    std::lock_guard<std::mutex> lock(pauseMutex_);
    if (paused == paused_.load()) return;
    const double now = clock_->now();
    if (paused)
        pausedAt_ = now;
    else if (started_)
        origin_ += now - pausedAt_;
    paused_.store(paused);
}

bool Pipeline::waitFor(double time) {
    const bool paced = paced_ || source_.live();
    for (;;) {
        if (stop_.load()) return false;
        double due;
        {
            std::lock_guard<std::mutex> lock(pauseMutex_);
            due = origin_ + time;
        }
        const bool paused = paused_.load();
        if (!paused && !paced) return true;
        const double now = clock_->now();
        if (!paused && now >= due) {
            if (now - due > kMaxLag) {
                std::lock_guard<std::mutex> lock(pauseMutex_);
                origin_ += now - due;
            }
            return true;
        }
        for (Sink* s : sinks_) s->idle();
        clock_->sleepUntil(paused ? now + kPausedSlice : std::min(due, now + kEarlySlice));
    }
}

Pipeline::Outcome Pipeline::run(std::optional<double> end) {
    if (!end) end = source_.duration();
    // The last update the source is fed, or -1 for a source until stopped;
    // the run's last update, or -1 for a run until stopped.
    const std::int64_t fed = end ? updateAt(*end) : -1;
    const std::int64_t last = hold_ ? -1 : fed;
    ended_.store(false);
    {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        origin_ = clock_->now();
        if (paused_.load()) pausedAt_ = origin_;
        started_ = true;
    }
    try {
        for (Sink* s : sinks_)
            s->begin(panel_, last >= 0 ? std::optional(double(last) / kUpdatesPerSecond) : std::nullopt);
        std::vector<std::shared_ptr<InputReply>> replies;
        for (std::int64_t n = 0; last < 0 || n <= last; ++n) {
            const double time = double(n) / kUpdatesPerSecond;
            if (!waitFor(time)) {
                for (Sink* s : sinks_) s->abandon();
                return Outcome::Stopped;
            }
            bool calls = false;
            for (Sink* s : sinks_) calls = calls || (s->wantsCalls() && s->wants(n));
            panel_.recordCalls(calls);
            std::vector<PanelInput> inputs;
            if (fed < 0 || n <= fed)
                source_.feed(time, aircraft_, inputs);
            else
                ended_.store(true);
            for (PanelInput& in : inputs) {
                if (in.reply && !in.reply->claim()) continue;
                if (in.reply) replies.push_back(in.reply);
                panel_.apply(in);
            }
            // Inputs from sinks (a browser) may name what is not there: that
            // is their fault, not the run's.
            for (PanelInput& in : queue_.take()) {
                if (in.reply && !in.reply->claim()) continue;  // withdrawn
                if (in.reply) replies.push_back(in.reply);
                try {
                    panel_.apply(in);
                } catch (const HostError& e) {
                    if (log_) log_(e.what());
                }
            }
            aircraft_.update();
            panel_.update();
            const Frame frame{n, time, panel_, aircraft_};
            for (Sink* s : sinks_)
                if (s->wants(n)) s->frame(frame);
            // After the sinks: whoever waits for a reply finds the frame of
            // its update already published.
            for (const auto& r : replies) {
                r->value().update = n;
                r->value().time = time;
                r->deliver();
            }
            replies.clear();
        }
    } catch (...) {
        for (Sink* s : sinks_) s->abandon();
        throw;
    }
    for (Sink* s : sinks_) s->finish();
    return Outcome::Finished;
}

}  // namespace panelhost
