// The scale: points along a needle's turn, for drawing marks.
#include "art/toolkit.h"

#include <cmath>

namespace art {

double Scale::x(double value, double r) const { return cx() + r * std::cos(radians(angle(value))); }
double Scale::y(double value, double r) const { return cy() + r * std::sin(radians(angle(value))); }

}  // namespace art
