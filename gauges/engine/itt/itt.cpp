// vemo.ITT: the inter-turbine temperature as a needle over a 100 to 1000 °C
// scale and as whole degrees in a green readout in the top of the dial.
#include "framework/gauge.h"
#include "framework/two_segment.h"
#include "gauges/engine/itt/geometry.h"

using namespace jetpanel;

namespace {

// Needle and readout read the same turbine temperature variable, and both callbacks put it through
// itt::kMap. The two elements hang under the face, which the gauge header lists as its one root.
// Every record points at the gauge and the gauge leads back to the records, so it is declared here
// and defined last.
extern GaugeHeader gauge;

constexpr FailureRecord dialFailures[] = {{failure::kElectrical, failure::kReadsZero}, failure::kEnd};
constexpr FailureRecord readoutFailures[] = {{failure::kElectrical, failure::kFaceOnly}, failure::kEnd};

double ittNeedleCallback(ModuleVar* var) { return twoSegmentMap(var->value.number, itt::kMap); }

// Declared ahead because readout stores it as a callback while its body writes into readout's
// buffer.
double ittTextCallback(double x);

constexpr auto calibration = nonlinearity(itt::kCalibration);

constinit NeedleElement needle = {elementHeader(kNeedle, itt::kNeedleId, itt::kPivot, dial_needle::kPivot, &gauge,
                                                nullptr, dialFailures, kImageTransparent | kImageMoving),
                                  moduleVar(TOK_TURBINE_TEMPERATURE),
                                  entry<ittNeedleCallback>,
                                  {},
                                  dial_needle::kReference,
                                  calibration.data(),
                                  calibration.size(),
                                  itt::kMaxDegreesPerTick,
                                  {}};

constinit StringElement readout =
    stringElement(&gauge, {.box = itt::kReadoutBox,
                           .maxLength = itt::kReadoutMaxLength,
                           .text = entry<ittTextCallback>,
                           .style = {.foreground = itt::kReadoutGreen},
                           .vars = {moduleVar(TOK_TURBINE_TEMPERATURE), moduleVar(0), moduleVar(0)},
                           .failures = readoutFailures});

// Whole degrees. Three characters hold -99 .. 999; beyond, the text stays
// at that end (1000 °C and more show 999).
double ittTextCallback(double x) {
    const double t = twoSegmentMap(x, itt::kMap);
    // The fraction is dropped toward zero: 99.9 shows 099 and -0.5 shows 000.
    const s32 degrees = truncToInt32(t);
    // The width of three counts the minus sign, so -5 prints as -05, and the two pins keep the
    // text within the buffer's three characters.
    formatUserText(readout.buffer, readout.maxLength, "%03d", degrees > 999 ? 999 : degrees < -99 ? -99 : degrees);
    // The value goes back unpinned, so the element's value runs on past 999 while the text stands
    // still.
    return t;
}

constexpr ElementHeader* rootChildren[] = {&needle.header, &readout.header, nullptr};

constinit StaticElement face = faceElement(&gauge, itt::kBackgroundId, rootChildren, dialFailures);

constexpr ElementHeader* elements[] = {&face.header, nullptr};

constinit MouseRect mouse[] = {mouseParent(itt::kHelpId), mouseEndParent(), mouseEndList()};

using Routines = GaugeRoutines<&gauge, mouse>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>("vemo.itt", elements, itt::kWidthMm);

}  // namespace

JETPANEL_MODULE(gauge)
