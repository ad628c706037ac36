// The JSON sink; it draws nothing, so it is in every build.
#include "host/json/panel_state.h"
#include "host/sinks/sinks.h"

namespace panelhost {

void JsonSink::frame(const Frame& frame) {
    out_ << panelState(frame.panel, frame.time).dump() << "\n";
    out_.flush();
    written_ = true;
}

}  // namespace panelhost
