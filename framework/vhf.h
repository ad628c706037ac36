// The VHF radios' band and frequency form, and the TACAN channels on it:
// read by the gauges, the aircraft's tuning and the FlightGear mapping.
// A frequency "1ab.cd" MHz is held as the BCD digits 0xabcd (bcd.h).
#pragma once

#include <cstdint>

#include "framework/bcd.h"

namespace jetpanel::vhf {

inline constexpr int kNavLowMhz = 108, kNavHighMhz = 117;
inline constexpr int kComLowMhz = 118, kComHighMhz = 136;
inline constexpr int kChannelStep = 5;  // 50 kHz, in the readouts' 10 kHz units

struct Frequency {
    int mhz;         // 100 + the first two digits
    int hundredths;  // the last two digits: units of 10 kHz
};

// False for a value that is not four decimal digits.
constexpr bool decode(std::uint32_t value, Frequency& out) {
    int d[4] = {};
    if (!bcd::digits(value, 4, d)) return false;
    out = {100 + d[3] * 10 + d[2], d[1] * 10 + d[0]};
    return true;
}

constexpr std::uint32_t encode(Frequency f) {
    const int m = f.mhz - 100;
    const int d[4] = {f.hundredths % 10, f.hundredths / 10, m % 10, m / 10};
    return bcd::fromGroups(d, 4);
}

}  // namespace jetpanel::vhf

// TACAN: the channels on the VHF band. (A namespace of its own, which the
// TACAN gauge's geometry shares.)
namespace tacan {

// Channels 0 .. 199 on 108.00 .. 117.95 MHz, 50 kHz apart.
inline constexpr int kChannels = 200;
// The band's ends in 10 kHz units.
inline constexpr int kLow = 10800, kHigh = 11795;

// Frequency (VHF BCD, units of 10 kHz after the leading 1) to channel: the
// digits A B C D of the low 16 bits; A = 1 counts from 110.00 MHz (channel
// 40), any other A as 108 and 109 MHz; a D of 5 is the odd channel. The
// result lies in -160 .. 371; 0 .. 199 for the frequencies of the band.
constexpr int channelOf(std::uint32_t frequency) {
    const int a = (frequency >> 12) & 0xF, b = (frequency >> 8) & 0xF, c = (frequency >> 4) & 0xF, d = frequency & 0xF;
    return (a == 1 ? 40 : -160) + 20 * b + 2 * c + (d == 5 ? 1 : 0);
}

// Channel 0 .. 199 to frequency: 108.00 MHz + m x 50 kHz.
constexpr std::uint32_t frequencyOf(int m) {
    std::uint32_t v = 0x800 + 0x100 * std::uint32_t(m / 20) + 0x10 * std::uint32_t(m % 20 / 2) + (m % 2 ? 5 : 0);
    if (v > 0x9FF) v += 0x600;  // carries 0xA00 into 0x1000
    return v;
}

// Exact inverses over the band, whose ends are the first and last channel.
constexpr bool conversionsAgree() {
    for (int m = 0; m < kChannels; ++m)
        if (channelOf(frequencyOf(m)) != m) return false;
    return true;
}
static_assert(conversionsAgree());
static_assert(frequencyOf(0) == 0x0800 && frequencyOf(39) == 0x0995 && frequencyOf(40) == 0x1000 &&
              frequencyOf(105) == 0x1325 && frequencyOf(199) == 0x1795);
static_assert(10000 + jetpanel::bcd::decodeClamped(frequencyOf(0), 4) == kLow &&
              10000 + jetpanel::bcd::decodeClamped(frequencyOf(kChannels - 1), 4) == kHigh);

}  // namespace tacan
