/*
 * Keeps the simulation's values by token and the sorted lists of failed and unpowered keys, and
 * parses tokens and values from text. The token's form decides which member of a Value is
 * meaningful, so set, number and parseValue each branch on it, while raw and fill pass the Value
 * on whole. Both key lists are changed only through mark, and the lookups by binary search depend
 * on the order it keeps.
 */
#include "host/core/variables.h"

#include <algorithm>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/exact.h"
#include "framework/numbers.h"
#include "host/core/text.h"

namespace panelhost {

namespace {

// Puts key into, or takes it out of, a sorted list of keys.
void mark(std::vector<std::uint32_t>& keys, std::uint32_t key, bool in) {
    if (key == 0) return;
    // lower_bound gives the place that keeps the list sorted. Marking a present key or clearing an
    // absent one changes nothing, so there are no duplicates and one clearing is enough.
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    const bool present = at != keys.end() && *at == key;
    if (in && !present) keys.insert(at, key);
    if (!in && present) keys.erase(at);
}

}  // namespace

void VariableStore::setFailed(std::uint32_t key, bool failed) { mark(failedKeys_, key, failed); }

bool VariableStore::failed(std::uint32_t key) const {
    // allFailed_ is kept apart from the list, so ending a total failure leaves singly failed keys
    // failed.
    return key != 0 && (allFailed_ || std::binary_search(failedKeys_.begin(), failedKeys_.end(), key));
}

void VariableStore::setUnpowered(std::uint32_t key, bool unpowered) { mark(unpoweredKeys_, key, unpowered); }

bool VariableStore::unpowered(std::uint32_t key) const {
    return key != 0 && std::binary_search(unpoweredKeys_.begin(), unpoweredKeys_.end(), key);
}

using jetpanel::ValueForm;

Value doubleValue(double v) {
    Value out{};
    out.number = v;
    return out;
}

Value integerValue(std::int32_t v) {
    Value out{};
    out.integer = v;
    return out;
}

void VariableStore::set(std::uint32_t token, double v) {
    if (jetpanel::tokenForm(token) == ValueForm::Integer)
        values_[token] = integerValue(static_cast<std::int32_t>(jetpanel::truncLow32(v)));
    else
        values_[token] = doubleValue(v);
}

Value VariableStore::raw(std::uint32_t token) const {
    // find, unlike operator[], adds no entry for a token never set; such a token reads as a
    // value-initialized Value.
    auto it = values_.find(token);
    return it == values_.end() ? Value{} : it->second;
}

double VariableStore::number(std::uint32_t token) const {
    const Value v = raw(token);
    return jetpanel::tokenForm(token) == ValueForm::Integer ? v.integer : v.number;
}

void VariableStore::fill(jetpanel::ModuleVar& var) const {
    // previous must be taken before value is overwritten. Two fills with no change in the store
    // between them leave both equal.
    var.previous = var.value;
    var.value = raw(var.token);
}

std::optional<std::uint32_t> parseToken(const std::string& text) {
    // Catalogue names are matched exactly, case included, before the text is tried as a number.
    for (const auto& t : jetpanel::tokenCatalogue)
        if (text == t.name) return t.number;
    long long v = 0;
    if (!parseWhole(text, 0, 0xFFFFFFFFll, v)) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<Value> parseValue(const std::string& text, ValueForm form, std::string& error) {
    const bool isHex =
        text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 || text.rfind("-0x", 0) == 0 || text.rfind("-0X", 0) == 0;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE could
    // be mistaken for a new one.
    errno = 0;
    long long whole = 0;
    if (form == ValueForm::Integer) {
        if (!parseWhole(text, LLONG_MIN, LLONG_MAX, whole)) {
            error = quote(text) + " is not a whole number, and this token holds an integer";
            return std::nullopt;
        }
        // The range covers signed and unsigned spellings of the same 32 bits: 4294967295 and -1
        // both store -1.
        if (whole < INT32_MIN || whole > 0xFFFFFFFFll) {
            error = quote(text) + " does not fit in 32 bits";
            return std::nullopt;
        }
        return integerValue(static_cast<std::int32_t>(static_cast<std::uint32_t>(whole)));
    }
    // The special words are taken here, exactly as spelled, because the check after strtod refuses
    // any text containing n or i.
    if (text == "nan" || text == "NaN") return doubleValue(std::nan(""));
    if (text == "inf" || text == "+inf") return doubleValue(HUGE_VAL);
    if (text == "-inf") return doubleValue(-HUGE_VAL);
    if (isHex) {
        // For a double token, hex is read as a whole number and then converted: 0x10 gives 16.0.
        if (!parseWhole(text, LLONG_MIN, LLONG_MAX, whole)) {
            error = quote(text) + " is not a number";
            return std::nullopt;
        }
        return doubleValue(static_cast<double>(whole));
    }
    double v;
    {
        // The Windows runtime's strtod computes on the x87: under the setting
        // the gauges run with (panelhost --x87 24) it would read 1e12 as a float.
        [[maybe_unused]] jetpanel::ExactArithmetic exact;
        // c_str() ends at the first zero byte, so *end alone would not notice text after an
        // embedded one; the check below looks for it separately.
        v = std::strtod(text.c_str(), &end);
    }
    // strtod also reads "infinity", "nan(...)" and hex floats; only plain
    // decimal forms are taken here, so the script stays unambiguous.
    if (text.empty() || *end || std::strpbrk(text.c_str(), "nNiIpPxX") ||
        std::isspace(static_cast<unsigned char>(text[0])) || text.find('\0') != std::string::npos) {
        error = quote(text) + " is not a number";
        return std::nullopt;
    }
    // ERANGE can also mean a result too small. Only overflow is refused: 1e400 is an error, while
    // 1e-400 is accepted as the tiny or zero value strtod returns.
    if (errno == ERANGE && std::isinf(v)) {
        error = quote(text) + " is out of range";
        return std::nullopt;
    }
    return doubleValue(v);
}

}  // namespace panelhost
