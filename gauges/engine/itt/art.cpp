// The artwork of the ITT gauge: the engine dial design in hundreds of
// degrees, marked by the needle's own calibration, and the shared needle.
#include <vector>

#include "art/artset.h"
#include "art/dial.h"
#include "gauges/engine/itt/geometry.h"

namespace itt {

namespace {

constexpr art::Rgb kFace{14, 14, 15};
constexpr art::Rgb kPaleBlue{140, 200, 240};
constexpr art::Rgb kYellow{240, 210, 40};

void draw(std::vector<art::Piece>& out) {
    const art::Scale scale(kPivot, kCalibration, int(std::size(kCalibration)));
    out.push_back(art::readoutDial({.id = kBackgroundId,
                                    .background = kBackgroundSize,
                                    .scale = scale,
                                    .face = kFace,
                                    .first = kScaleStart,
                                    .last = kScaleEnd,
                                    .majorStep = kMajorStep,
                                    .minorStep = kMinorStep,
                                    .numeralStep = kNumeralStep,
                                    .numeralUnit = kNumeralStep,
                                    .bands = {{kArcFrom, kArcTo, kPaleBlue}, {kMarkFrom, kMarkTo, kYellow, true}},
                                    .title = "ITT",
                                    .unit = "\u00B0C \u00D7 100",
                                    .readout = kReadoutBox}));
    out.push_back(art::dialNeedle(kNeedleId));
}

}  // namespace

JETPANEL_ART_SET("itt", draw);

}  // namespace itt
