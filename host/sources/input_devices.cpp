/*
 * Reads panel input devices and turns their raw events into panel inputs. Each bound device has a
 * slot that pairs a lasting decoder with a stream that comes and goes as the device is plugged and
 * unplugged. One thread polls the streams, an inotify descriptor and a wake pipe, hands events to
 * the decoders, and tries again to open what is missing; recordings take the same path but are
 * paced by their own timestamps. The slots have no lock: start() fills them before the thread
 * runs, and stop() touches them only after joining it. The rest lists devices and writes binding
 * lines for the command line.
 */
#include "host/sources/input_devices.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "host/core/text.h"

namespace panelhost {

namespace fs = std::filesystem;

namespace {

// Gives an empty string when the path cannot be resolved, for example when it does not exist. Two
// failures would compare equal, so callers test for empty before they compare.
std::string canonical(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::canonical(path, ec);
    return ec ? std::string() : p.string();
}

// O_CLOEXEC keeps a child process from inheriting the descriptor and holding the device open after
// it is closed here.
int openNode(const std::string& node) { return ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

}  // namespace

// Each field that is set must agree, and an unset one accepts anything, so an empty match fits
// every device.
bool matches(const DeviceMatch& match, const DeviceIdentity& d) {
    if (!match.path.empty()) {
        // Comparing resolved paths lets a by-id link match the event node it points to. A path
        // that no longer resolves matches nothing, even when its text equals the node.
        const std::string want = canonical(match.path), have = canonical(d.node);
        if (want.empty() || (want != have && match.path != d.node)) return false;
    }
    if (!match.name.empty() && match.name != d.name) return false;
    // A stream that is not evdev keeps vendor and product at 0, so without the evdev test a
    // binding that asks for id 0 would match any pipe.
    if (match.vendor && (!d.evdev || *match.vendor != d.vendor)) return false;
    if (match.product && (!d.evdev || *match.product != d.product)) return false;
    return true;
}

// ---- DeviceStream ----

DeviceStream::DeviceStream(int fd, std::string node) : fd_(fd) {
    identity_.node = std::move(node);
    // Read what has arrived, never wait: the reader polls.
    const int fl = ::fcntl(fd_, F_GETFL);
    // The descriptor may come from Options::open without this flag. The loops in read() go on
    // until EAGAIN, so a blocking descriptor would stall the one thread that serves every device.
    if (fl >= 0) ::fcntl(fd_, F_SETFL, fl | O_NONBLOCK);
    if (libevdev_new_from_fd(fd_, &dev_) == 0) {
        identity_.evdev = true;
        identity_.name = libevdev_get_name(dev_) ? libevdev_get_name(dev_) : "";
        identity_.vendor = static_cast<std::uint16_t>(libevdev_get_id_vendor(dev_));
        identity_.product = static_cast<std::uint16_t>(libevdev_get_id_product(dev_));
        identity_.bus = static_cast<std::uint16_t>(libevdev_get_id_bustype(dev_));
    } else {
        dev_ = nullptr;  // a pipe or a recording: plain records
        // What libevdev refuses is sorted by file type. A pipe or socket passes with no fault and
        // is read live; a regular file is marked as a recording, which the reader plays by its
        // timestamps.
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            fault_ = "cannot look at it: " + systemReason(errno);
        else if (S_ISDIR(st.st_mode))
            fault_ = "it is a folder, not an input device";
        else if (S_ISCHR(st.st_mode))
            fault_ = "it is a character device but not an input device (an evdev node, /dev/input/event*)";
        else if (S_ISREG(st.st_mode))
            recording_ = true;
        else if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode))
            fault_ = "it is not an input device, a pipe or a recording";
    }
}

// libevdev_free does not close the descriptor, so it is closed here as well, after the libevdev
// object that uses it is gone.
DeviceStream::~DeviceStream() {
    if (dev_) libevdev_free(dev_);
    if (fd_ >= 0) ::close(fd_);
}

// There is no matching release: the kernel drops the grab when the descriptor is closed, that is,
// when the stream is destroyed.
bool DeviceStream::grab() { return dev_ && libevdev_grab(dev_, LIBEVDEV_GRAB) == 0; }

std::optional<std::pair<int, int>> DeviceStream::range(std::uint16_t axis) const {
    if (!dev_) return std::nullopt;
    const input_absinfo* a = libevdev_get_abs_info(dev_, axis);
    if (!a) return std::nullopt;
    return std::pair{a->minimum, a->maximum};
}

// Appends to events and does not clear it. A false return can still come with events read just
// before the end, so callers must use them before they drop the stream.
bool DeviceStream::read(std::vector<input_event>& events) {
    if (!fault_.empty()) return false;
    // The limit counts from what the caller already had: with 10 events passed in and a batch of
    // 1024, reading goes on until there are 1034.
    const size_t most = events.size() + kBatch;
    if (dev_) {
        unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
        // Runs in two modes. Normal reading stops at the batch limit; once the kernel reports
        // dropped events, sync mode drains the whole set of corrections without that limit, since
        // stopping halfway would leave the state out of step.
        for (;;) {
            // The rest of a flood waits for the next call (poll says so).
            if (flags == LIBEVDEV_READ_FLAG_NORMAL && events.size() >= most) return true;
            input_event ev{};
            const int rc = libevdev_next_event(dev_, flags, &ev);
            if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                // The kernel dropped events: libevdev gives the changes that
                // bring the state back in step, which count as events.
                flags = LIBEVDEV_READ_FLAG_SYNC;
                // The first event pushed here is the SYN_DROPPED marker itself. It does no harm,
                // as the decoder acts only on key, relative and absolute types.
                events.push_back(ev);
            } else if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
                events.push_back(ev);
            } else if (rc == -EAGAIN) {
                // In sync mode EAGAIN means that the corrections are finished, not that the device
                // is idle, so normal reading resumes. Only in normal mode does it end the call.
                if (flags == LIBEVDEV_READ_FLAG_SYNC) {
                    flags = LIBEVDEV_READ_FLAG_NORMAL;
                    continue;
                }
                return true;
            } else if (rc == -EINTR) {
                continue;
            } else {
                return false;  // ENODEV: unplugged
            }
        }
    }
    unsigned char buf[64 * sizeof(input_event)];
    while (events.size() < most) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // An empty pipe is still alive, and any other error counts as the device being gone.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return false;  // the writer went away
        // Bytes go through partial_ because a pipe may split a record anywhere. With 24-byte
        // records, a read of 30 bytes yields one event and leaves 6 bytes to be joined to the next
        // read.
        partial_.insert(partial_.end(), buf, buf + n);
        size_t used = 0;
        for (; partial_.size() - used >= sizeof(input_event); used += sizeof(input_event)) {
            input_event ev;
            // Copied instead of cast, since the bytes in partial_ need not be aligned for an
            // input_event.
            std::memcpy(&ev, partial_.data() + used, sizeof ev);
            events.push_back(ev);
            ++records_;
        }
        partial_.erase(partial_.begin(), partial_.begin() + std::ptrdiff_t(used));
    }
    return true;
}

// ---- InputDecoder ----

InputDecoder::InputDecoder(std::vector<Bound> bound, Push push)
    : bound_(std::move(bound)), on_(bound_.size(), false), push_(std::move(push)) {}

// Runs push_ in list order on the calling thread, so a slow push delays every device. An empty
// list does nothing.
void InputDecoder::send(const std::vector<PanelInput>& inputs) {
    for (const PanelInput& in : inputs) push_(in);
}

// Every binding is tested, so one event can drive several. The numbers of key, relative and
// absolute codes overlap, which is why each case also checks the event type; break leaves only the
// switch and the loop goes on.
void InputDecoder::take(const input_event& ev) {
    for (size_t i = 0; i < bound_.size(); ++i) {
        const Bound& b = bound_[i];
        if (b.control.code != ev.code) continue;
        switch (b.control.kind) {
            case InputControl::Kind::Key:
                if (ev.type != EV_KEY) break;
                // on_ makes press and release strictly alternate. A second press without a release
                // is ignored, and so is the release of a key whose press was never seen.
                if (ev.value == 1 && !on_[i]) {
                    on_[i] = true;
                    send(b.action.press);
                } else if (ev.value == 2 && on_[i] && b.action.repeats) {
                    send(b.action.press);
                } else if (ev.value == 0 && on_[i]) {
                    on_[i] = false;
                    send(b.action.release);
                }
                break;
            case InputControl::Kind::Relative: {
                if (ev.type != EV_REL || ev.value == 0) break;
                // Each count is a detent; a board that spins fast sends many.
                // Held to 64 a record before any arithmetic (-INT_MIN has no int).
                const int n = ev.value > 0 ? std::min(ev.value, kMostDetents)
                                           : (ev.value < -kMostDetents ? kMostDetents : -ev.value);
                // A stepped action keeps its two directions in press and release; others use press
                // for both. A value of -3 sends release three times when stepped, press three
                // times when not.
                const auto& inputs = ev.value > 0 || !b.action.stepped ? b.action.press : b.action.release;
                for (int k = 0; k < n; ++k) send(inputs);
                break;
            }
            case InputControl::Kind::Absolute: {
                if (ev.type != EV_ABS) break;
                // Both ends belong to the range. Inputs are sent only on entering or leaving it:
                // with 768 to 1023, the values 700, 800, 900, 700 give one press and one release.
                const bool in = ev.value >= b.control.low && ev.value <= b.control.high;
                if (in && !on_[i]) {
                    on_[i] = true;
                    send(b.action.press);
                } else if (!in && on_[i]) {
                    on_[i] = false;
                    send(b.action.release);
                }
                break;
            }
        }
    }
}

// Must run on a newly opened stream before its events are taken. Otherwise a key held since before
// the opening would count as off, and its release would be ignored.
void InputDecoder::prime(const DeviceStream& stream) {
    libevdev* dev = stream.device();
    if (!dev) return;  // a pipe says nothing of the state
    for (size_t i = 0; i < bound_.size(); ++i) {
        const Bound& b = bound_[i];
        int value = 0;
        if (b.control.kind == InputControl::Kind::Key) {
            // A control that the device does not have keeps its flag, which the constructor and
            // reset() leave off.
            if (!libevdev_fetch_event_value(dev, EV_KEY, b.control.code, &value)) continue;
            on_[i] = value != 0;
        } else if (b.control.kind == InputControl::Kind::Absolute) {
            if (!libevdev_fetch_event_value(dev, EV_ABS, b.control.code, &value)) continue;
            on_[i] = value >= b.control.low && value <= b.control.high;
        }
        // Relative controls never get this far as on, because only keys and axes set the flag.
        if (on_[i] && b.action.states) send(b.action.press);
    }
}

void InputDecoder::reset() {
    // A switch unplugged while on leaves what it did as it was (a board's
    // glitch does not raise the gear); when the board is back, its next
    // throw acts again.
    std::fill(on_.begin(), on_.end(), false);
}

// ---- InputReader ----

struct InputReader::Impl {
    using Clock = std::chrono::steady_clock;
    // A pause in a recording longer than this is played as this.
    static constexpr std::chrono::seconds kLongestPause{10};
    // A slot with no stream is missing and is tried again, unless done is set, which is final. The
    // decoder outlives each stream, so it has to be reset when one goes away.
    struct Slot {
        DeviceMatch match;
        std::unique_ptr<DeviceStream> stream;
        std::unique_ptr<InputDecoder> decoder;
        bool saidMissing = false;
        // Played to its end, or no input device: never opened again.
        bool done = false;
        // A recording: what was read and waits for its time, the time of
        // the event played last and when it was played.
        std::deque<input_event> pending;
        // The end of the file was read, though events in pending may still wait to be played. The
        // slot is finished only when both hold: ended is set and pending is empty.
        bool ended = false;
        bool started = false;
        timeval last{};
        Clock::time_point lastAt;
    };
    std::vector<Slot> slots;
    Log log;
    Options options;
    // Read end, then write end. The loop returns once the read end is ready; the byte is never
    // taken out.
    int wake[2] = {-1, -1};
    int inotify = -1;
    // Watch descriptor to folder path. An inotify event names only the entry, so the path is
    // needed to build the full name of a new subfolder.
    std::map<int, std::string> watches;
    // Nodes whose refusal has been logged. Nothing is removed from it, so each node is reported
    // once in the life of the reader, however often it is retried.
    std::vector<std::string> deniedSaid;
    std::thread thread;
    bool running = false;

    // Called from the thread that runs start() as well as from the reader thread, though never
    // from both at once.
    void say(const std::string& line) {
        if (log) log("inputs: " + line);
    }

    // The candidates for a device: its own path, or every event node.
    std::vector<std::string> candidates(const DeviceMatch& match) const {
        if (!match.path.empty()) return {match.path};
        std::vector<std::string> nodes;
        std::error_code ec;
        for (fs::directory_iterator it(options.folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind("event", 0) == 0) nodes.push_back(it->path().string());
        // Directory order is arbitrary; sorting makes the choice repeatable when several nodes fit
        // the same name.
        std::sort(nodes.begin(), nodes.end());
        return nodes;
    }

    // Lets two bindings with the same name get two identical devices: the first slot takes one
    // node, and the second skips it and takes the next. Resolved paths are compared too, so a link
    // and its node count as one.
    bool inUse(const std::string& node) const {
        const std::string c = canonical(node);
        for (const Slot& s : slots)
            if (s.stream &&
                (s.stream->identity().node == node || (!c.empty() && canonical(s.stream->identity().node) == c)))
                return true;
        return false;
    }

    // When a recording's next event is due.
    static Clock::time_point dueOf(const Slot& s) {
        // The first event is due at once, whatever time it was recorded at.
        if (!s.started) return Clock::now();
        const input_event& e = s.pending.front();
        // Seconds and microseconds are subtracted separately: from 5.900000 to 6.100000 is 1 - 0.8
        // = 0.2 seconds.
        const double gap =
            double(e.time.tv_sec) - double(s.last.tv_sec) + (double(e.time.tv_usec) - double(s.last.tv_usec)) / 1e6;
        // A timestamp that goes backwards plays at once, and a gap of an hour is played as ten
        // seconds.
        const double held = std::clamp(gap, 0.0, double(kLongestPause.count()));
        return s.lastAt + std::chrono::microseconds(std::int64_t(held * 1e6));
    }

    // Plays what is due of each recording; a recording played to its end
    // counts as unplugged, once. Gives how long until the next is due.
    std::optional<Clock::duration> playRecordings() {
        std::optional<Clock::duration> wait;
        for (Slot& s : slots) {
            if (!s.stream || !s.stream->recording()) continue;
            while (!s.pending.empty()) {
                const Clock::time_point due = dueOf(s), now = Clock::now();
                if (due > now) {
                    // The shortest wait of all recordings wins: with one due in 300 ms and another
                    // in 120 ms, the result is 120 ms.
                    wait = std::min(wait.value_or(due - now), due - now);
                    break;
                }
                const input_event e = s.pending.front();
                s.pending.pop_front();
                s.last = e.time;
                // Counts from when the event was due, not from when it was played, so small delays
                // do not add up over a long recording.
                s.lastAt = s.started ? due : now;
                s.started = true;
                s.decoder->take(e);
            }
            if (s.pending.empty() && s.ended) {
                // Asked before the stream is destroyed, because the leftover bytes live in it.
                const bool cut = s.stream->cutShort();
                s.decoder->reset();
                s.stream.reset();
                s.done = true;
                say(deviceText(s.match) + " was unplugged: its recording was played to the end" +
                    (cut ? " (it ends in the middle of a record)" : ""));
            }
        }
        return wait;
    }

    // Opens the device of a slot if it is there. A node that refuses us
    // just after it appeared may not have its permissions yet (udev sets
    // them a moment later): that is said only when asked (not fresh).
    bool tryOpen(Slot& s, bool fresh, int* denied = nullptr) {
        // Takes the first candidate that opens and matches. False means that nothing was opened;
        // s.done tells whether to try again.
        if (s.done) return false;
        for (const std::string& node : candidates(s.match)) {
            std::error_code ec;
            // A node that is there but cannot be looked at (a loop of
            // links) is opened, for the reason.
            if ((!fs::exists(node, ec) && !ec) || inUse(node)) continue;
            const int fd = options.open ? options.open(node) : openNode(node);
            if (fd < 0) {
                // Saved at once, before any later call can change errno. An Options::open that
                // fails has to set it too.
                const int error = errno;
                const bool refused = error == EACCES || error == EPERM;
                if (refused && denied) ++*denied;
                if (!refused && error != ENOENT && !s.match.path.empty()) {
                    // Counted as denied so that openMissing() does not also say that the device is
                    // not plugged in.
                    if (denied) ++*denied;
                    if (std::find(deniedSaid.begin(), deniedSaid.end(), node) == deniedSaid.end()) {
                        deniedSaid.push_back(node);
                        say("cannot read " + escapedName(node) + ": " + systemReason(error) +
                            "; its bindings wait for it");
                    }
                    continue;
                }
                // Of a device found by its name, any node may be someone
                // else's: only a count is said.
                if (refused && !fresh && !s.match.path.empty() &&
                    std::find(deniedSaid.begin(), deniedSaid.end(), node) == deniedSaid.end()) {
                    deniedSaid.push_back(node);
                    say("cannot read " + node +
                        ": permission denied (join the input group, or add a udev rule: "
                        "docs/cockpit-builder.md)");
                }
                continue;
            }
            // The stream owns the descriptor from here on, so each early exit below closes it.
            auto stream = std::make_unique<DeviceStream>(fd, node);
            if (!stream->fault().empty()) {
                // Of a device found by its name, other nodes are not ours to judge.
                if (s.match.path.empty()) continue;
                s.done = true;
                say("cannot read " + escapedName(node) + ": " + stream->fault() + "; its bindings are left out");
                return false;
            }
            if (!matches(s.match, stream->identity())) continue;
            // Done only after the match, so that no unrelated device is taken from other programs.
            // A refused grab is not fatal.
            if (s.match.grab && stream->identity().evdev && !stream->grab())
                say(deviceText(s.match) + ": cannot grab it (another program holds it); reading it alongside");
            const bool wasMissing = s.saidMissing;
            // Has to come before the move below, which leaves this pointer empty. Inputs that
            // prime() sends go out here, before the device's first event is read.
            s.decoder->prime(*stream);
            s.stream = std::move(stream);
            s.pending.clear();
            s.ended = s.started = false;
            s.saidMissing = false;
            if (wasMissing) say(deviceText(s.match) + " is here" + (node == s.match.path ? "" : " (" + node + ")"));
            return true;
        }
        return false;
    }

    // Runs once, from start(), on the caller's thread. Setting saidMissing here also makes
    // tryOpen() announce the device when it turns up.
    void openMissing() {
        for (Slot& s : slots) {
            int denied = 0;
            if (!s.stream && !tryOpen(s, false, &denied) && !s.saidMissing && !s.done) {
                s.saidMissing = true;
                if (denied && !s.match.path.empty()) continue;  // said: it is there, but refuses us
                say(deviceText(s.match) + " is not plugged in; its bindings wait for it" +
                    (denied && s.match.path.empty()
                         ? " (" + std::to_string(denied) +
                               " devices refuse panelhost: join the input group, or add a udev rule: "
                               "docs/cockpit-builder.md)"
                         : ""));
            }
        }
    }

    void watch(const std::string& dir) {
        if (inotify < 0) return;
        for (const auto& w : watches)
            if (w.second == dir) return;
        // IN_ATTRIB reports a change of permissions, which can make a refused node readable;
        // IN_MOVED_TO reports a node or link renamed into place.
        const int wd = inotify_add_watch(inotify, dir.c_str(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO);
        if (wd >= 0) watches[wd] = dir;
    }

    void watchAll() {
        // A device named by path may live outside the main folder, so the parent folder of each
        // such path is watched too. Folders that do not exist are skipped.
        std::vector<std::string> dirs{options.folder};
        for (const Slot& s : slots)
            if (!s.match.path.empty()) dirs.push_back(fs::path(s.match.path).parent_path().string());
        for (const std::string& d : dirs) {
            std::error_code ec;
            if (fs::is_directory(d, ec)) watch(d);
        }
        // by-id and by-path appear with the first device that has one.
        for (const char* sub : {"by-id", "by-path"}) {
            std::error_code ec;
            const std::string d = (fs::path(options.folder) / sub).string();
            if (fs::is_directory(d, ec)) watch(d);
        }
    }

    void loop() {
        std::vector<input_event> events;
        for (;;) {
            std::vector<pollfd> fds{{wake[0], POLLIN, 0}};
            if (inotify >= 0) fds.push_back({inotify, POLLIN, 0});
            std::vector<size_t> of;
            // Comes before the poll list is built: playing can empty a queue, so that its file
            // must be read again, or end a recording and close its descriptor.
            const std::optional<Clock::duration> due = playRecordings();
            for (size_t i = 0; i < slots.size(); ++i)
                // A recording is read as its events are played.
                if (slots[i].stream &&
                    !(slots[i].stream->recording() && (slots[i].ended || !slots[i].pending.empty()))) {
                    // A regular file always polls as ready. Leaving it out while its events wait
                    // keeps the loop from spinning and from reading the whole file into memory.
                    // The list of indices maps each poll entry back to its slot.
                    fds.push_back({slots[i].stream->fd(), POLLIN, 0});
                    of.push_back(i);
                }
            const bool missing =
                std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return !s.stream && !s.done; });
            // While a device is missing, look again now and then too, in
            // case its node's permissions changed without a notice.
            int timeout = missing ? 2000 : -1;
            if (due) {
                // Rounded up, because poll counts whole milliseconds: a wait of 0.4 ms cut to 0
                // would spin until the event was due.
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*due).count();
                timeout = int(timeout < 0 ? ms : std::min<std::int64_t>(timeout, ms));
            }
            const int n = ::poll(fds.data(), fds.size(), timeout);
            if (n < 0 && errno != EINTR) return;
            if (fds[0].revents) return;
            // A timeout set for a recording's next event also counts, so missing devices may be
            // looked for more often than every two seconds.
            bool changed = n == 0 && missing;
            if (inotify >= 0 && fds[1].revents) {
                // The alignment is needed for reading inotify_event straight from the buffer. The
                // kernel pads each name so that the next record is aligned as well.
                alignas(inotify_event) char buf[4096];
                const ssize_t got = ::read(inotify, buf, sizeof buf);
                for (ssize_t off = 0; got > 0 && off < got;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
                    // A new subfolder, such as by-id, gets a watch of its own. The count test
                    // comes first because indexing the map with an unknown descriptor would add an
                    // entry.
                    if ((e->mask & IN_ISDIR) && e->len && watches.count(e->wd))
                        watch((fs::path(watches[e->wd]) / e->name).string());
                    off += ssize_t(sizeof(inotify_event) + e->len);
                }
                changed = true;
            }
            const size_t first = inotify >= 0 ? 2 : 1;
            for (size_t k = first; k < fds.size(); ++k) {
                if (!fds[k].revents) continue;
                Slot& s = slots[of[k - first]];
                events.clear();
                // The read comes first, so events that arrived just before an error are still
                // delivered.
                const bool alive = s.stream->read(events) && !(fds[k].revents & (POLLERR | POLLNVAL));
                if (s.stream->recording()) {
                    s.pending.insert(s.pending.end(), events.begin(), events.end());
                    s.ended = !alive;
                    continue;
                }
                for (const input_event& ev : events) s.decoder->take(ev);
                // A hangup with events in hand is not the end yet: a closed pipe may hold more, so
                // the stream stays until a read finds nothing.
                if (!alive || ((fds[k].revents & POLLHUP) && events.empty())) {
                    s.decoder->reset();
                    s.stream.reset();
                    s.saidMissing = true;
                    say(deviceText(s.match) + " was unplugged; it is read again when it comes back");
                    changed = true;
                }
            }
            // After a timeout n is 0 and the attempt is not fresh, so refusals get logged; after a
            // notice they stay quiet, and the node is tried again later.
            if (changed)
                for (Slot& s : slots)
                    if (!s.stream && !s.done) tryOpen(s, n != 0);
        }
    }
};

// Only builds the slots; nothing is opened before start(). Each decoder gets its own copy of push,
// and a device with no list in bound gets a decoder that does nothing.
InputReader::InputReader(std::vector<DeviceMatch> devices, std::vector<std::vector<InputDecoder::Bound>> bound,
                         Push push, Log log, Options options)
    : impl_(std::make_unique<Impl>()) {
    impl_->log = std::move(log);
    impl_->options = std::move(options);
    for (size_t i = 0; i < devices.size(); ++i) {
        Impl::Slot s;
        s.match = devices[i];
        s.decoder =
            std::make_unique<InputDecoder>(i < bound.size() ? bound[i] : std::vector<InputDecoder::Bound>{}, push);
        impl_->slots.push_back(std::move(s));
    }
}

InputReader::~InputReader() { stop(); }

// A second call while running does nothing. Push can be called on the caller's thread before this
// returns, since opening a device may send the state of its switches.
void InputReader::start() {
    Impl& m = *impl_;
    if (m.running) return;
    if (::pipe2(m.wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw HostError("inputs: cannot make a pipe: " + systemReason(errno));
    m.inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Not fatal: the retry every two seconds in loop() still finds devices that come back.
    if (m.inotify < 0) m.say("cannot watch for devices coming back (" + systemReason(errno) + ")");
    // The watches come before the first opening, so a device that appears between the two leaves a
    // notice for the loop instead of being missed.
    m.watchAll();
    m.openMissing();
    m.running = true;
    // The reference stays good because the destructor joins the thread before impl_ goes away. An
    // exception that left the thread would end the whole process; once caught, running stays true
    // and stop() still joins.
    m.thread = std::thread([&m] {
        try {
            m.loop();
        } catch (const std::exception& e) {
            m.say(std::string("stopped reading the devices: ") + e.what());
        }
    });
}

// Must not be called from push or log on the reader thread, which would then join itself. Calling
// it twice does no harm, as the descriptors are set to -1.
void InputReader::stop() {
    Impl& m = *impl_;
    if (m.running) {
        const char c = 1;
        while (::write(m.wake[1], &c, 1) < 0 && errno == EINTR) {
        }
        m.thread.join();
        m.running = false;
    }
    for (int* fd : {&m.wake[0], &m.wake[1], &m.inotify})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    m.watches.clear();
    // Closes the devices without sending any release inputs, so controls that were on leave the
    // panel as it is.
    for (Impl::Slot& s : m.slots) s.stream.reset();
}

std::unique_ptr<InputReader> readPanelInputs(const Panel& panel, InputReader::Push push, InputReader::Log log,
                                             InputReader::Options options) {
    if (panel.layout().inputs.empty()) return nullptr;
    BoundInputs bound = bindPanelInputs(panel, log);
    // Taken before the lists are moved from, for the log line below.
    const size_t count = bound.count;
    std::vector<DeviceMatch> devices = std::move(bound.devices);
    std::vector<std::vector<InputDecoder::Bound>> used;
    for (auto& list : bound.bindings) {
        // Adds an entry even for an empty list, so that used[i] still belongs to devices[i].
        used.emplace_back();
        for (auto& [control, action] : list) used.back().push_back({control, std::move(action)});
    }
    if (devices.empty()) return nullptr;
    if (log)
        log("inputs: " + std::to_string(count) + (count == 1 ? " binding" : " bindings") + " on " +
            std::to_string(devices.size()) + (devices.size() == 1 ? " device" : " devices"));
    auto reader = std::make_unique<InputReader>(std::move(devices), std::move(used), std::move(push), std::move(log),
                                                std::move(options));
    reader->start();
    return reader;
}

// ---- panelhost inputs ----

std::string stableName(const DeviceIdentity& d, const std::string& folder) {
    const std::string node = canonical(d.node);
    // by-id is tried before by-path, and the first link in sorted order is used, so the same
    // device gives the same name on each call.
    for (const char* sub : {"by-id", "by-path"}) {
        std::error_code ec;
        std::vector<std::string> links;
        for (fs::directory_iterator it(fs::path(folder) / sub, ec), end; !ec && it != end; it.increment(ec))
            if (!node.empty() && canonical(it->path().string()) == node) links.push_back(it->path().string());
        std::sort(links.begin(), links.end());
        if (!links.empty()) return links.front();
    }
    // Without evdev there is no name or id to match on, so the node itself is all that is left.
    if (!d.evdev) return d.node;
    DeviceMatch match;
    match.name = d.name;
    // With both ids 0 the device is known by name alone. If either is set, both go in, even when
    // one is 0.
    if (d.vendor || d.product) {
        match.vendor = d.vendor;
        match.product = d.product;
    }
    return deviceText(match);
}

std::vector<FoundDevice> findDevices(const std::string& folder) {
    std::vector<std::string> nodes;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("event", 0) == 0) nodes.push_back(it->path().string());
    std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;  // event2 before event10
    });
    std::vector<FoundDevice> out;
    for (const std::string& node : nodes) {
        FoundDevice f;
        f.identity.node = node;
        const int fd = openNode(node);
        // A node that cannot be opened is still listed with its reason, so that a lack of
        // permission does not look like a missing device.
        if (fd < 0) {
            f.error = systemReason(errno);
            out.push_back(std::move(f));
            continue;
        }
        // Owns the descriptor and closes it at the end of each pass, so only one device is held
        // open at a time.
        DeviceStream s(fd, node);
        f.identity = s.identity();
        f.stable = stableName(f.identity, folder);
        if (libevdev* dev = s.device()) {
            for (unsigned code = 0; code <= KEY_MAX; ++code)
                if (libevdev_has_event_code(dev, EV_KEY, code)) {
                    const char* n = libevdev_event_code_get_name(EV_KEY, code);
                    // Codes that libevdev has no name for are listed by number.
                    f.keys.push_back(n ? n : "KEY:" + std::to_string(code));
                }
            for (unsigned code = 0; code <= REL_MAX; ++code)
                if (libevdev_has_event_code(dev, EV_REL, code)) {
                    const char* n = libevdev_event_code_get_name(EV_REL, code);
                    f.relative.push_back(n ? n : "REL:" + std::to_string(code));
                }
            for (unsigned code = 0; code <= ABS_MAX; ++code)
                if (libevdev_has_event_code(dev, EV_ABS, code)) {
                    const char* n = libevdev_event_code_get_name(EV_ABS, code);
                    const auto r = s.range(std::uint16_t(code));
                    f.absolute.push_back(std::string(n ? n : "ABS:" + std::to_string(code)) +
                                         (r ? " " + std::to_string(r->first) + ".." + std::to_string(r->second) : ""));
                }
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::optional<std::string> learnLine(const std::string& device, const input_event& ev,
                                     std::optional<std::pair<int, int>> range, const std::string& action) {
    InputControl c;
    c.code = ev.code;
    std::string act = action;
    if (ev.type == EV_KEY) {
        // Only the press counts; the release and the autorepeat of the same key give no line.
        if (ev.value != 1) return std::nullopt;
        c.kind = InputControl::Kind::Key;
        if (act.empty()) act = "step com-mhz up";
    } else if (ev.type == EV_REL) {
        if (ev.value == 0) return std::nullopt;
        c.kind = InputControl::Kind::Relative;
        // No direction here, unlike the defaults for keys and axes: a relative control gives it by
        // the sign of its count.
        if (act.empty()) act = "step com-mhz";
    } else if (ev.type == EV_ABS) {
        c.kind = InputControl::Kind::Absolute;
        if (act.empty()) act = "step com-mhz up";
        if (range && range->second - range->first >= 4) {
            // An axis counts when it reaches an end: the quarter there.
            const int lo = range->first, hi = range->second, q = (hi - lo) / 4;
            // The axis must come within an eighth of the range from an end, but the line binds the
            // whole quarter. For 0 to 1023, q is 255: a value up to 127 binds 0 to 255, one from
            // 896 up binds 768 to 1023, and 500 gives nothing.
            if (ev.value <= lo + q / 2) {
                c.low = lo;
                c.high = lo + q;
            } else if (ev.value >= hi - q / 2) {
                c.low = hi - q;
                c.high = hi;
            } else {
                return std::nullopt;
            }
        } else {
            // A hat (-1, 0, 1) or an axis of unknown range: the value itself;
            // its centre is no press.
            if (range && ev.value == (range->first + range->second) / 2) return std::nullopt;
            if (!range && ev.value == 0) return std::nullopt;
            c.low = c.high = ev.value;
        }
    } else {
        return std::nullopt;
    }
    return device + " " + controlText(c) + " = " + act;
}

}  // namespace panelhost
