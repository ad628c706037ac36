// panelhost inputs: the input devices (knobs, switches, joysticks) with the
// names that bind them; --learn prints, for each control pressed or turned,
// the [inputs] line that binds it. And the run's hook that reads a panel's
// bindings into the pipeline.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace panelhost {

class Pipeline;
class Panel;

struct InputsOptions {
    bool learn = false;
    std::string action;                // --action: what learned lines bind to
    std::vector<std::string> devices;  // --device: read only these (any file of input_event records)
    int count = 0;                     // --count: stop after this many lines (0: until Ctrl-C)
    std::string folder = "/dev/input";
};

// Throws HostError for a fault. Returns the exit status.
int inputsCommand(const InputsOptions& o, std::ostream& out, std::ostream& err);

// Starts reading the devices the panel's [inputs] bind, into the pipeline's
// input queue; they are read until the returned handle is dropped (before
// the pipeline). Nothing when the panel binds none.
std::shared_ptr<void> attachInputs(Pipeline& pipeline, const Panel& panel);

}  // namespace panelhost
