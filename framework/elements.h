// Helpers that build the records every gauge repeats: element headers, the
// face, readouts, calibration tables, module variables and mouse lists. All
// constexpr, so the records stay constant-initialised data of the module.
#pragma once

#include <array>
#include <cstddef>

#include "framework/records.h"

namespace jetpanel {

// An element header with the fields that every element of a gauge shares.
constexpr ElementHeader elementHeader(ElementKind kind, u32 bitmap, Point position, Point offset, GaugeHeader* gauge,
                                      ElementHeader* const* children, const FailureRecord* failures, u32 imageFlags) {
    return ElementHeader{kind, bitmap, position, {0, 0}, offset, gauge, nullptr, children, failures, imageFlags, 0, 0};
}

constexpr ModuleVar moduleVar(u32 token) { return ModuleVar{token, {0, 0}, {}, {}}; }

// The root: the background bitmap at its position, everything else its
// children.
constexpr StaticElement faceElement(GaugeHeader* gauge, u32 bitmap, ElementHeader* const* children,
                                    const FailureRecord* failures, u32 imageFlags = kImageTransparent,
                                    Point position = {0, 0}) {
    return StaticElement{
        elementHeader(kStatic, bitmap, position, {0, 0}, gauge, children, failures, imageFlags), nullptr, {}};
}

// A geometry table of CalibrationPoints as the needle record's list.
template <std::size_t N>
constexpr std::array<NonlinearityPoint, N> nonlinearity(const CalibrationPoint (&points)[N]) {
    std::array<NonlinearityPoint, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = {points[i].point, points[i].value, {}};
    return out;
}

// How a readout's text looks.
struct TextStyle {
    u32 foreground;  // 0x00BBGGRR
    u32 background = 0x000000;
    u32 highlight = 0x5C5C5C;
    const char* font = "Arial";
    u32 weight = 400;
    u32 charset = kCharsetDefault;
    u32 format = kTextCentred;
};

// A readout: a text element in a box of the background. The first variable
// and its optional callback feed the string callback; the three variables of
// the record are all available for the gauges that need them.
struct Readout {
    Box box;
    u32 maxLength;
    StringCallback text;
    TextStyle style;
    ModuleVar vars[3] = {moduleVar(0), moduleVar(0), moduleVar(0)};
    ValueCallback varCallbacks[3] = {nullptr, nullptr, nullptr};
    const FailureRecord* failures = nullptr;
    u32 imageFlags = kImageMoving | kImageText;
    const HighlightRange* highlights = nullptr;
    ElementHeader* const* children = nullptr;
};

constexpr StringElement stringElement(GaugeHeader* gauge, const Readout& r) {
    StringElement e{};
    e.header = elementHeader(kString, kNoBitmap, r.box.origin(), {0, 0}, gauge, r.children, r.failures, r.imageFlags);
    for (int i = 0; i < 3; ++i) {
        e.vars[i] = r.vars[i];
        e.varCallbacks[i] = r.varCallbacks[i];
    }
    e.callback = r.text;
    e.size = r.box.size();
    e.foreground = r.style.foreground;
    e.background = r.style.background;
    e.highlight = r.style.highlight;
    for (std::size_t i = 0; i + 1 < sizeof e.fontName && r.style.font[i]; ++i) e.fontName[i] = r.style.font[i];
    e.fontWeight = r.style.weight;
    e.charset = r.style.charset;
    e.formatFlags = r.style.format;
    e.maxLength = r.maxLength;
    e.highlights = r.highlights;
    return e;
}

// Mouse list records.
constexpr MouseRect mouseParent(u32 help, s32 x = 0, s32 y = 0, s32 w = 0, s32 h = 0) {
    return MouseRect{kMouseParent, x, y, w, h, kCursorNone, help, 0, 0, nullptr, 0};
}
constexpr MouseRect mouseEvent(s32 x, s32 y, s32 w, s32 h, s32 cursor, u32 flags, u32 event) {
    return MouseRect{kMouseChild, x, y, w, h, cursor, 0, flags, event, nullptr, 0};
}
constexpr MouseRect mouseHandler(s32 x, s32 y, s32 w, s32 h, s32 cursor, u32 flags, MouseHandler handler) {
    return MouseRect{kMouseChild, x, y, w, h, cursor, 0, flags, 0, handler, 0};
}
constexpr MouseRect mouseParent(u32 help, Box b) { return mouseParent(help, b.x, b.y, b.width, b.height); }
constexpr MouseRect mouseEvent(Box b, s32 cursor, u32 flags, u32 event) {
    return mouseEvent(b.x, b.y, b.width, b.height, cursor, flags, event);
}
constexpr MouseRect mouseHandler(Box b, s32 cursor, u32 flags, MouseHandler handler) {
    return mouseHandler(b.x, b.y, b.width, b.height, cursor, flags, handler);
}
constexpr MouseRect mouseEndParent() {
    return MouseRect{kMouseEndParent, 0, 0, 0, 0, kCursorNone, 0, 0, 0, nullptr, 0};
}
constexpr MouseRect mouseEndList() { return MouseRect{kMouseEndList, 0, 0, 0, 0, kCursorNone, 0, 0, 0, nullptr, 0}; }

}  // namespace jetpanel
