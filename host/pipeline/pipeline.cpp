#include "host/pipeline/pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "host/core/limits.h"

namespace panelhost {

void InputQueue::push(PanelInput input) {
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_.push_back(std::move(input));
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
    : source_(source), aircraft_(aircraft), panel_(panel), log_(std::move(log)) {}

Pipeline::Outcome Pipeline::run(std::optional<double> end) {
    if (!end) end = source_.duration();
    // The last update, or -1 for a run until stopped.
    const std::int64_t last = end ? updateAt(*end) : -1;
    const auto start = std::chrono::steady_clock::now();
    try {
        for (Sink* s : sinks_) s->begin(panel_, end ? std::optional(double(last) / kUpdatesPerSecond) : std::nullopt);
        for (std::int64_t n = 0; last < 0 || n <= last; ++n) {
            if (stop_.load()) {
                for (Sink* s : sinks_) s->abandon();
                return Outcome::Stopped;
            }
            const double time = double(n) / kUpdatesPerSecond;
            if (source_.live()) std::this_thread::sleep_until(start + std::chrono::duration<double>(time));
            bool calls = false;
            for (Sink* s : sinks_) calls = calls || (s->wantsCalls() && s->wants(n));
            panel_.recordCalls(calls);
            std::vector<PanelInput> inputs;
            source_.feed(time, aircraft_, inputs);
            for (const PanelInput& in : inputs) panel_.apply(in);
            // Inputs from sinks (a browser) may name what is not there: that
            // is their fault, not the run's.
            for (const PanelInput& in : queue_.take()) {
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
        }
    } catch (...) {
        for (Sink* s : sinks_) s->abandon();
        throw;
    }
    for (Sink* s : sinks_) s->finish();
    return Outcome::Finished;
}

}  // namespace panelhost
