// The two-segment linear mapping by which the engine dials turn a raw engine
// value into percent or degrees: a straight line through 0 up to a knee, a
// second straight line above it. The constants are each dial's data.
#pragma once

namespace jetpanel {

struct TwoSegment {
    double knee;    // raw value at the knee (B)
    double atKnee;  // mapped value at the knee (K)
    double rise;    // mapped rise above the knee (U)
    double span;    // raw span above the knee (S)
};

// x * K / B up to and at the knee, (x - B) * U / S + K above it. NaN fails
// the comparison and so takes the lower branch (NaN out); there is no clamp
// at either end.
constexpr double twoSegmentMap(double x, const TwoSegment& m) {
    if (x > m.knee) return (x - m.knee) * m.rise / m.span + m.atKnee;
    return x * m.atKnee / m.knee;
}

// The raw value a mapped value comes from: the map run backwards, each
// segment extended beyond its end the same way.
constexpr double twoSegmentInverse(double y, const TwoSegment& m) {
    if (y <= m.atKnee) return y * m.knee / m.atKnee;
    return m.knee + (y - m.atKnee) * m.span / m.rise;
}

}  // namespace jetpanel
