// Safe number and text helpers shared by every gauge.
//
// A raw cast of an out-of-range double to an integer is undefined behaviour
// in C++ (and gives the "indefinite" 0x80000000 on x86), so every whole
// number a gauge makes from a double goes through these.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#if defined(_WIN32)
// USER32's formatter (declared here rather than through <windows.h>, whose
// macros would reach every gauge).
extern "C" __declspec(dllimport) int __cdecl wsprintfA(char* buffer, const char* pattern, ...);
#endif

namespace jetpanel {

// Truncates toward zero to a signed 32-bit integer, saturating at the bounds;
// NaN gives 0.
constexpr std::int32_t truncToInt32(double v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Truncates toward zero through a saturating 64-bit integer and keeps the low
// 32 bits; NaN gives 0.
constexpr std::uint32_t truncLow32(double v) {
    if (v != v) return 0;
    std::int64_t w;
    if (v >= 9223372036854775807.0)
        w = INT64_MAX;
    else if (v <= -9223372036854775808.0)
        w = INT64_MIN;
    else
        w = static_cast<std::int64_t>(v);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(w));
}

// Clamps into [lo, hi] with strict comparisons, so a bound passes unchanged.
// The upper test comes first and fails for NaN; the lower test catches it, so
// NaN gives lo.
constexpr double clampValue(double v, double lo, double hi) {
    if (v > hi) return hi;
    if (v < lo || v != v) return lo;
    return v;
}

// The remainder of x / m for m > 0 with the sign of x, exact, like fmod (the
// Windows runtime's fmod cannot be linked without a C runtime start-up).
// Ends for every input: at most about 2000 steps; a non-finite x gives NaN.
constexpr double remainderOf(double x, double m) {
    if (x != x || x - x != 0) return x - x;  // NaN for NaN and the infinities
    double r = x < 0 ? -x : x;
    double p = m;
    while (p * 2 <= r) p *= 2;
    // Each step subtracts m times a power of two that lies in (r / 2, r]: exact.
    for (; p >= m; p /= 2)
        if (r >= p) r -= p;
    return x < 0 ? -r : r;
}

// Writes at most maxLength characters and a terminating zero into buffer,
// which holds maxLength + 1 bytes. A null buffer is left alone. The standard
// library's printf-style formatting (msvcrt's on Windows).
inline void formatText(char* buffer, unsigned maxLength, const char* pattern, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

inline void formatText(char* buffer, unsigned maxLength, const char* pattern, ...) {
    if (!buffer) return;
    std::va_list args;
    va_start(args, pattern);
#if defined(_WIN32)
    // msvcrt's _vsnprintf does not terminate a truncated text.
    _vsnprintf(buffer, maxLength, pattern, args);
#else
    std::vsnprintf(buffer, maxLength + 1, pattern, args);
#endif
    va_end(args);
    buffer[maxLength] = '\0';
}

// A pattern for formatUserText, checked at compile time against its
// arguments: only conversions that USER32's wsprintfA has (%d %u %x %X %c on
// 32-bit integers, %s on a string), each with optional '-', '#' or '0' flags
// and a width, and no precision, no length modifier, no floating point.
template <class... A>
struct UserPattern {
    const char* text;
    consteval UserPattern(const char* pattern) : text(pattern) {
        constexpr char kinds[] = {kindOf<A>()..., 0};
        std::size_t n = 0;
        for (const char* c = pattern; *c; ++c) {
            if (*c != '%') continue;
            if (*++c == '%') continue;
            while (*c == '-' || *c == '#' || *c == '0') ++c;
            while (*c >= '0' && *c <= '9') ++c;
            const char need = kindNeeded(*c);
            if (need == 0 || n >= sizeof...(A) || kinds[n] != need) notAUserPattern();
            ++n;
        }
        if (n != sizeof...(A)) notAUserPattern();
    }

private:
    static consteval char kindNeeded(char conversion) {
        if (conversion == 's') return 's';
        const char integers[] = "duxXc";
        for (char c : integers)
            if (c != 0 && conversion == c) return 'i';
        return 0;
    }
    template <class T>
    static consteval char kindOf() {
        if constexpr (std::is_integral_v<T> && sizeof(T) <= 4) return 'i';
        if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) return 's';
        return '?';
    }
    // Not constexpr: reaching it makes the pattern a compile error.
    static void notAUserPattern() {}
};

// formatText's contract through USER32's wsprintfA on Windows, for the gauges
// whose readouts format with it. wsprintfA writes at most 1024 bytes with the
// terminating zero into a buffer it cannot be told the size of, so it writes
// into a buffer of that size and at most maxLength characters are copied on.
// The native build formats the same patterns with snprintf, which gives the
// same text for every conversion UserPattern allows.
template <class... A>
inline void formatUserText(char* buffer, unsigned maxLength, std::type_identity_t<UserPattern<A...>> pattern,
                           A... args) {
    if (!buffer) return;
    char text[1025];
#if defined(_WIN32)
    wsprintfA(text, pattern.text, args...);
#else
    std::snprintf(text, 1024, pattern.text, args...);
#endif
    text[1024] = '\0';
    unsigned i = 0;
    for (; i < maxLength && text[i]; ++i) buffer[i] = text[i];
    buffer[i] = '\0';
}

}  // namespace jetpanel
