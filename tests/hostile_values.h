// Drives a gauge's own code with hostile values: every variable at NaN,
// infinities, signed zeros, the largest and smallest doubles, denormals,
// the 32-bit integer limits and random bit patterns, in both value forms,
// for many updates, with clicks anywhere and every selection. After every
// step the gauge must have kept to its contract: no violation (the host
// reports a text not ended within its maximum length, which its exact-size
// buffer otherwise hides, and any breach of the service order) and a
// report that is valid JSON; a sanitizer build adds every overrun and
// undefined operation. Shared by the test suite (hostile_values_test.cpp) and the
// long fuzz run (fuzz/gauges.cpp); header-only so both build it alike.
#pragma once

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "framework/catalogue.h"
#include "host/core/loaded_gauge.h"
#include "host/json/report.h"

namespace hostile {

using panelhost::LoadedGauge;
using panelhost::Value;

inline Value bits(std::uint64_t b) {
    Value v{};
    std::memcpy(&v, &b, sizeof b);
    return v;
}

inline Value number(double d) {
    Value v{};
    v.number = d;
    return v;
}

inline Value integer(std::int32_t i) {
    Value v{};
    v.integer = i;
    return v;
}

// The doubles no instrument expects.
inline std::vector<double> hostileDoubles() {
    using L = std::numeric_limits<double>;
    return {L::quiet_NaN(), -L::quiet_NaN(), L::signaling_NaN(), L::infinity(), -L::infinity(), 0.0, -0.0, L::max(),
            L::lowest(), L::min(), -L::min(), L::denorm_min(), -L::denorm_min(),
            // the largest denormal
            std::nextafter(L::min(), 0.0), 2147483647.0, -2147483648.0, 2147483648.0, -2147483649.0, 4294967295.0,
            4294967296.0, 9007199254740993.0, 9223372036854775808.0, -9223372036854775808.0, 1e300, -1e300, 1e-300, 0.5,
            -0.5, 0.9999999999999999, -1.0, 359.99999999999994, 360.0, -360.0, 65535.0, 65536.0, 1e15};
}

// The 32-bit integers no instrument expects.
inline std::vector<std::int32_t> hostileIntegers() {
    return {INT32_MIN,  INT32_MIN + 1, -65536, -1, 0, 1, 9, 10, 0x7FFF, 0xFFFF, 0x10000, -1717986919 /* 0x99999999 */,
            0x7FFFFFF0, INT32_MAX};
}

// Raw values: each hostile double and integer in its own form and read
// in the other one (a double's bytes seen as an integer and the other way
// round).
inline std::vector<Value> hostileValues() {
    std::vector<Value> out;
    for (double d : hostileDoubles()) out.push_back(number(d));
    for (std::int32_t i : hostileIntegers()) {
        out.push_back(integer(i));
        // The integer in the high half too, so a double read of it is
        // a normal, huge or NaN number rather than always a denormal.
        out.push_back(bits((std::uint64_t(std::uint32_t(i)) << 32) | std::uint32_t(i)));
    }
    return out;
}

// A small deterministic generator (the same bits on every platform).
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

class Exerciser {
public:
    explicit Exerciser(LoadedGauge& host) : host_(host) {}

    // The first breach seen, or empty.
    const std::string& breach() const { return breach_; }

    void install() {
        host_.install();
        host_.initialize();
        check("install");
    }

    void kill() {
        host_.kill();
        check("kill");
    }

    void set(std::uint32_t token, Value v) { host_.variables().setRaw(token, v); }

    void setAll(Value v) {
        for (const auto& t : jetpanel::tokenCatalogue) set(t.number, v);
    }

    void update(int times, const char* what) {
        for (int i = 0; i < times; ++i) {
            host_.update();
            host_.generate(0);
            host_.generate(1);
            host_.draw();
            check(what);
        }
    }

    void click(int x, int y) {
        host_.click(x, y);
        check("click");
    }

    // Every mouse area's corners, centre and just outside, and a grid over
    // and around the background, each click followed by an update.
    void clickEverywhere() {
        const std::vector<panelhost::MouseArea> areas = host_.mouseAreas();
        for (const panelhost::MouseArea& a : areas) {
            const int xs[] = {a.x - 1, a.x, a.x + a.width / 2, a.x + a.width - 1, a.x + a.width};
            const int ys[] = {a.y - 1, a.y, a.y + a.height / 2, a.y + a.height - 1, a.y + a.height};
            for (int x : xs)
                for (int y : ys) {
                    click(x, y);
                    update(1, "update after a click");
                }
        }
        const panelhost::Bitmap& bg = host_.background();
        for (int y = -8; y < bg.height + 8; y += 9)
            for (int x = -8; x < bg.width + 8; x += 9) click(x, y);
        for (int x : {INT_MIN, -100000, 100000, INT_MAX}) click(x, x);
        update(2, "update after clicks");
    }

    // Every selection id any text element highlights, and ids none does.
    std::vector<std::int32_t> selections() const {
        std::set<std::int32_t> ids{0, 1, -1, INT32_MIN, INT32_MAX};
        for (const panelhost::Node& n : host_.nodes()) {
            if (n.element->kind != jetpanel::kString) continue;
            const auto* t = reinterpret_cast<const jetpanel::StringElement*>(n.element);
            for (int k = 0; t->highlights && k < 64 && t->highlights[k].id; ++k) ids.insert(t->highlights[k].id);
        }
        return {ids.begin(), ids.end()};
    }

    void select(std::int32_t id) {
        host_.select(id);
        check("select");
    }

    // The whole report as JSON, as probe's show prints it.
    void report(const char* what) {
        try {
            panelhost::takeReport(host_, panelhost::Json::array()).dump();
        } catch (const std::exception& e) {
            fail(what, std::string("the report is not valid JSON: ") + e.what());
        }
    }

    // The whole run of the suite: each variable alone at each hostile
    // value, all of them at once, random patterns, then clicks everywhere
    // and every selection, with a kill and a second install in between.
    void run(std::uint64_t seed, int randomRounds) {
        install();
        const std::vector<Value> values = hostileValues();
        for (const auto& t : jetpanel::tokenCatalogue) {
            for (const Value& v : values) {
                set(t.number, v);
                update(2, "update with one variable hostile");
            }
            set(t.number, Value{});
        }
        report("one variable hostile");
        for (const Value& v : values) {
            setAll(v);
            update(3, "update with every variable hostile");
            clickAt(v);
        }
        report("every variable hostile");
        Random random{seed};
        for (int round = 0; round < randomRounds; ++round) {
            for (const auto& t : jetpanel::tokenCatalogue)
                if (random.next() % 3 == 0) set(t.number, bits(random.next()));
            update(1 + int(random.next() % 4), "update with random bit patterns");
            if (random.next() % 4 == 0) {
                const panelhost::Bitmap& bg = host_.background();
                click(int(random.next() % unsigned(bg.width + 20)) - 10,
                      int(random.next() % unsigned(bg.height + 20)) - 10);
            }
        }
        report("random bit patterns");
        for (const Value& v : {number(std::nan("")), number(-HUGE_VAL), integer(INT32_MIN), bits(random.next())}) {
            setAll(v);
            clickEverywhere();
            for (std::int32_t id : selections()) {
                select(id);
                update(1, "update with a selection");
            }
        }
        report("clicks and selections");
        kill();
        install();
        setAll(number(std::nan("")));
        update(50, "updates after a second install");
        report("second install");
        kill();
    }

private:
    // A click at a place that depends on the value, so a value's effect on
    // a handler is seen too.
    void clickAt(const Value& v) {
        std::uint64_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        const panelhost::Bitmap& bg = host_.background();
        click(int(b % unsigned(bg.width)), int((b >> 32) % unsigned(bg.height)));
    }

    void fail(const std::string& what, const std::string& why) {
        if (breach_.empty()) breach_ = what + ": " + why;
    }

    void check(const char* what) {
        for (const std::string& v : host_.takeViolations()) fail(what, v);
        host_.takeCalls();
        host_.takeEvents();
        host_.takeWindows();
        host_.takeOmitted();
    }

    LoadedGauge& host_;
    std::string breach_;
};

}  // namespace hostile
