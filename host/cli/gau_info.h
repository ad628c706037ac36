// panelhost info of a Windows gauge file (.gau) on a native build: what the
// file holds, read from its bytes without running any of it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace panelhost {

// True when the file begins as a Windows executable does ("MZ").
bool isWindowsModule(const std::vector<unsigned char>& bytes);

// {"module", "gauge", "width", "background", "bitmaps", "imports", "exports",
// "version"}: the gauge header that Linkage names (its name and default width
// in millimetres), the root element's bitmap, every bitmap resource with its
// size, the imported functions ("dll!function"), the exported names and the
// version strings. A damaged file is a HostError naming the fault.
nlohmann::ordered_json gauFileInfo(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace panelhost
