// The limits that keep a damaged module from hanging or exhausting the host:
// the element tree's, the mouse list's and the lists' inside elements, and
// what the host records between two takes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include "framework/records.h"

namespace panelhost {

inline constexpr std::size_t kMaxElements = 1024;
inline constexpr int kMaxDepth = 32;
inline constexpr std::size_t kMaxChildren = 64;
inline constexpr jetpanel::u32 kMaxCalibrationPoints = 64;
inline constexpr jetpanel::u32 kMaxTextLength = 255;
inline constexpr jetpanel::u32 kMaxIconStates = 64;
inline constexpr std::size_t kMaxMouseRecords = 1024;
inline constexpr int kMaxMouseDepth = 8;
inline constexpr int kMaxListEntries = 64;  // failure and highlight lists

// The largest side of any picture: a module's bitmap, a background, a
// panel or a window, in pixels.
inline constexpr long long kMaxPictureSide = 8192;

// Entries recorded between two takes (probe's shows); what comes after is
// only counted (LoadedGauge::takeOmitted). Repeats of the last service call add to
// its count instead, so a long run of one call stays one entry.
inline constexpr std::size_t kMaxRecordedCalls = 10000;
inline constexpr std::size_t kMaxRecordedEvents = 10000;
inline constexpr std::size_t kMaxRecordedViolations = 1000;

// The longest run: every time a run reaches (--at, --for, a scenario's
// times and clicks, a replay's length at its speed) is a finite number of
// seconds from 0 to this, so that every run ends.
inline constexpr double kMaxRunSeconds = 24 * 3600.0;

// Empty when seconds is a time a run can reach; otherwise why not, as a
// message goes on ("is not a number", "is negative", ...).
inline std::string runTimeFault(double seconds) {
    if (std::isnan(seconds)) return "is not a number";
    if (seconds < 0) return "is negative";
    if (!(seconds <= kMaxRunSeconds)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "is beyond %g seconds (24 hours), the longest run", kMaxRunSeconds);
        return buf;
    }
    return {};
}

}  // namespace panelhost
