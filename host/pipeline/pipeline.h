// The pipeline: source -> aircraft -> panel -> (renderer) -> sinks, one
// update every 1/18 simulated second. docs/pipeline.md describes the parts
// and how a new source or sink plugs in.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/aircraft/aircraft.h"
#include "host/panel/panel.h"
#include "host/sources/source.h"

namespace panelhost {

// One update's result, shown to the sinks. Valid only during the call.
struct Frame {
    std::int64_t update;  // 0, 1, 2, ...
    double time;          // update / 18, seconds
    const Panel& panel;
    const Aircraft& aircraft;
    std::optional<LinkStatus> feed = {};  // the source's feed, for a source that has one
};

// Takes frames or state; never changes the panel or the aircraft. A sink
// that has clicks or selections to give (a browser) pushes them into the
// pipeline's InputQueue, which the next update delivers to the panel.
class Sink {
public:
    virtual ~Sink() = default;
    // Before the first update: the time of the last update the run will
    // make, or nullopt for a run until stopped.
    virtual void begin(const Panel& /*panel*/, std::optional<double> /*end*/) {}
    // Whether frame() wants this update; updates it does not want cost it
    // nothing (a picture at one moment skips the rest).
    virtual bool wants(std::int64_t /*update*/) const { return true; }
    // Whether frame() reads the gauges' service calls (lastUpdate's calls,
    // panelState); updates no sink wants them for record none.
    virtual bool wantsCalls() const { return true; }
    virtual void frame(const Frame& frame) = 0;
    // On the pipeline's thread, while a paced or paused run waits for its
    // next update, once after every Pipeline::wake() (a browser that
    // arrives while the run is paused still gets its picture). The panel is
    // as the last frame left it.
    virtual void idle() {}
    // After the last update of a run that ended normally: write the output.
    virtual void finish() {}
    // The run was stopped or failed: drop what is half done.
    virtual void abandon() {}
    // From any thread, when the run is asked to stop: a frame() that waits
    // on something outside (a video encoder that takes nothing) returns
    // soon, its frame dropped; abandon() follows.
    virtual void interrupt() {}
};

// Panel inputs from other threads (a live server's clicks): pushed any
// time, delivered at the start of the next update, in order. Bounded: a
// flood of inputs while the run is paused (or stalled) is refused, not
// kept.
class InputQueue {
public:
    static constexpr size_t kCapacity = 1024;
    // False, and the input dropped, when kCapacity inputs wait already.
    bool push(PanelInput input);
    std::vector<PanelInput> take();
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<PanelInput> inputs_;
};

// The update number for a time: the last update at or before it. Times
// outside 0 .. kMaxRunSeconds (and NaN) count as the nearer end.
std::int64_t updateAt(double seconds);

// The wall clock a paced run follows: steady seconds from any origin. Tests
// give a clock of their own, so that nothing waits for real.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() = 0;  // any thread
    // Waits on cv, with lock held on entry and exit, until it is notified or
    // the clock reaches t (nullopt: no deadline); it may return earlier or
    // later (the pipeline looks again).
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           std::optional<double> t) = 0;
};
// std::chrono::steady_clock.
Clock& steadyClock();

class Pipeline {
public:
    // log receives lines about inputs that could not be delivered.
    Pipeline(Source& source, Aircraft& aircraft, Panel& panel, std::function<void(const std::string&)> log = {});

    void addSink(Sink& sink) { sinks_.push_back(&sink); }  // before run()
    InputQueue& inputs() { return queue_; }

    // Paced: update n is made at n / 18 s of wall-clock time from the start
    // (a live source is always paced). A run that falls behind (a busy
    // machine) slips rather than racing through the missed updates.
    void setPaced(bool on) { paced_ = on; }
    // Hold after the end: a bounded source that has played to its end is fed
    // no more and the panel keeps its last state, its knobs still turning
    // (inputs are still delivered and the gauges updated), until stopped.
    void setHoldAfterEnd(bool on) { hold_ = on; }
    void setClock(Clock& clock) { clock_ = &clock; }

    // From any thread. Paused, no update is made and the simulated time
    // stands still; running again goes on from where it stopped, without
    // making up the paused time. Inputs pushed while paused wait.
    void setPaused(bool paused);
    bool paused() const { return paused_.load(); }
    // Whether a held source has played to its end.
    bool ended() const { return ended_.load(); }

    enum class Outcome { Finished, Stopped };
    // Runs updates 0 .. updateAt(end): end defaults to the source's duration;
    // with neither, or holding after the end, until stopped. Each update:
    // the source feeds the time's variables and inputs, queued inputs
    // follow, the panel takes them, the aircraft applies its events, the
    // panel's gauges update, the sinks take the frame, then the inputs'
    // replies are delivered. Throws HostError for a fault (sinks abandoned first).
    Outcome run(std::optional<double> end = std::nullopt);
    // From any thread (not a signal handler: the run's command turns a
    // signal into this call): the run ends before its next update,
    // abandoning the sinks' output; a sink waiting in frame() is
    // interrupted.
    void requestStop();
    // From any thread: a run that waits for its next update (or is paused)
    // lets every sink's idle() run once, now. A sink calls it when it has
    // something to do between updates (a browser asked for a picture).
    void wake();

private:
    // Waits until update time is due and the run is not paused; false when
    // stopped meanwhile. It sleeps until then, waking only for wake(), a
    // pause or a stop: no polling.
    bool waitFor(double time);
    void notify();

    Source& source_;
    Aircraft& aircraft_;
    Panel& panel_;
    std::function<void(const std::string&)> log_;
    std::vector<Sink*> sinks_;
    InputQueue queue_;
    std::atomic<bool> stop_{false};
    bool paced_ = false, hold_ = false;
    Clock* clock_;
    std::atomic<bool> paused_{false}, ended_{false};
    // Under pauseMutex_: the wall-clock time of update 0's due time, moved
    // on by every pause and slip, when the pause began, and whether a wake
    // waits to be answered. paused_ changes only under it too, so that the
    // waiting run reads the pause and its origin as one.
    std::mutex pauseMutex_;
    std::condition_variable changed_;
    bool started_ = false, woken_ = false;
    double origin_ = 0, pausedAt_ = 0;
};

}  // namespace panelhost
