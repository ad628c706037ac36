/*
 * Scans the module folder for .so files once, on the first call, and joins fixture paths as plain
 * text without checking that the file exists.
 */
#include "fuzz/support.h"

#include <algorithm>
#include <filesystem>

namespace fuzz_support {

const std::vector<std::string>& moduleFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(JETPANEL_MODULE_DIR))
            if (e.path().extension() == ".so") out.push_back(e.path().string());
        // directory_iterator gives no set order; sorting makes the list repeatable.
        std::sort(out.begin(), out.end());
        return out;
    }();
    return files;
}

std::string fixturePath(const std::string& name) { return std::string(JETPANEL_FIXTURE_DIR) + "/" + name + ".so"; }

}  // namespace fuzz_support
