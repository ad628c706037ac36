// panelhost check: every problem of a panel file in one pass, one line
// each, as a compiler prints them (FILE:LINE: error: message).
#pragma once

#include <ostream>
#include <string>

namespace panelhost {

struct CheckOptions {
    std::string panel, modules;
    bool strict = false;  // warnings count as errors
};

// Prints the problems to out, sorted by line; returns the exit status: 0
// with nothing but notes and warnings, 1 with an error (or, strict, a
// warning).
int checkPanel(const CheckOptions& o, std::ostream& out);

}  // namespace panelhost
