// What a source or a sink does to the panel, as a pilot (or a browser)
// would: a click or a highlight selection, a window shown or hidden, an
// event sent; or, as an instructor would, a system failed or restored. It crosses parts (sources and
// sinks make it, the panel takes it), so it has a header of its own.
//
// An input may carry a reply: the panel fills it with what the click hit
// when it takes the input, the pipeline completes it after the update that
// delivered it and pushes it to whoever made the input (a browser's
// request), through the callback given, or to a thread that waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/core/loaded_gauge.h"

namespace panelhost {

// What one click hit and what came of it, as the panel took it.
struct ClickReply {
    std::int64_t update = -1;         // the update that delivered the click
    double time = 0;                  // its simulated time
    int x = 0, y = 0;                 // the click's pixels, as the input gave them
    int gauge = -1;                   // the gauge's index on the panel; -1: no gauge there
    std::string module;               // the gauge's module, as the panel file names it
    std::string name;                 // the gauge's name
    int area = -1;                    // index into the gauge's mouseAreas() of the child hit; -1 none
    u32 help = 0;                     // help id of the innermost enclosing parent that has one
    const char* helpText = nullptr;   // its text, if the panel has one
    u32 event = 0;                    // the event of the area hit; 0 none
    const char* eventName = nullptr;  // its catalogue name, if known
    bool handled = false;             // a handler ran
    std::int32_t result = 0;          // the handler's result
    std::vector<SentEvent> sent;      // every event the gauge sent in that update
    std::vector<u32> windowsToggled;  // every window toggle the gauge made in it
};

// The slot an input's reply comes back in. The pipeline claims it when it
// takes the input, the panel fills it, the pipeline delivers it after the
// update; any other thread waits for it or withdraws the input.
class InputReply {
public:
    // Pipeline thread: false when the input was withdrawn (drop it).
    bool claim() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Waiting) return false;
        state_ = State::Taken;
        return true;
    }
    // Pipeline thread, between claim and deliver.
    ClickReply& value() { return value_; }
    // Marks the reply done and pushes it to the callback, if one was given
    // (called here, without the reply's lock).
    void deliver() {
        std::function<void(const ClickReply&)> call;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (state_ != State::Taken) return;
            state_ = State::Done;
            call = std::move(onDelivered_);
            changed_.notify_all();
        }
        if (call) call(value_);
    }

    // Before the input is pushed: where the reply goes once delivered, on
    // the pipeline's thread (it must not block). A withdrawn or closed
    // input never calls it.
    void onDelivered(std::function<void(const ClickReply&)> call) {
        std::lock_guard<std::mutex> lock(mutex_);
        onDelivered_ = std::move(call);
    }

    // Any thread: drops the input unless the pipeline has taken it already;
    // true when it was dropped (the waiter gets no reply).
    bool withdraw() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Waiting) return false;
        state_ = State::Closed;
        changed_.notify_all();
        return true;
    }
    // Any thread: no reply will come (the run is ending); wakes the waiter.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Done) state_ = State::Closed;
        changed_.notify_all();
    }
    // Waits at most timeout for the reply; nothing if it was withdrawn,
    // closed or is not there in time.
    std::optional<ClickReply> wait(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return state_ == State::Done || state_ == State::Closed; });
        if (state_ != State::Done) return std::nullopt;
        return value_;
    }

private:
    enum class State { Waiting, Taken, Done, Closed };
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Waiting;
    ClickReply value_;
    std::function<void(const ClickReply&)> onDelivered_;
};

struct PanelInput {
    enum class Kind { Click, Select, Failure, Window, Event, Battery } kind = Kind::Click;
    // Click: panel pixels when gauge is empty, else the background pixels of
    // the gauge named (its module file name, as the panel file gives it).
    std::string gauge;
    int x = 0, y = 0;
    std::int32_t selection = 0;  // Select: the id (0 clears)
    std::uint32_t system = 0;    // Failure: the system's key (aircraft's systems())
    bool failed = false;         // Failure: failed, or restored
    bool battery = false;        // Battery: the switch on, or off
    std::uint32_t window = 0;    // Window: the id
    std::optional<bool> shown;   // Window: shown or hidden; none toggles it
    std::uint32_t event = 0;     // Event: the id, sent to the aircraft as a gauge sends it
    std::uint32_t value = 0;     // Event: its value
    std::string origin;          // for messages: "demo.flight: line 12"
    // Where the answer goes; none: nobody waits for it.
    std::shared_ptr<InputReply> reply;
};

}  // namespace panelhost
