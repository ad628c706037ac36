// Module strings on their way out as JSON: a gauge's name and its texts
// are Windows Western bytes, a panel file's names any bytes. Whatever they
// hold, the JSON writers take them (no exception from dump()), and what
// was UTF-8 already stays as it was. The first byte splits the input into
// a gauge name and a module name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/core/text.h"
#include "host/json/panel_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelhost;
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = std::min<size_t>(data[0], rest.size());
    ClickReply reply;
    reply.gauge = 0;
    reply.name = rest.substr(0, cut);
    reply.module = rest.substr(cut);
    reply.area = data[0] % 3 - 1;
    reply.sent = {{0x10001, 7}};
    const std::string click = clickJson(reply).dump();
    const Json back = Json::parse(click);
    if (back["gauge"]["name"] != westernToUtf8(reply.name)) __builtin_trap();
    const std::string kept = utf8OrWestern(reply.module);
    (void)Json(kept).dump();
    // Valid UTF-8 stays as it is.
    if (escapedName(reply.module) == reply.module && kept != reply.module) __builtin_trap();
    (void)Json(westernToUtf8(rest)).dump();
    return 0;
}
