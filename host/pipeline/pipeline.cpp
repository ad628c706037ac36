#include "host/pipeline/pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "host/core/limits.h"

namespace panelhost {

namespace {

// A paced run that falls further behind than this slips instead.
constexpr double kMaxLag = 0.15;

class SteadyClock : public Clock {
public:
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::optional<double> t) override {
        if (!t) return cv.wait(lock);
        const auto at = std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(*t)));
        cv.wait_until(lock, at);
    }
};

}  // namespace

Clock& steadyClock() {
    static SteadyClock clock;
    return clock;
}

bool InputQueue::push(PanelInput input) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inputs_.size() >= kCapacity) return false;
    inputs_.push_back(std::move(input));
    return true;
}

size_t InputQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_.size();
}

std::vector<PanelInput> InputQueue::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(inputs_, {});
}

std::int64_t updateAt(double seconds) {
    // Callers check their times (runTimeFault); anything else is held to
    // the longest run here, so that the cast below is defined.
    seconds = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, kMaxRunSeconds);
    // A little slack so that 2.5 s is update 45 despite rounding.
    return static_cast<std::int64_t>(std::floor(seconds * kUpdatesPerSecond + 1e-6));
}

Pipeline::Pipeline(Source& source, Aircraft& aircraft, Panel& panel, std::function<void(const std::string&)> log)
    : source_(source), aircraft_(aircraft), panel_(panel), log_(std::move(log)), clock_(&steadyClock()) {}

void Pipeline::setPaused(bool paused) {
    {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        if (paused == paused_.load()) return;
        const double now = clock_->now();
        if (paused)
            pausedAt_ = now;
        else if (started_)
            origin_ += now - pausedAt_;
        paused_.store(paused);
    }
    changed_.notify_all();
}

void Pipeline::notify() {
    // Taking the lock orders the change before the waiting run's next look.
    { std::lock_guard<std::mutex> lock(pauseMutex_); }
    changed_.notify_all();
}

void Pipeline::requestStop() {
    stop_.store(true);
    for (Sink* s : sinks_) s->interrupt();
    notify();
}

void Pipeline::wake() {
    {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

bool Pipeline::waitFor(double time) {
    const bool paced = paced_ || source_.live();
    std::unique_lock<std::mutex> lock(pauseMutex_);
    for (;;) {
        if (stop_.load()) return false;
        // The pause, its origin and the due time are read under one lock: a
        // resume cannot land between them and look like lag.
        const bool paused = paused_.load();
        if (!paused && !paced) return true;
        const double due = origin_ + time, now = clock_->now();
        if (!paused && now >= due) {
            if (now - due > kMaxLag) origin_ += now - due;
            return true;
        }
        if (woken_) {
            woken_ = false;
            lock.unlock();
            for (Sink* s : sinks_) s->idle();
            lock.lock();
            continue;
        }
        clock_->waitUntil(lock, changed_, paused ? std::nullopt : std::optional(due));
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
            const Frame frame{n, time, panel_, aircraft_, source_.status()};
            for (Sink* s : sinks_)
                if (s->wants(n)) s->frame(frame);
            // After the sinks: whoever waits for a reply finds the frame of
            // its update already published.
            for (const auto& r : replies) {
                ClickReply& v = r->value();
                v.update = n;
                v.time = time;
                if (v.gauge >= 0) {
                    const GaugeStep& made = panel_.madeBy(size_t(v.gauge));
                    v.sent = made.events;
                    v.windowsToggled = made.windows;
                }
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
