// Vemo.N1 and Vemo.N2: the engine speed as a needle over a 0 to 110 % scale
// and as tenths of a percent in a green readout in the top of the dial. The
// build picks the data set with TACHOMETER_DIAL (tachometer::kN1 or kN2).
#include "framework/gauge.h"
#include "framework/two_segment.h"
#include "gauges/engine/tachometer/geometry.h"

using namespace jetpanel;

namespace {

constexpr const auto& kDial = TACHOMETER_DIAL;

extern GaugeHeader gauge;

constexpr FailureRecord dialFailures[] = {{failure::kElectrical, failure::kReadsZero}, failure::kEnd};
constexpr FailureRecord readoutFailures[] = {{failure::kElectrical, failure::kFaceOnly}, failure::kEnd};

// n1NeedleCallback and n2NeedleCallback: one body, the dial's own mapping.
double needleCallback(ModuleVar* var) { return twoSegmentMap(var->value.number, kDial.needleMap); }

double textCallback(double x);

constexpr auto calibration = nonlinearity(kDial.calibration);

constinit NeedleElement needle = {elementHeader(kNeedle, tachometer::kNeedleId, kDial.pivot, dial_needle::kPivot,
                                                &gauge, nullptr, dialFailures, kImageTransparent | kImageMoving),
                                  moduleVar(kDial.token),
                                  entry<needleCallback>,
                                  {},
                                  dial_needle::kReference,
                                  calibration.data(),
                                  calibration.size(),
                                  tachometer::kMaxDegreesPerTick,
                                  {}};

constinit StringElement readout = stringElement(&gauge, {.box = tachometer::kReadoutBox,
                                                         .maxLength = tachometer::kReadoutMaxLength,
                                                         .text = entry<textCallback>,
                                                         .style = {.foreground = tachometer::kReadoutGreen},
                                                         .vars = {moduleVar(kDial.token), moduleVar(0), moduleVar(0)},
                                                         .failures = readoutFailures});

// n1TextCallback and n2TextCallback: tenths of a percent. Above 99.9 % the
// readout starts again at the whole percent above 100 (100.4 % shows 000).
// Three characters hold -99 .. 999; beyond, the text stays at that end.
double textCallback(double x) {
    double r = twoSegmentMap(x, kDial.readoutMap) * 10;
    if (r > 999) r = r / 10 - 100;
    const s32 tenths = truncToInt32(r);
    formatUserText(readout.buffer, readout.maxLength, "%03d", tenths > 999 ? 999 : tenths < -99 ? -99 : tenths);
    return r;
}

constexpr ElementHeader* rootChildren[] = {&needle.header, &readout.header, nullptr};

constinit StaticElement face = faceElement(&gauge, tachometer::kBackgroundId, rootChildren, dialFailures);

constexpr ElementHeader* elements[] = {&face.header, nullptr};

constinit MouseRect mouse[] = {mouseParent(kDial.helpId), mouseEndParent(), mouseEndList()};

using Routines = GaugeRoutines<&gauge, mouse>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>(kDial.gaugeName, elements, tachometer::kWidthMm);

}  // namespace

JETPANEL_MODULE(gauge)
