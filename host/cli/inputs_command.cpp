#include "host/cli/inputs_command.h"

#include <poll.h>

#include <fcntl.h>
#include <cerrno>
#include <iostream>
#include <map>

#include "base/error.h"
#include "base/files.h"
#include "host/core/text.h"
#include "host/pipeline/pipeline.h"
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
            out << ": cannot open it: " << f.error
                << (f.error.find("ermission") != std::string::npos
                        ? " (join the input group, or add a udev rule: docs/cockpit-builder.md)"
                        : "")
                << "\n";
            continue;
        }
        char ids[32];
        std::snprintf(ids, sizeof ids, "%04x:%04x", unsigned(f.identity.vendor), unsigned(f.identity.product));
        out << ": " << doubleQuote(f.identity.name) << ", ids " << ids << "\n";
        out << "  bind it as: " << f.stable << "\n";
        auto names = [&](const char* what, const std::vector<std::string>& v) {
            if (v.empty()) return;
            out << "  " << what << " (" << v.size() << "):";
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

int learn(const InputsOptions& o, std::ostream& out, std::ostream& err) {
    if (!o.action.empty()) {
        const auto words = inputWords(o.action);
        static const char* const kVerbs[] = {"step", "click", "window", "event", "fail"};
        if (!words || words->empty() ||
            std::none_of(std::begin(kVerbs), std::end(kVerbs), [&](const char* v) { return words->front() == v; }))
            throw HostError("--action " + quote(o.action) + ": the actions are step, click, window, event and fail");
    }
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
        const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            err << "panelhost: cannot read " << escapedName(node) << ": " << systemReason(errno) << "\n";
            continue;
        }
        Learning l;
        l.stream = std::make_unique<DeviceStream>(fd, node);
        l.name = o.devices.empty() ? stableName(l.stream->identity(), o.folder) : node;
        devices.push_back(std::move(l));
    }
    if (devices.empty())
        throw HostError("no input device to learn from" +
                        std::string(o.devices.empty() ? " in " + o.folder + " (panelhost inputs lists them)" : ""));
    err << "panelhost: press or turn a control; each line binds it (paste it under [inputs]). Ctrl-C stops.\n";
    int printed = 0;
    std::string last;
    std::vector<input_event> events;
    while (!devices.empty()) {
        std::vector<pollfd> fds;
        for (const Learning& l : devices) fds.push_back({l.stream->fd(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw HostError("cannot wait for the devices: " + systemReason(errno));
        }
        for (size_t i = fds.size(); i-- > 0;) {
            if (!fds[i].revents) continue;
            Learning& l = devices[i];
            events.clear();
            const bool alive = l.stream->read(events);
            for (const input_event& ev : events) {
                const auto line =
                    learnLine(l.name, ev, ev.type == EV_ABS ? l.stream->range(ev.code) : std::nullopt, o.action);
                // A knob turned on sends many: one line until something else moves.
                if (!line || *line == last) continue;
                last = *line;
                out << *line << std::endl;
                if (o.count && ++printed >= o.count) return 0;
            }
            if (!alive) {
                err << "panelhost: " << escapedName(l.name) << " is gone\n";
                devices.erase(devices.begin() + std::ptrdiff_t(i));
            }
        }
    }
    return 0;
}

void logLine(const std::string& line) { std::cerr << "panelhost: " << line << "\n"; }

}  // namespace

int inputsCommand(const InputsOptions& o, std::ostream& out, std::ostream& err) {
    if (!o.learn) {
        if (!o.action.empty() || !o.devices.empty() || o.count)
            throw HostError("--action, --device and --count go with --learn");
        list(o.folder, out);
        return 0;
    }
    return learn(o, out, err);
}

std::shared_ptr<void> attachInputs(Pipeline& pipeline, const Panel& panel) {
    InputQueue& queue = pipeline.inputs();
    return readPanelInputs(
        panel, [&queue](PanelInput in) { queue.push(std::move(in)); }, logLine);
}

}  // namespace panelhost
