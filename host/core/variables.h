// The simulation variables: one store keyed by token, each value kept in its
// token's form (double, or a 32-bit integer in the first four bytes).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/catalogue.h"
#include "framework/records.h"
#include "host/core/parse.h"

namespace panelhost {

using Value = jetpanel::ModuleVar::Value;

class VariableStore {
public:
    // Stores v in the token's form: an integer-form token takes v's low
    // 32 bits after truncation toward zero.
    void set(std::uint32_t token, double v);
    void setRaw(std::uint32_t token, Value v) { values_[token] = v; }
    Value raw(std::uint32_t token) const;
    // The value as a number, read in the token's form.
    double number(std::uint32_t token) const;
    // Refreshes a record: its previous value keeps the old one.
    void fill(jetpanel::ModuleVar& var) const;

    // Failed systems, by the key the records' failure lists name
    // (docs/failures.md): an element whose list names a failed
    // key does what its action says. Key 0 ends a list and names nothing.
    void setFailed(std::uint32_t key, bool failed);
    // Every system at once (a lost feed, where the user asks for the panel
    // to show it so).
    void setAllFailed(bool failed) { allFailed_ = failed; }
    bool failed(std::uint32_t key) const;
    bool anyFailed() const { return allFailed_ || !failedKeys_.empty(); }
    // A system switched off (the DC bus with its battery off): no failure,
    // but its elements do what their failure lists say, as when failed.
    void setUnpowered(std::uint32_t key, bool unpowered);
    bool unpowered(std::uint32_t key) const;
    // Failed or switched off: what the elements show.
    bool dark(std::uint32_t key) const { return failed(key) || unpowered(key); }
    bool anyDark() const { return anyFailed() || !unpoweredKeys_.empty(); }

private:
    std::unordered_map<std::uint32_t, Value> values_;
    std::vector<std::uint32_t> failedKeys_;     // sorted
    std::vector<std::uint32_t> unpoweredKeys_;  // sorted
    bool allFailed_ = false;
};

// A token by catalogue name (TOK_HEADING) or number (81, 0x51); nullopt if
// neither.
std::optional<std::uint32_t> parseToken(const std::string& text);

// Parses a value for a token in the token's form: decimal or 0x-hex
// integers, floats, nan, inf, -inf, -0. An integer-form token takes only
// whole numbers from -2^31 to 2^32 - 1. Returns an error text on failure.
std::optional<Value> parseValue(const std::string& text, jetpanel::ValueForm form, std::string& error);

Value doubleValue(double v);
Value integerValue(std::int32_t v);

}  // namespace panelhost
