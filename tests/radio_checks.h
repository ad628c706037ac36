// Checks shared by the radio control heads' tests: the readout record every
// radio has (red seven-segment digits on dark red, yellow highlight), the
// frequency or code text for a value, and clicks with what they must send.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/loaded_gauge.h"
#include "host/json/report.h"
#include "tests/support.h"

namespace testing_support {

using jetpanel::Box;
using jetpanel::HighlightRange;
using jetpanel::s32;
using jetpanel::StringElement;
using jetpanel::u32;

// The gauge's name, default width, background size and number of elements.
inline void expectGauge(const panelhost::LoadedGauge& host, const char* name, u32 widthMm, int backgroundWidth,
                        int backgroundHeight, size_t elements) {
    EXPECT_STREQ(host.gauge().name, name);
    EXPECT_EQ(host.gauge().defaultWidth, widthMm);
    EXPECT_EQ(host.background().width, backgroundWidth);
    EXPECT_EQ(host.background().height, backgroundHeight);
    EXPECT_EQ(host.nodes().size(), elements);
}

// A kill and a new install: the module binds its variable first (token 0:
// none), hands over the tree, installs the mouse list with the background's
// size and registers it; kill unregisters before it releases the tree. No
// order violation.
inline void expectReinstall(panelhost::LoadedGauge& host, u32 token) {
    using panelhost::Json;
    host.takeCalls();
    host.kill();
    auto calls = host.takeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].service, "unregisterMouseRects");
    EXPECT_EQ(calls[1].service, "killElements");
    host.install();
    calls = host.takeCalls();
    std::vector<std::string> expected{"installElements", "installMouseRects", "registerMouseRects"};
    if (token) expected.insert(expected.begin(), "initVar " + std::to_string(token));
    EXPECT_EQ(serviceNames(calls, true), expected);
    for (const auto& c : calls) {
        if (c.service == "installMouseRects") {
            EXPECT_EQ(callArgs(c.args)[2], Json::array({host.background().width, host.background().height}));
        }
    }
    EXPECT_TRUE(host.takeViolations().empty());
}

inline const StringElement& stringAt(const panelhost::LoadedGauge& host, size_t node) {
    return *reinterpret_cast<const StringElement*>(host.nodes()[node].element);
}

// The readout at node: its box, token, maximum length and highlight list
// (empty: none), the radios' style, and the failure list (1, 3) it shares
// with the root.
inline void expectRadioReadout(const panelhost::LoadedGauge& host, size_t node, Box box, u32 token, u32 maxLength,
                               const std::vector<HighlightRange>& highlights) {
    ASSERT_LT(node, host.nodes().size());
    const jetpanel::ElementHeader& root = *host.nodes()[0].element;
    EXPECT_EQ(root.kind, jetpanel::kStatic);
    EXPECT_EQ(root.bitmap, 0x1000u);
    EXPECT_EQ(root.imageFlags, 0x1u);
    ASSERT_NE(root.failures, nullptr);
    EXPECT_EQ(root.failures[0].key, 1u);
    EXPECT_EQ(root.failures[0].action, 3u);
    EXPECT_EQ(root.failures[1].key, 0u);

    const StringElement& r = stringAt(host, node);
    EXPECT_EQ(r.header.kind, jetpanel::kString);
    EXPECT_EQ(r.header.bitmap, jetpanel::kNoBitmap);
    EXPECT_EQ(r.header.position.x, box.x);
    EXPECT_EQ(r.header.position.y, box.y);
    EXPECT_EQ(r.size.width, box.width);
    EXPECT_EQ(r.size.height, box.height);
    EXPECT_EQ(r.header.imageFlags, 0x6u);
    EXPECT_EQ(r.header.instrumentationFlags, 0u);
    EXPECT_EQ(r.header.failures, root.failures);  // one shared list
    EXPECT_EQ(r.vars[0].token, token);
    EXPECT_EQ(r.vars[1].token, 0u);
    EXPECT_EQ(r.vars[2].token, 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.varCallbacks[i], nullptr);
    EXPECT_EQ(r.foreground, 0x0000FFu);
    EXPECT_EQ(r.background, 0x000040u);
    EXPECT_EQ(r.highlight, 0x00FFFFu);
    EXPECT_STREQ(r.fontName, "Quartz");
    EXPECT_EQ(r.fontWeight, 400u);
    EXPECT_EQ(r.charset, 1u);
    EXPECT_EQ(r.formatFlags, 0x25u);
    EXPECT_EQ(r.maxLength, maxLength);
    if (highlights.empty()) {
        EXPECT_EQ(r.highlights, nullptr);
        return;
    }
    ASSERT_NE(r.highlights, nullptr);
    for (size_t i = 0; i <= highlights.size(); ++i) {
        const HighlightRange want = i < highlights.size() ? highlights[i] : HighlightRange{0, 0, 0};
        EXPECT_EQ(r.highlights[i].id, want.id) << i;
        EXPECT_EQ(r.highlights[i].first, want.first) << i;
        EXPECT_EQ(r.highlights[i].last, want.last) << i;
    }
}

// The text after an update with the variable at value (integer form).
inline std::string radioText(panelhost::LoadedGauge& host, size_t node, u32 token, u32 value) {
    host.variables().setRaw(token, panelhost::integerValue(static_cast<s32>(value)));
    host.update();
    return host.text(node);
}

// A click and the events it must make the host send, each with value 0
// (none: the click hits nothing). Event areas run no module code.
struct EventClick {
    int x, y;
    u32 event;  // 0: nothing is hit
};

inline void expectEventClicks(panelhost::LoadedGauge& host, u32 help, const std::vector<EventClick>& clicks) {
    host.takeCalls();
    for (const EventClick& c : clicks) {
        const panelhost::ClickResult r = host.click(c.x, c.y);
        const auto events = host.takeEvents();
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_FALSE(r.handled);
        EXPECT_EQ(r.help, help);
        if (c.event == 0) {
            EXPECT_EQ(r.area, -1);
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].id, c.event);
            EXPECT_EQ(events[0].value, 0u);
        }
    }
    EXPECT_TRUE(host.takeCalls().empty());  // no call into the module
    EXPECT_TRUE(host.takeWindows().empty());
}

// The mouse list's child at index: its box, cursor and flags, and either an
// event or a handler.
inline void expectChild(const panelhost::LoadedGauge& host, size_t index, Box box, s32 cursor, u32 flags, u32 event) {
    ASSERT_LT(index, host.mouseAreas().size());
    const jetpanel::MouseRect& m = *host.mouseAreas()[index].rect;
    SCOPED_TRACE("mouse area " + std::to_string(index));
    EXPECT_EQ(m.kind, jetpanel::kMouseChild);
    EXPECT_EQ(m.x, box.x);
    EXPECT_EQ(m.y, box.y);
    EXPECT_EQ(m.width, box.width);
    EXPECT_EQ(m.height, box.height);
    EXPECT_EQ(m.cursor, cursor);
    EXPECT_EQ(m.help, 0u);
    EXPECT_EQ(m.flags, flags);
    EXPECT_EQ(m.event, event);
    EXPECT_EQ(m.reserved, 0u);
    if (event) {
        EXPECT_EQ(m.handler, nullptr);
    } else {
        EXPECT_NE(m.handler, nullptr);
    }
}

// The outer parent: the whole gauge, with the gauge's help id.
inline void expectOuterParent(const panelhost::LoadedGauge& host, u32 help, size_t areaCount) {
    ASSERT_EQ(host.mouseAreas().size(), areaCount);
    const jetpanel::MouseRect& m = *host.mouseAreas()[0].rect;
    EXPECT_EQ(m.kind, jetpanel::kMouseParent);
    EXPECT_EQ(m.x | m.y | m.width | m.height, 0);
    EXPECT_EQ(m.cursor, -1);
    EXPECT_EQ(m.help, help);
    EXPECT_EQ(m.flags, 0u);
}

}  // namespace testing_support
