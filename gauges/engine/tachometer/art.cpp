// The artwork of the N1 and N2 tachometers: one dial design over the two
// data sets of geometry.h, marked by each needle's own calibration, and the
// needle the engine dials share.
#include <vector>

#include "art/artset.h"
#include "art/dial.h"
#include "gauges/engine/tachometer/geometry.h"

namespace tachometer {

namespace {

constexpr art::Rgb kFace{13, 20, 16};  // dark green-black
constexpr art::Rgb kPaleBlue{140, 200, 240};
constexpr art::Rgb kAmber{244, 170, 30};

template <std::size_t N>
void drawDial(const Dial<N>& d, std::vector<art::Piece>& out) {
    const art::Scale scale(d.pivot, d.calibration, int(N));
    out.push_back(
        art::readoutDial({.id = kBackgroundId,
                          .background = d.background,
                          .scale = scale,
                          .face = kFace,
                          .first = 0,
                          .last = kScaleEnd,
                          .majorStep = kMajorStep,
                          .minorStep = kMinorStep,
                          .numeralStep = kNumeralStep,
                          .numeralUnit = kNumeralStep,
                          .bands = {{kArcFrom, kArcTo, kPaleBlue}, {kAmberMark - 0.8, kAmberMark + 0.8, kAmber, true}},
                          .title = d.title,
                          .unit = "% \u00D7 10",
                          .readout = kReadoutBox}));
    out.push_back(art::dialNeedle(kNeedleId));
}

void drawN1(std::vector<art::Piece>& out) { drawDial(kN1, out); }
void drawN2(std::vector<art::Piece>& out) { drawDial(kN2, out); }

}  // namespace

JETPANEL_ART_SET("n1", drawN1);
JETPANEL_ART_SET("n2", drawN2);

}  // namespace tachometer
