// The one error type of the host: a module, panel, script or other input
// that cannot be used. The message names the file and the fault.
#pragma once

#include <stdexcept>

namespace panelhost {

struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace panelhost
