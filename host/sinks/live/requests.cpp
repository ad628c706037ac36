/*
 * Turns the text of a POST body into a typed request or a fault carrying an HTTP status and a
 * message. Each parser first gets a JSON object through object(), then looks its members up with
 * field(), checks their types and ranges, and only then converts them. Status 400 marks a body of
 * the wrong form, 422 a well-formed one that names a point or system that doesn't exist. The
 * parsers keep no state between calls.
 */
#include "host/sinks/live/requests.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "host/aircraft/aircraft.h"
#include "host/json/json.h"

namespace panelhost::live {

namespace {

using Json = nlohmann::json;

// The body as a JSON object, or nullopt (with fault set).
std::optional<Json> object(std::string_view body, RequestFault& fault) {
    // With the last argument false, malformed text yields a discarded value instead of an
    // exception.
    Json j = Json::parse(body.begin(), body.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        fault = {400, "the body is not a JSON object"};
        return std::nullopt;
    }
    return j;
}

// A member of an object, or null.
const Json& field(const Json& object, const char* name) {
    // Static because a reference to it is returned. A missing member and an explicit null
    // therefore look alike to callers.
    static const Json none;
    const auto it = object.find(name);
    return it == object.end() ? none : *it;
}

// T appears only in the return type, so callers must name it.
template <class T>
Parsed<T> refused(int status, std::string message) {
    return {std::nullopt, {status, std::move(message)}};
}

}  // namespace

Parsed<ClickRequest> parseClickRequest(std::string_view body, int width, int height) {
    RequestFault fault;
    const auto j = object(body, fault);
    if (!j) return {std::nullopt, fault};
    const Json& jx = field(*j, "x");
    const Json& jy = field(*j, "y");
    if (!jx.is_number() || !jy.is_number())
        return refused<ClickRequest>(400, "give x and y as numbers: {\"x\":X,\"y\":Y}");
    const double x = jx.get<double>(), y = jy.get<double>();
    // Tested before flooring, so -0.5 is refused rather than becoming 0; at width 800, 799.9
    // passes and gives 799.
    if (!(x >= 0 && x < width && y >= 0 && y < height))
        return refused<ClickRequest>(422, "the point is outside the panel (" + std::to_string(width) + " x " +
                                              std::to_string(height) + " pixels)");
    return {ClickRequest{static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))}, {}};
}

Parsed<SelectRequest> parseSelectRequest(std::string_view body) {
    RequestFault fault;
    const auto j = object(body, fault);
    if (!j) return {std::nullopt, fault};
    const Json& js = field(*j, "selection");
    // The range is checked in 64 bits before narrowing: 4294967297 would otherwise turn into 1.
    // 5.0 parses as floating point and is refused.
    if (!js.is_number_integer() || js.get<std::int64_t>() < 0 || js.get<std::int64_t>() > INT32_MAX ||
        (js.is_number_unsigned() && js.get<std::uint64_t>() > INT32_MAX))
        return refused<SelectRequest>(400, "give the selection as a whole number: {\"selection\":ID}, 0 for none");
    return {SelectRequest{static_cast<std::int32_t>(js.get<std::int64_t>())}, {}};
}

Parsed<ControlRequest> parseControlRequest(std::string_view body) {
    RequestFault fault;
    const auto j = object(body, fault);
    if (!j) return {std::nullopt, fault};
    const Json& jp = field(*j, "paused");
    const Json& jb = field(*j, "battery");
    // Null counts as absent: {"paused":null} alone is refused, but beside "battery":true it is
    // ignored.
    const bool none = jp.is_null() && jb.is_null();
    if (none || !(jp.is_null() || jp.is_boolean()) || !(jb.is_null() || jb.is_boolean()))
        return refused<ControlRequest>(400, "give {\"paused\":true} or false, {\"battery\":true} or false, or both");
    ControlRequest c;
    // A member not given leaves its optional empty, distinct from false.
    if (jp.is_boolean()) c.paused = jp.get<bool>();
    if (jb.is_boolean()) c.battery = jb.get<bool>();
    return {c, {}};
}

Parsed<FailureRequest> parseFailureRequest(std::string_view body) {
    RequestFault fault;
    const auto j = object(body, fault);
    if (!j) return {std::nullopt, fault};
    const Json& system = field(*j, "system");
    const Json& failed = field(*j, "failed");
    if (!failed.is_boolean() || !(system.is_string() || system.is_number_unsigned()))
        return refused<FailureRequest>(400, "give {\"system\":NAME,\"failed\":true} or false");
    // A numeric key becomes decimal text, so 7 and "7" take the same lookup.
    const std::string name =
        system.is_string() ? system.get<std::string>() : std::to_string(system.get<std::uint64_t>());
    const SystemInfo* s = findSystem(name);
    if (!s) {
        std::string names;
        for (const SystemInfo& i : systems()) names += (names.empty() ? "" : ", ") + std::string(i.name);
        return refused<FailureRequest>(422, "no such system; the systems are " + names);
    }
    return {FailureRequest{s->key, failed.get<bool>()}, {}};
}

}  // namespace panelhost::live
