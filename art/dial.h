// The round engine dial with a readout window in its top (N1, N2, ITT) and
// the white needle that the round engine dials share (framework/dial_needle.h).
#pragma once

#include <string>
#include <vector>

#include "art/toolkit.h"

namespace art {

// A coloured part of the scale: a band along the rim, or (wide) a mark the
// length of the long ticks.
struct DialBand {
    double from, to;
    Rgb colour;
    bool wide = false;
};

struct ReadoutDial {
    u32 id;
    Size background;
    const Scale& scale;
    Rgb face;
    double first, last;           // the printed scale
    double majorStep, minorStep;  // long and short ticks
    double numeralStep;           // a numeral every
    double numeralUnit;           // the numeral's text is value / numeralUnit
    std::vector<DialBand> bands;
    std::string title, unit;  // captions under the centre
    jetpanel::Box readout;    // the window the host fills
};

// The face: case corners with screws, bezel, scale, numerals, captions and a
// framed window round the readout box.
Piece readoutDial(const ReadoutDial& dial);

// The white needle on transparent black, its bar along the pivot's row.
Piece dialNeedle(u32 id);

}  // namespace art
