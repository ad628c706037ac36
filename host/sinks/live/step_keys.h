// What the live page's + and - keys do for a selection: the radio's click
// areas that send its up and down events.
#pragma once

#include <cstdint>

namespace panelhost {

// A digit wheel that only steps up goes down by stepping the rest of the
// way round (the aircraft's wrap: ADF hundreds 1 to 9, other ADF digits
// 0 to 9, transponder digits 0 to 7).
struct StepKey {
    std::int32_t selection;
    const char* module;
    const char* name;
    std::uint32_t up, down;  // down 0: round steps of up
    int round;
};

extern const StepKey kStepKeys[];
extern const int kStepKeyCount;

}  // namespace panelhost
