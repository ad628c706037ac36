// The JSON bodies of the live server's POST requests (/click, /select,
// /control, /failures), read into what the request asks for: pure functions over the
// body's text, so that the server and the fuzzer call the same code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace panelhost::live {

// Why a body is refused: the HTTP status (400, or 422 for a point outside
// the panel) and one line for the reply.
struct RequestFault {
    int status = 400;
    std::string message;
};

// A request's content, or its fault.
template <class T>
struct Parsed {
    std::optional<T> value;
    RequestFault fault;  // when there is no value
};

struct ClickRequest {
    int x = 0, y = 0;  // panel pixels, within the panel
};
struct SelectRequest {
    std::int32_t selection = 0;  // 0 for none
};
struct ControlRequest {
    std::optional<bool> paused;   // run or pause
    std::optional<bool> battery;  // the battery switch
};
struct FailureRequest {
    std::uint32_t system = 0;  // the system's key
    bool failed = false;
};

// {"x":X,"y":Y}: a point of a panel of width x height pixels (fractions
// are floored).
Parsed<ClickRequest> parseClickRequest(std::string_view body, int width, int height);
// {"selection":ID}: a whole number from 0 to 2^31-1.
Parsed<SelectRequest> parseSelectRequest(std::string_view body);
// {"paused":true|false}, {"battery":true|false}, or both.
Parsed<ControlRequest> parseControlRequest(std::string_view body);
// {"system":NAME,"failed":true} or false, the system by name or key (422 for
// a system the aircraft does not have).
Parsed<FailureRequest> parseFailureRequest(std::string_view body);

}  // namespace panelhost::live
