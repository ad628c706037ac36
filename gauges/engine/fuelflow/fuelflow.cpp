// vemo.ff: the fuel flow needle, the fuel-used totaliser on four drums and a
// latching test button. The elements form a chain (face, pressed button,
// thousands to units drums, needle), so each is drawn over the one before;
// hiding the button hides that picture alone.
//
// The state is three unsigned words: testCount (0: the normal display,
// otherwise what the drums show in the test display), nextStepTick (the
// tick count the test count's next step waits for) and fuelReference (whole
// pounds on board at the last reset of the totaliser).
#include "framework/gauge.h"
#include "gauges/engine/fuelflow/geometry.h"

using namespace jetpanel;
using namespace fuelflow;

namespace {

extern GaugeHeader gauge;

constinit ModuleVar tick = moduleVar(TOK_TICK_COUNT);
constinit ModuleVar fuel = moduleVar(TOK_FUEL_QUANTITY);

constinit u32 testCount = 0;
constinit u32 nextStepTick = 0;
constinit u32 fuelReference = 0;

constexpr FailureRecord failures[] = {{failure::kElectrical, failure::kReadsZero}, failure::kEnd};

// The flow, held within the calibration; the test display stands at 1100.
double fuelFlowCallback(ModuleVar* var) {
    if (testCount != 0) return kTestFlow;
    const double x = var->value.number;
    if (x > kMaxFlow) return kMaxFlow;
    if (x < 0.0) return 0.0;
    return x;  // NaN too: the host keeps the needle where it was
}

// The drum offset for the digit at a place value: of the test count, or of
// the pounds used since the reset (negative when fuel was added: -1 .. -9
// lie past the range, where the host shows 0). The count's digits are its
// own, so every count shows its last four digits.
double drumOffset(u32 place) {
    s32 digit;
    if (testCount != 0) {
        digit = s32(testCount / place % 10);
    } else {
        services().lookupVar(&fuel);
        const double used = double(fuelReference) - fuel.value.number;
        digit = truncToInt32(used / place) % 10;
    }
    return drumOffsetOfDigit(digit);
}

double drumThousandsCallback(ModuleVar*) { return drumOffset(1000); }
double drumHundredsCallback(ModuleVar*) { return drumOffset(100); }
double drumTensCallback(ModuleVar*) { return drumOffset(10); }
double drumUnitsCallback(ModuleVar*) { return drumOffset(1); }
double drumSideCallback(ModuleVar*) { return 1.0; }

void resetTotaliser() {
    services().lookupVar(&fuel);
    fuelReference = truncLow32(fuel.value.number);
}

constexpr auto calibration = nonlinearity(kCalibration);

constinit NeedleElement needle = {elementHeader(kNeedle, kNeedleId, kPivot, kNeedlePivot, &gauge, nullptr, failures,
                                                kImageTransparent | kImageMoving),
                                  moduleVar(TOK_FUEL_FLOW),
                                  entry<fuelFlowCallback>,
                                  {},
                                  kNeedleReference,
                                  calibration.data(),
                                  calibration.size(),
                                  kMaxDegreesPerTick,
                                  {}};

constexpr MovingElement drum(const Drum& d, ElementHeader* const* children, ValueCallback y) {
    return MovingElement{elementHeader(kMoving, d.id, d.position, {0, 0}, &gauge, children, failures, kImageMoving),
                         moduleVar(0),
                         entry<drumSideCallback>,
                         0.0,
                         0.0,
                         0,
                         moduleVar(0),
                         y,
                         0.0,
                         kDrumMax,
                         {}};
}

constexpr ElementHeader* unitsChildren[] = {&needle.header, nullptr};
constinit MovingElement units = drum(kDrums[3], unitsChildren, entry<drumUnitsCallback>);
constexpr ElementHeader* tensChildren[] = {&units.header, nullptr};
constinit MovingElement tens = drum(kDrums[2], tensChildren, entry<drumTensCallback>);
constexpr ElementHeader* hundredsChildren[] = {&tens.header, nullptr};
constinit MovingElement hundreds = drum(kDrums[1], hundredsChildren, entry<drumHundredsCallback>);
constexpr ElementHeader* thousandsChildren[] = {&hundreds.header, nullptr};
constinit MovingElement thousands = drum(kDrums[0], thousandsChildren, entry<drumThousandsCallback>);
constexpr ElementHeader* buttonChildren[] = {&thousands.header, nullptr};

// Hidden at load; shown only in the test display.
constinit IconElement button = {elementHeader(kIcon, kPressedButtonId, kButtonBox.origin(), {0, 0}, &gauge,
                                              buttonChildren, nullptr, kImageHidden | kImageTransparent | kImageMoving),
                                moduleVar(0),
                                nullptr,
                                {},
                                1,
                                {}};
constexpr ElementHeader* rootChildren[] = {&button.header, nullptr};

constinit StaticElement face = faceElement(&gauge, kBackgroundId, rootChildren, failures);

constexpr ElementHeader* elements[] = {&face.header, nullptr};

// Latches the test display on the first click; the second ends it and
// restarts the totaliser at 0000.
s32 testButtonHandler(u32, u32) {
    if (testCount == 0) {
        services().lookupVar(&tick);
        button.header.imageFlags &= ~kImageHidden;
        testCount = 1;
        nextStepTick = truncLow32(tick.value.number + kTestStepTicks);
    } else {
        button.header.imageFlags |= kImageHidden;
        testCount = 0;
        resetTotaliser();
    }
    return 0;
}

constinit MouseRect mouse[] = {
    mouseParent(kHelpId),
    mouseHandler(kTestBox, kCursorHand, kMousePush, entry<testButtonHandler>),
    mouseEndParent(),
    mouseEndList(),
};

// Install binds the two variables; initialise restarts the totaliser in the
// normal display; update steps the test count, at most once per update. The
// count steps by 10 from 1, so it wraps past 2^32 without ever reaching 0.
struct Hooks : NoHooks {
    static void install() {
        services().initVar(&tick);
        services().initVar(&fuel);
    }
    static void initialize() {
        testCount = 0;
        // The button shows released with the normal display.
        button.header.imageFlags |= kImageHidden;
        resetTotaliser();
    }
    static void update() {
        services().lookupVar(&tick);
        if (testCount != 0 && tick.value.number > double(nextStepTick)) {
            testCount += kTestStep;
            nextStepTick = truncLow32(tick.value.number + kTestStepTicks);
        }
    }
};

using Routines = GaugeRoutines<&gauge, mouse, Hooks>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>("vemo Fuel Flow", elements, kWidthMm);

}  // namespace

JETPANEL_MODULE(gauge)
