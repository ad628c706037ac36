// Every call from the host into a module computes in IEEE double precision
// with round-to-nearest, whatever the host process has left in the x87.
//
// The 32-bit build computes on the x87, whose precision control and rounding
// mode belong to the process, not the module: a host at 64-bit extended
// precision makes 0.3 * 10 come out as 2.99999999999999989 and truncate to 2,
// one at 24 bits (as 3D drivers of the simulator's time left it) rounds every
// result to a float. So no module function is handed to the host directly:
// the records take `entry<f>`, a thunk with the host's calling convention
// that saves the control word, sets 53-bit round-to-nearest with every
// exception masked, calls f and restores the host's word on the way out.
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

class ExactArithmetic {
public:
    ExactArithmetic() {
        __asm__ __volatile__("fnstcw %0" : "=m"(saved_));
        __asm__ __volatile__("fldcw %0" : : "m"(kExactControlWord) : "memory");
    }
    ~ExactArithmetic() {
        // Flags raised by the module's arithmetic stay with the module: a host
        // that unmasked an exception would otherwise trap on its next
        // floating-point instruction.
        __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(saved_) : "memory");
    }
    ExactArithmetic(const ExactArithmetic&) = delete;
    ExactArithmetic& operator=(const ExactArithmetic&) = delete;

private:
    unsigned short saved_;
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
