// What the fuzz targets share: where the built modules are.
#pragma once

#include <string>
#include <vector>

namespace fuzz_support {

// Every module file in the build's module folder, sorted by name.
const std::vector<std::string>& moduleFiles();
std::string fixturePath(const std::string& name);

}  // namespace fuzz_support
