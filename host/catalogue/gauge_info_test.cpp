// What the gauges' folders tell the host (host/catalogue/gauge_info.h), held
// against the built modules themselves: each declared help id is one the
// module's mouse list names, each tunable field is highlighted by its
// selection and stepped by click areas of that module, and the host's
// derived tables (effects, help hints) follow the declarations.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "host/aircraft/aircraft.h"
#include "host/catalogue/gauge_info.h"
#include "host/core/loaded_gauge.h"
#include "host/panel/help_texts.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

bool isModule(const std::string& name) {
    for (const auto& m : allModules())
        if (m.name == name) return true;
    return false;
}

TEST(GaugeInfo, EachDeclarationMatchesItsModule) {
    ASSERT_FALSE(gaugeInfos().empty());
    std::set<std::string> modules;
    for (const GaugeInfo& g : gaugeInfos()) {
        SCOPED_TRACE(g.module);
        ASSERT_TRUE(isModule(g.module)) << "no module of that name is built";
        EXPECT_TRUE(modules.insert(g.module).second) << "declared twice";
        InstalledHost host(modulePath(g.module));
        std::set<u32> helpIds, events;
        for (const MouseArea& a : host.mouseAreas()) {
            if (a.rect->help) helpIds.insert(a.rect->help);
            if (!a.isParent() && a.rect->event) events.insert(a.rect->event);
        }
        for (const HelpText& h : g.help) {
            EXPECT_TRUE(helpIds.count(h.id)) << std::hex << "help id 0x" << h.id << " is not in its mouse list";
            EXPECT_NE(helpText(h.id), nullptr);
        }
        // The readout that has the highlight list: each field's selection
        // highlights exactly its characters.
        if (g.fields.empty()) continue;
        host.update();
        size_t readout = 0;
        for (size_t n = 0; n < host.nodes().size(); ++n)
            if (host.nodes()[n].element->kind == kString &&
                reinterpret_cast<const StringElement*>(host.nodes()[n].element)->highlights)
                readout = n;
        ASSERT_NE(readout, 0u) << "no readout with a highlight list";
        size_t ranges = 0;
        for (const HighlightRange* r =
                 reinterpret_cast<const StringElement*>(host.nodes()[readout].element)->highlights;
             r->id; ++r)
            ++ranges;
        EXPECT_EQ(ranges, g.fields.size());
        for (const TunableField& f : g.fields) {
            SCOPED_TRACE(f.name);
            host.select(f.selection);
            std::vector<int> expected;
            for (int c = f.first; c <= f.last; ++c) expected.push_back(c);
            EXPECT_EQ(host.highlighted(readout), expected);
            EXPECT_TRUE(events.count(f.up)) << "no click area sends its up event";
            if (f.down) {
                EXPECT_TRUE(events.count(f.down)) << "no click area sends its down event";
            } else {
                EXPECT_NE(f.wheel.token, 0u) << "a field without a down event is a digit wheel";
            }
        }
    }
}

TEST(GaugeInfo, SelectionsKeysAndHelpIdsAreEachDeclaredOnce) {
    std::set<s32> selections;
    std::set<char> keys;
    std::map<u32, const char*> texts;
    for (const GaugeInfo& g : gaugeInfos()) {
        if (g.key) {
            EXPECT_TRUE(keys.insert(g.key).second) << g.module << ": key '" << g.key << "' is another's";
        }
        if (!g.fields.empty()) {
            EXPECT_NE(g.key, 0) << g.module << " has fields but no key";
        }
        for (const TunableField& f : g.fields)
            EXPECT_TRUE(selections.insert(f.selection).second) << g.module << ": selection " << f.selection;
        // Two modules of one folder may share a declaration (Vemo.HSI, Vemo.HSI1).
        for (const HelpText& h : g.help)
            EXPECT_EQ(texts.emplace(h.id, h.text).first->second, h.text)
                << g.module << std::hex << ": help id 0x" << h.id << " has another text elsewhere";
    }
}

// A digit wheel steps round from its high digit to its low one, by the
// effect the aircraft takes from the field, and the help text of its radio
// names the key.
TEST(GaugeInfo, DigitWheelsWrapAsDeclared) {
    int wheels = 0;
    for (const TunableRef& t : tunableFields()) {
        const TunableField& f = *t.field;
        if (f.down) continue;
        ++wheels;
        SCOPED_TRACE(f.name);
        Aircraft a;
        const DigitWheel& w = f.wheel;
        int digits[8] = {};
        digits[w.index] = w.high;
        std::uint32_t value = 0;
        for (int i = w.count; i-- > 0;) value = (value << 4) | std::uint32_t(digits[i]);
        a.variables().setRaw(w.token, integerValue(std::int32_t(value)));
        a.send(f.up, 0);
        a.update();
        EXPECT_EQ(std::uint32_t(a.variables().raw(w.token).integer), std::uint32_t(w.low) << (4 * w.index));
        a.send(f.up, 0);
        a.update();
        EXPECT_EQ(std::uint32_t(a.variables().raw(w.token).integer), std::uint32_t(w.low + 1) << (4 * w.index));
        for (const HelpText& h : t.gauge->help) {
            const std::string hint = std::string(" (") + char(std::toupper(t.gauge->key)) + ", then + or -)";
            const std::string text = helpText(h.id);
            EXPECT_EQ(text.substr(text.size() - hint.size()), hint);
        }
    }
    EXPECT_GT(wheels, 0);
}

// The README's table of gauges, from every module's record and its
// folder's declaration, in the order of the folders.
TEST(GaugeInfo, ReadmeTableOfGaugesIsTheCodes) {
    std::string table = "| module file | gauge | instrument |\n|---|---|---|\n";
    std::set<std::string> declared;
    for (const GaugeInfo& g : gaugeInfos()) {
        declared.insert(g.module);
        ASSERT_NE(g.instrument, nullptr) << g.module;
        LoadedGauge host(modulePath(g.module));
        table += std::string("| `") + g.module + "` | \"" + host.gauge().name + "\" | " + g.instrument + " |\n";
    }
    for (const auto& m : allModules()) EXPECT_TRUE(declared.count(m.name)) << m.name << " has no HOST_INFO";
    std::ifstream in(sourcePath("README.md"));
    std::stringstream readme;
    readme << in.rdbuf();
    EXPECT_NE(readme.str().find(table), std::string::npos) << "README.md should hold, as it stands:\n" << table;
}

// The live page's keys, as it had them written out: C the COM radio's two
// fields, N NAV1's, A the ADF's three digits, T the transponder's four.
TEST(GaugeInfo, StepKeysAreTheRadiosFields) {
    std::map<char, std::vector<s32>> groups;
    std::map<s32, int> rounds;
    for (const StepKey& k : stepKeys()) {
        groups[k.key].push_back(k.selection);
        rounds[k.selection] = k.round;
        EXPECT_NE(k.up, 0u) << k.name;
    }
    const std::map<char, std::vector<s32>> expected = {
        {'c', {4, 5}}, {'n', {6, 7}}, {'a', {19, 20, 21}}, {'t', {10, 11, 12, 13}}};
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(rounds[19], 8);
    EXPECT_EQ(rounds[20], 9);
    EXPECT_EQ(rounds[13], 7);
    EXPECT_EQ(rounds[4], 0);
}

}  // namespace
