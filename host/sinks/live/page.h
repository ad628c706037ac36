// The live panel's pages, built into panelhost from host/sinks/live/index.html
// and host/sinks/live/instructor.html.
#pragma once

#include <string>

namespace panelhost {

const std::string& livePage();
const std::string& instructorPage();

}  // namespace panelhost
