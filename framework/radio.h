// What the radio control heads share: the look of their readouts and the
// integer form in which their frequencies and codes arrive.
#pragma once

#include "framework/elements.h"

namespace jetpanel {

// Red seven-segment digits on the dark red of the display window; yellow
// where the host highlights the part being tuned.
inline constexpr TextStyle kRadioText{
    .foreground = 0x0000FF, .background = 0x000040, .highlight = 0x00FFFF, .font = "Quartz"};

// A frequency or code: the low 32 bits of the value, unsigned (BCD digits,
// one per 4-bit group).
constexpr u32 unsignedValue(const ModuleVar& var) { return static_cast<u32>(var.value.integer); }

}  // namespace jetpanel
