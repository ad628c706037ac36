// Every module's own code under hostile values, for the long run: the
// input is a program for tests/hostile_values.h's exerciser. Its first byte
// picks the module; then each step is an opcode byte and its operands:
// set one variable to 8 raw bytes, set all of them, update, click, select,
// kill and install again. A breach traps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "fuzz/support.h"
#include "tests/hostile_values.h"

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size, at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::uint64_t word(int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint64_t(byte()) << (8 * i);
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelhost;
    const auto& modules = fuzz_support::moduleFiles();
    if (size == 0 || modules.empty()) return 0;
    Reader in{data, size};
    // One host per module for the whole run, as a panel keeps its gauges;
    // each input starts with a fresh install.
    static std::map<std::size_t, std::unique_ptr<LoadedGauge>> hosts;
    const std::size_t pick = in.byte() % modules.size();
    auto& host = hosts[pick];
    if (!host) host = std::make_unique<LoadedGauge>(modules[pick]);
    hostile::Exerciser gauge(*host);
    gauge.install();
    static const std::vector<Value> values = hostile::hostileValues();
    constexpr std::size_t tokens = std::size(jetpanel::tokenCatalogue);
    bool installed = true;
    for (int steps = 0; in.more() && steps < 64; ++steps) {
        const std::uint8_t op = in.byte();
        switch (op % 8) {
            case 0:  // one variable, raw bytes
                gauge.set(jetpanel::tokenCatalogue[in.byte() % tokens].number, hostile::bits(in.word(8)));
                break;
            case 1:  // one variable, a hostile value
                gauge.set(jetpanel::tokenCatalogue[in.byte() % tokens].number, values[in.byte() % values.size()]);
                break;
            case 2:  // every variable
                gauge.setAll(values[in.byte() % values.size()]);
                break;
            case 3:
            case 4:
                if (installed) gauge.update(1 + in.byte() % 4, "update");
                break;
            case 5: {
                const int x = static_cast<std::int16_t>(in.word(2)), y = static_cast<std::int16_t>(in.word(2));
                if (installed) gauge.click(x, y);
                break;
            }
            case 6:
                gauge.select(static_cast<std::int32_t>(in.word(4)));
                break;
            default:
                if (installed)
                    gauge.kill();
                else
                    gauge.install();
                installed = !installed;
                break;
        }
    }
    if (installed) {
        gauge.report("end");
        gauge.kill();
    }
    if (!gauge.breach().empty()) {
        std::fprintf(stderr, "%s: %s\n", modules[pick].c_str(), gauge.breach().c_str());
        __builtin_trap();
    }
    return 0;
}
