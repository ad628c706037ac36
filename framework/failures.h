// The words of an element's failure list: the system it depends on (the
// key) and what it does while that system is failed (the action). The
// host's aircraft names the same systems (host/aircraft, systems()) and its
// engine does what the actions say.
#pragma once

#include "framework/records.h"

namespace jetpanel::failure {

// Systems.
inline constexpr u32 kElectrical = 1;  // the DC bus: the powered instruments and every radio
inline constexpr u32 kStatic = 3;      // the static pressure source the altimeter reads

// Actions.
inline constexpr u32 kUnaffected = 0;  // the element goes on as it is
inline constexpr u32 kReadsZero = 2;   // needles, drums, cards and icons go to 0; readouts are blank
inline constexpr u32 kFaceOnly = 3;    // nothing but the gauge's face is drawn

// Key 0 ends a list.
inline constexpr FailureRecord kEnd = {0, 0};

}  // namespace jetpanel::failure
