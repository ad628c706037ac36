// Base64 (RFC 4648, with padding), for pictures carried in text streams.
#pragma once

#include <string>
#include <string_view>

namespace panelhost {

std::string base64(std::string_view bytes);

}  // namespace panelhost
