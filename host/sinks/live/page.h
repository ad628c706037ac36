// The live panel's page, built into panelhost from host/sinks/live/index.html.
#pragma once

#include <string>

namespace panelhost {

const std::string& livePage();

}  // namespace panelhost
