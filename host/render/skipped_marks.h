// The marks of a panel's skipped gauges: where a panel.cfg names a gauge
// that is not drawn, an outlined box with its name shows the hole.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "host/panel/panel.h"

namespace panelhost {

// Draws the marks of window's skipped gauges, in panel pixels (cr is
// scaled to them and clipped to the window).
void drawSkippedMarks(cairo_t* cr, const Panel& panel, std::uint32_t window);

}  // namespace panelhost
