/*
 * Lists input devices, or learns binding lines from them, and connects a panel's bindings to a
 * running pipeline. Listing is one pass over the devices found in a folder. Learning opens
 * devices, waits on them together and turns their events into lines; a line is printed only after
 * a trial parse and a trial resolve of its action against a made-up panel. Printed lines go to
 * out, while prompts and refusals go to err, so out can be redirected and hold only bindings.
 */
#include "host/cli/inputs_command.h"

#include <poll.h>

#include <fcntl.h>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "base/error.h"
#include "base/files.h"
#include "host/aircraft/aircraft.h"
#include "host/core/lines.h"
#include "host/core/parse.h"
#include "host/core/text.h"
#include "host/panel/panel.h"
#include "host/pipeline/pipeline.h"
#include "host/sources/input_bindings.h"
#include "host/sources/input_devices.h"

namespace panelhost {

namespace {

void list(const std::string& folder, std::ostream& out) {
    const std::vector<FoundDevice> found = findDevices(folder);
    if (found.empty()) {
        out << "no input devices in " << folder << "\n";
        return;
    }
    for (const FoundDevice& f : found) {
        out << f.identity.node;
        if (!f.error.empty()) {
            // Leaving off the first letter matches both "Permission" and "permission"; other
            // reasons get no hint.
            out << ": cannot open it: " << f.error
                << (f.error.find("ermission") != std::string::npos
                        ? " (join the input group, or add a udev rule: docs/cockpit-builder.md)"
                        : "")
                << "\n";
            continue;
        }
        // Two unsigned values take at most 17 characters with the colon, so 32 bytes hold them.
        // Vendor 1 and product 10 print as 0001:000a.
        char ids[32];
        std::snprintf(ids, sizeof ids, "%04x:%04x", unsigned(f.identity.vendor), unsigned(f.identity.product));
        out << ": " << doubleQuote(f.identity.name) << ", ids " << ids << "\n";
        out << "  bind it as: " << f.stable << "\n";
        auto names = [&](const char* what, const std::vector<std::string>& v) {
            if (v.empty()) return;
            out << "  " << what << " (" << v.size() << "):";
            // The count in brackets is the full one, but at most 24 names follow: 30 keys print as
            // (30), 24 names and ", ...".
            const size_t shown = std::min<size_t>(v.size(), 24);
            for (size_t i = 0; i < shown; ++i) out << (i ? ", " : " ") << v[i];
            if (shown < v.size()) out << ", ...";
            out << "\n";
        };
        names("keys and buttons", f.keys);
        names("relative axes", f.relative);
        names("absolute axes", f.absolute);
    }
}

struct Learning {
    std::unique_ptr<DeviceStream> stream;
    std::string name;  // as a binding names it
};

// A learned line read back as run reads it, its action resolved on a panel
// without gauges: why run would leave it out, or nothing. What only the
// run's panel can tell (its gauges and windows) is left to the run.
class LineCheck {
public:
    std::optional<std::string> fault(const std::string& line) const {
        PanelLayout layout;
        layout.file = "learned";
        layout.width = layout.height = 1;
        layout.inputs.push_back({1, line});
        std::optional<std::string> why;
        const InputReport report = [&](const std::string& m) {
            // Without "learned: line 1: " and "; left out".
            static const std::string kAt = "learned: line 1: ", kOut = "; left out";
            std::string w = m.rfind(kAt, 0) == 0 ? m.substr(kAt.size()) : m;
            if (w.size() >= kOut.size() && w.compare(w.size() - kOut.size(), kOut.size(), kOut) == 0)
                w.resize(w.size() - kOut.size());
            // A later report is dropped, since it may only follow from the first.
            if (!why) why = w;
        };
        const InputBindings parsed = parseInputBindings(layout, report);
        // Catches a line that gives no binding without a report. It also guarantees that
        // bindings[0] exists below.
        if (!why && parsed.bindings.size() != 1) why = "not a binding";
        if (why) return why;
        // The window the action names is one of the panel's, so that what
        // follows (a relative axis that cannot show it) is checked too.
        const auto words = inputWords(parsed.bindings[0].action);
        // "window 3" adds a window with id 3. Ids outside 1 to 4294967295 add none, as they do not
        // fit the 32-bit id or are zero.
        if (words && words->size() > 1 && words->front() == "window")
            if (const auto id = wholeNumber((*words)[1]); id && *id >= 1 && *id <= 0xFFFFFFFFll) {
                PanelWindow w;
                w.id = std::uint32_t(*id);
                w.width = w.height = 1;
                layout.windows.push_back(w);
            }
        Aircraft aircraft;
        // Built only now, so that it is made from a layout that already has the window added
        // above.
        const Panel panel(layout, aircraft);
        resolveAction(parsed.bindings[0], panel, [&](const std::string& m) {
            for (const char* panelOnly : {": the panel has no ", ": no gauge "})
                if (m.find(panelOnly) != std::string::npos) return;
            report(m);
        });
        return why;
    }
};

// A device as learned lines name it: its stable link or ids where it has
// them, else its absolute path, so that the line works from any folder.
std::string learnedName(const DeviceIdentity& identity, const std::string& folder) {
    DeviceIdentity absolute = identity;
    std::error_code ec;
    // The error code overload does not throw for a path it cannot resolve; the node then stays as
    // it was given.
    const std::filesystem::path p = std::filesystem::absolute(identity.node, ec);
    if (!ec) absolute.node = p.lexically_normal().string();
    const std::string name = stableName(absolute, folder);
    // A result that differs from the node is a better name and is used as it is. An equal one
    // means only the path is left, which goes through deviceText for its quoting.
    if (name != absolute.node) return name;
    DeviceMatch path;
    path.path = name;
    return deviceText(path);  // quoted where it has blanks
}

// Runs until --count lines are printed or no device is left, and returns 0 for both. A device
// named with --device must open, or the command ends with HostError; one found in the folder is
// reported and passed over.
int learn(const InputsOptions& o, std::ostream& out, std::ostream& err) {
    const LineCheck check;
    // The default serves this check only: learnLine below gets o.action as it was given, even when
    // empty.
    const std::string action = o.action.empty() ? "step com-mhz" : o.action;
    // The action as a button would bind it: refused before anything is read.
    if (const auto why = check.fault("/dev/input/event0 BTN_0 = " + action))
        throw HostError("--action " + quote(action) + ": " + *why);
    std::vector<Learning> devices;
    std::vector<std::string> nodes = o.devices;
    int refused = 0;
    if (nodes.empty())
        for (const FoundDevice& f : findDevices(o.folder)) {
            if (f.error.empty())
                nodes.push_back(f.identity.node);
            else
                ++refused;
        }
    if (refused)
        err << "panelhost: " << refused << " of the devices in " << o.folder
            << " cannot be read (panelhost inputs says why; docs/cockpit-builder.md has the permissions)\n";
    for (const std::string& node : nodes) {
        // Without O_NONBLOCK, a read with nothing pending would wait on one device while the
        // others go unheard.
        const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const std::string why = "cannot read " + escapedName(node) + ": " + systemReason(errno);
            if (!o.devices.empty()) throw HostError(why);
            err << "panelhost: " << why << "\n";
            continue;
        }
        Learning l;
        l.stream = std::make_unique<DeviceStream>(fd, node);
        // The stream can be constructed and still be unusable, so its fault is asked for before
        // its identity is used.
        if (!l.stream->fault().empty()) {
            const std::string why = "cannot read " + escapedName(node) + ": " + l.stream->fault();
            if (!o.devices.empty()) throw HostError(why);
            err << "panelhost: " << why << "\n";
            continue;
        }
        l.name = learnedName(l.stream->identity(), o.folder);
        devices.push_back(std::move(l));
    }
    if (devices.empty())
        throw HostError("no input device to learn from" +
                        std::string(o.devices.empty() ? " in " + o.folder + " (panelhost inputs lists them)" : ""));
    err << "panelhost: press or turn a control; each line binds it (paste it under [inputs]). Ctrl-C stops.\n";
    int printed = 0;
    std::string last;
    std::vector<std::string> refusedSaid;
    std::vector<input_event> events;
    while (!devices.empty()) {
        std::vector<pollfd> fds;
        // Rebuilt in each round because devices may have been erased; fds[i] belongs to
        // devices[i].
        for (const Learning& l : devices) fds.push_back({l.stream->fd(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            // A signal interrupted the wait, which is no failure: wait again.
            if (errno == EINTR) continue;
            throw HostError("cannot wait for the devices: " + systemReason(errno));
        }
        // Goes from the last to the first, because erasing devices[i] shifts only later entries,
        // and those have been handled already.
        for (size_t i = fds.size(); i-- > 0;) {
            // Tests for any bit, not just POLLIN: poll also sets POLLHUP and POLLERR unasked, and
            // a device that went away must still reach the read below.
            if (!fds[i].revents) continue;
            Learning& l = devices[i];
            events.clear();
            // Events that came with the final read are still handled below, before the device is
            // dropped.
            const bool alive = l.stream->read(events);
            for (const input_event& ev : events) {
                const auto line =
                    learnLine(l.name, ev, ev.type == EV_ABS ? l.stream->range(ev.code) : std::nullopt, o.action);
                // A knob turned on sends many: one line until something else moves.
                if (!line || *line == last) continue;
                // Set before the check, so that repeats of a refused line are skipped as well.
                last = *line;
                // Only what run takes: not a code the tables do not name, nor
                // an action this kind of control cannot do.
                if (const auto why = check.fault(*line)) {
                    // Each reason is said once per run, even when several controls give the same
                    // one.
                    if (std::find(refusedSaid.begin(), refusedSaid.end(), *why) == refusedSaid.end()) {
                        refusedSaid.push_back(*why);
                        err << "panelhost: not bindable: " << *why << "\n";
                    }
                    continue;
                }
                // std::endl flushes, so a reader at the other end of a pipe sees the line at once.
                out << *line << std::endl;
                // With a count of 0 the increment is skipped and learning goes on; with 2 it
                // returns right after the second line.
                if (o.count && ++printed >= o.count) return 0;
            }
            if (!alive) {
                const DeviceStream& s = *l.stream;
                if (!s.recording()) {
                    err << "panelhost: " << escapedName(l.name) << " is gone\n";
                } else if (s.records() == 0) {
                    // Nothing at all to learn from is a fault, not an end.
                    throw HostError(escapedName(l.name) + " holds no input_event records" +
                                    (s.cutShort() ? " (it is shorter than one)" : " (it is empty)"));
                } else {
                    err << "panelhost: " << escapedName(l.name) << ": the end of the recording (" << s.records()
                        << (s.records() == 1 ? " record" : " records") << (s.cutShort() ? ", then part of one" : "")
                        << ")\n";
                }
                // Ends the use of l, which refers to this element. Erasing the last device ends
                // the outer loop.
                devices.erase(devices.begin() + std::ptrdiff_t(i));
            }
        }
    }
    return 0;
}

}  // namespace

int inputsCommand(const InputsOptions& o, std::ostream& out, std::ostream& err) {
    if (!o.learn) {
        // Options that only learning uses are refused here rather than silently ignored.
        if (!o.action.empty() || !o.devices.empty() || o.count)
            throw HostError("--action, --device and --count go with --learn");
        list(o.folder, out);
        return 0;
    }
    return learn(o, out, err);
}

std::shared_ptr<void> attachInputs(Pipeline& pipeline, const Panel& panel) {
    InputQueue& queue = pipeline.inputs();
    // The callback holds a reference to the pipeline's queue, which is why the returned handle has
    // to go before the pipeline does.
    return readPanelInputs(
        panel, [&queue](PanelInput in) { queue.push(std::move(in)); }, logLine);
}

}  // namespace panelhost
