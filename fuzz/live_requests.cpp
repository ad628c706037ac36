// The live server's POST bodies (/click, /select, /control), read by the
// functions the server calls: the first byte picks the request, the rest is
// the body. A body is taken with a value in range or refused with a status
// and one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/sinks/live/requests.h"

namespace {

template <class T>
void checkFault(const panelhost::live::Parsed<T>& p) {
    if (p.value) return;
    if (p.fault.status != 400 && p.fault.status != 422) __builtin_trap();
    if (p.fault.message.empty() || p.fault.message.find('\n') != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelhost::live;
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            constexpr int kWidth = 1316, kHeight = 860;
            const auto p = parseClickRequest(body, kWidth, kHeight);
            checkFault(p);
            if (p.value && (p.value->x < 0 || p.value->x >= kWidth || p.value->y < 0 || p.value->y >= kHeight))
                __builtin_trap();
            break;
        }
        case 1: {
            const auto p = parseSelectRequest(body);
            checkFault(p);
            if (p.value && p.value->selection < 0) __builtin_trap();
            break;
        }
        case 2:
            checkFault(parseControlRequest(body));
            break;
        default:
            checkFault(parseFailureRequest(body));
            break;
    }
    return 0;
}
