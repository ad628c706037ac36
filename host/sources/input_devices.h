// Input devices as a source of panel inputs: the devices that the panel
// file's [inputs] bindings name (host/sources/input_bindings.h), read with
// libevdev on a thread of their own; each press, release and detent becomes
// the binding's panel inputs, handed to push (the run gives the pipeline's
// input queue), so that they reach the gauges exactly as a click does.
//
// A device that is not there, or is unplugged, is said once and waited for:
// inotify on its folder (/dev/input) reopens it when it comes back. A device
// is read alongside other programs unless its binding says grab.
#pragma once

#include <linux/input.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sources/input_bindings.h"

struct libevdev;

namespace panelhost {

// What a device says of itself, for matching it to a binding's DeviceMatch
// and for the list of devices.
struct DeviceIdentity {
    std::string node;  // /dev/input/event5, as opened
    std::string name;  // empty where the file is no evdev device (a pipe)
    std::uint16_t vendor = 0, product = 0, bus = 0;
    bool evdev = false;  // read through libevdev; else plain input_event records
};

bool matches(const DeviceMatch& match, const DeviceIdentity& device);

// One open device: any file descriptor. An evdev device is read through
// libevdev (which brings a device back in step after the kernel dropped
// events); a pipe or a recording (a regular file) as plain struct
// input_event records. Any other file (a directory, a character device that
// is no input device, such as /dev/zero or a terminal) is no input: fault()
// says why, and read() gives nothing. Owns fd.
class DeviceStream {
public:
    // The records one read() gives at most: a device that never stops
    // sending (a pipe fed from /dev/zero) is taken in bounded batches.
    static constexpr size_t kBatch = 1024;

    explicit DeviceStream(int fd, std::string node = {});
    ~DeviceStream();
    DeviceStream(const DeviceStream&) = delete;
    DeviceStream& operator=(const DeviceStream&) = delete;

    int fd() const { return fd_; }
    const DeviceIdentity& identity() const { return identity_; }
    // Takes the device from other programs (evdev only); false if refused.
    bool grab();
    // Why this file is no input device (empty when it is one).
    const std::string& fault() const { return fault_; }
    // A regular file: a recording, read once from start to end.
    bool recording() const { return recording_; }
    // What has arrived, at most kBatch records, without blocking. False once
    // the device is gone (unplugged, the end of a pipe or of a recording).
    bool read(std::vector<input_event>& events);
    // Whole records read so far, and whether the end came in the middle of one.
    std::uint64_t records() const { return records_; }
    bool cutShort() const { return !partial_.empty(); }
    // The device's range of an absolute axis, if it says.
    std::optional<std::pair<int, int>> range(std::uint16_t axis) const;
    libevdev* device() const { return dev_; }

private:
    int fd_;
    libevdev* dev_ = nullptr;
    DeviceIdentity identity_;
    std::string fault_;
    bool recording_ = false;
    std::uint64_t records_ = 0;
    std::vector<unsigned char> partial_;  // a record split across reads (raw)
};

// Turns one device's events into the panel inputs of its bindings.
class InputDecoder {
public:
    struct Bound {
        InputControl control;
        InputAction action;
    };
    using Push = std::function<void(PanelInput)>;
    // The detents one relative record counts at most, whatever its value.
    static constexpr int kMostDetents = 64;
    InputDecoder(std::vector<Bound> bound, Push push);
    void take(const input_event& event);
    // A device just opened: its keys held down and axes in their ranges
    // are on without acting (a switch's one-state action is as the panel
    // already is), except that a two-state action takes the control's
    // state (a failure switch found on fails its system).
    void prime(const DeviceStream& stream);
    // The device went away: controls that were on are off (its switches
    // are read afresh when it comes back).
    void reset();

private:
    void send(const std::vector<PanelInput>& inputs);
    std::vector<Bound> bound_;
    std::vector<bool> on_;  // per binding: a key down, an axis in its range
    Push push_;
};

// Every device of a set of bindings, opened, watched and read until
// destroyed.
class InputReader {
public:
    using Push = InputDecoder::Push;
    using Log = std::function<void(const std::string&)>;
    struct Options {
        std::string folder = "/dev/input";  // where event nodes appear
        // How a node is opened; the default opens it read-only, non-blocking.
        std::function<int(const std::string& node)> open;
    };
    // bound[i]: device i's bindings (DeviceMatch order).
    InputReader(std::vector<DeviceMatch> devices, std::vector<std::vector<InputDecoder::Bound>> bound, Push push,
                Log log, Options options);
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    // Opens what is there and starts the thread.
    void start();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The devices of a panel's [inputs], resolved against the panel and read;
// nothing when it binds none. Bad lines go to log as "FILE: line N: why".
std::unique_ptr<InputReader> readPanelInputs(const Panel& panel, InputReader::Push push, InputReader::Log log,
                                             InputReader::Options options = {});

// ---- panelhost inputs ----

// An input device found in folder: its node, the names that find it again,
// what it has.
struct FoundDevice {
    DeviceIdentity identity;
    std::string stable;                                 // /dev/input/by-id/... or by-path/..., or ids and name
    std::string error;                                  // why it could not be opened (then only node is known)
    std::vector<std::string> keys, relative, absolute;  // control names; absolute with their ranges
};
std::vector<FoundDevice> findDevices(const std::string& folder = "/dev/input");

// The binding text of a device: its stable path if it has one, else its ids
// and name.
std::string stableName(const DeviceIdentity& device, const std::string& folder = "/dev/input");

// Learn mode: the [inputs] line that binds what this event did, or nothing
// for an event that is not a press, a detent or an axis reaching an end.
// previous: the axis's value before (absolute axes).
std::optional<std::string> learnLine(const std::string& device, const input_event& event,
                                     std::optional<std::pair<int, int>> range, const std::string& action);

}  // namespace panelhost
