// What the radio control heads share: the look of their readouts and the
// integer form in which their frequencies and codes arrive.
#pragma once

#include "framework/elements.h"
#include "framework/gauge.h"
#include "framework/numbers.h"

namespace jetpanel {

// Red seven-segment digits on the dark red of the display window; yellow
// where the host highlights the part being tuned.
inline constexpr TextStyle kRadioText{
    .foreground = 0x0000FF, .background = 0x000040, .highlight = 0x00FFFF, .font = "Quartz"};

// A radio readout: driven by token, no value callback, the failure list it
// shares with the face, and its highlight list (null for none).
constexpr StringElement radioReadout(GaugeHeader* gauge, Box box, u32 maxLength, u32 token, StringCallback text,
                                     const FailureRecord* failures, const HighlightRange* highlights = nullptr) {
    return stringElement(gauge, {.box = box,
                                 .maxLength = maxLength,
                                 .text = text,
                                 .style = kRadioText,
                                 .vars = {moduleVar(token), moduleVar(0), moduleVar(0)},
                                 .failures = failures,
                                 .highlights = highlights});
}

// A frequency or code: the low 32 bits of the value, unsigned (BCD digits,
// one per 4-bit group).
constexpr u32 unsignedValue(const ModuleVar& var) { return static_cast<u32>(var.value.integer); }

// The module's variable refreshed, its value pinned at the largest the
// readout's field holds.
inline u32 refreshedValue(ModuleVar& var, u32 largest) {
    services().lookupVar(&var);
    const u32 v = unsignedValue(var);
    return v > largest ? largest : v;
}

// A BCD value as text: prefix, then digits hexadecimal places (a BCD digit
// prints as itself). Of the places the value does not reach, the top zeroed
// ones read 0 and the rest are blank, as printf's width pads them: with 3
// places all zeroed 0x005 reads "005"; with 4 places, one zeroed, 0x0005
// reads "0  5". The value is at most digits places wide.
inline void bcdReadout(char* buffer, unsigned maxLength, u32 value, const char* prefix, int digits, int zeroed) {
    int reached = 1;
    while (reached < digits && (value >> (4 * reached)) != 0) ++reached;
    const int zeros = digits - reached < zeroed ? digits - reached : zeroed;
    formatText(buffer, maxLength, "%s%.*s%*X", prefix, zeros, "00000000", digits - zeros, value);
}

// How a radio's readout reads: its test pattern (all segments lit), and
// its BCD digits as bcdReadout writes them, pinned at largest.
struct RadioReadout {
    const char* test;
    const char* prefix;
    int digits, zeroed;
    u32 largest;
};

// The text callback every radio's readout shares: the variable refreshed
// (also while testing), then the test pattern or the value's digits.
inline void radioReadoutText(StringElement& readout, ModuleVar& var, bool testing, const RadioReadout& form) {
    const u32 v = refreshedValue(var, form.largest);
    if (testing)
        formatText(readout.buffer, readout.maxLength, "%s", form.test);
    else
        bcdReadout(readout.buffer, readout.maxLength, v, form.prefix, form.digits, form.zeroed);
}

}  // namespace jetpanel
