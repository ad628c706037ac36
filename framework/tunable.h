// A radio's tunable fields: the parts of its readout that the host selects
// and steps from the keyboard. Each radio declares its fields once, in its
// gauge folder's geometry header; the module's highlight list is made from
// them, and the host takes from the same table what it needs (the wrap of
// a digit that only steps up, the keys, the names it shows).
#pragma once

#include <cstddef>

#include "framework/records.h"

namespace jetpanel {

// A digit of a BCD value that steps up only, from high back to low: digit
// index (0 the units) of the value's count digits.
struct DigitWheel {
    u32 token;
    int count, index;
    int low, high;
};

struct TunableField {
    s32 selection;                    // the selection id that highlights it
    s32 first, last;                  // the readout's characters highlighted
    const char* name;                 // as the host shows the selection: "COM MHz"
    u32 up;                           // the event of its step up
    u32 down;                         // the event of its step down; 0 for a digit wheel
    DigitWheel wheel;                 // a digit wheel's digit (token 0 for none)
    const char* digitName = nullptr;  // a digit wheel's digit in the table of effects: "ADF tens digit"
};

// The highlight list of a readout: one range per field, then the end.
template <std::size_t N>
struct HighlightList {
    HighlightRange ranges[N + 1];
};

template <std::size_t N>
constexpr HighlightList<N> highlightList(const TunableField (&fields)[N]) {
    HighlightList<N> out{};
    for (std::size_t i = 0; i < N; ++i) out.ranges[i] = {fields[i].selection, fields[i].first, fields[i].last};
    out.ranges[N] = {0, 0, 0};
    return out;
}

}  // namespace jetpanel
