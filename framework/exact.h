// Every call from the host into a module computes in IEEE double precision
// with round-to-nearest, whatever the host process has left in the x87.
//
// The 32-bit build computes on the x87, whose precision control and rounding
// mode belong to the process, not the module: a host at 64-bit extended
// precision makes 0.3 * 10 come out as 2.99999999999999989 and truncate to 2,
// one at 24 bits (as 3D drivers of the simulator's time left it) rounds every
// result to a float. So no module function is handed to the host directly:
// the records take `entry<f>`, a thunk with the host's calling convention
// that saves the control word and the exception flags, sets 53-bit
// round-to-nearest with every exception masked, calls f and gives the host
// its word and its flags back on the way out.
//
// The module's own functions carry no GAUGE_CALL, so on 32-bit Windows a
// plain function in a record's field is a type error: the wrapper cannot be
// forgotten. The native 64-bit build computes in SSE2 and the thunk only
// forwards. No SSE2 in the gauges: they must run on the simulator's
// generation of processors.
#pragma once

#include "framework/records.h"

namespace jetpanel {

#if defined(__i386__)
inline constexpr unsigned short kExactControlWord = 0x027F;  // 53-bit, nearest, all masked

// The host's x87 environment comes back whole: its control word and its
// status word's exception flags (a flag the host raised before the call is
// still raised after it; one the module's arithmetic raised is gone, or a
// host that unmasked that exception would trap on its next floating-point
// instruction). The register stack, its top and the condition codes stay as
// the module left them: a double result travels back in ST(0).
class ExactArithmetic {
public:
    ExactArithmetic() {
        __asm__ __volatile__("fnstcw %0\n\tfnstsw %1" : "=m"(savedControl_), "=m"(savedStatus_));
        __asm__ __volatile__("fldcw %0" : : "m"(kExactControlWord) : "memory");
    }
    ~ExactArithmetic() {
        // The 28-byte protected-mode image: control word at 0, status word
        // at 4 (exception flags in bits 0-5, stack fault 6, summary 7, busy
        // 15). fnstenv masks every exception; fldenv sets the image back.
        unsigned short env[14];
        __asm__ __volatile__("fnstenv %0" : "=m"(env));
        constexpr unsigned short kFlags = 0x80FF;
        env[0] = savedControl_;
        env[2] = static_cast<unsigned short>((env[2] & ~kFlags) | (savedStatus_ & kFlags));
        __asm__ __volatile__("fldenv %0" : : "m"(env) : "memory");
    }
    ExactArithmetic(const ExactArithmetic&) = delete;
    ExactArithmetic& operator=(const ExactArithmetic&) = delete;

private:
    unsigned short savedControl_;
    unsigned short savedStatus_;
};
#else
class ExactArithmetic {};
#endif

template <auto F>
struct Entry;

// The call goes through a volatile pointer so that none of f's arithmetic can
// be inlined and scheduled outside the guard. (A void f returns void here.)
template <class R, class... A, R (*F)(A...)>
struct Entry<F> {
    static R GAUGE_CALL call(A... args) {
        [[maybe_unused]] ExactArithmetic guard;
        R (*volatile f)(A...) = F;
        return f(args...);
    }
};

// The host-callable form of a module function: `.callback = entry<needleCallback>`.
template <auto F>
inline constexpr auto entry = &Entry<F>::call;

}  // namespace jetpanel
