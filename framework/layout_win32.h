// The 32-bit Windows layout of every record, as the i686 compilers lay it
// out: each size and each field offset (also noted beside the fields).
#pragma once

#include <cstddef>

#include "framework/records.h"

namespace jetpanel {

// These macros turn a layout slip into a compile error, with a message that names the record or
// the field, such as ModuleVar.value. An offset check catches fields that were swapped, inserted
// or resized ahead of it; a size check also covers the last field and the tail padding. Neither
// looks at types, so a u32 changed to s32 passes. The figures need 4-byte pointers and doubles
// aligned to 8, so a 64-bit build would fail them.
#define JETPANEL_AT(record, field, offset) static_assert(offsetof(record, field) == (offset), #record "." #field)
#define JETPANEL_SIZE(record, size) static_assert(sizeof(record) == (size), #record)

JETPANEL_SIZE(Point, 8);

JETPANEL_SIZE(Size, 8);

// Holds for the one field modules read; the routines pass the address of this size on when they
// install mouse areas.
JETPANEL_SIZE(ImageRecord, 8);

// The first three words end at 12, but the union holds a double and so starts at 16. The record
// itself is therefore 8-aligned, which drives the padding in the elements that embed it.
JETPANEL_SIZE(ModuleVar, 32);
JETPANEL_AT(ModuleVar, token, 0);
JETPANEL_AT(ModuleVar, hostWords, 4);
JETPANEL_AT(ModuleVar, value, 16);
JETPANEL_AT(ModuleVar, previous, 24);

JETPANEL_SIZE(FailureRecord, 8);

// Calibration points lie in an array, so 24 is also the step from one point to the next.
JETPANEL_SIZE(NonlinearityPoint, 24);
JETPANEL_AT(NonlinearityPoint, point, 0);
JETPANEL_AT(NonlinearityPoint, value, 8);
JETPANEL_AT(NonlinearityPoint, hostOwned, 16);

JETPANEL_SIZE(HighlightRange, 12);

// This header is the first member of the element records, so a header pointer also addresses the
// whole element. It ends at 60: a pointer can follow directly, while a ModuleVar has to wait until
// 64.
JETPANEL_SIZE(ElementHeader, 60);
JETPANEL_AT(ElementHeader, kind, 0);
JETPANEL_AT(ElementHeader, bitmap, 4);
JETPANEL_AT(ElementHeader, position, 8);
JETPANEL_AT(ElementHeader, previousPosition, 16);
JETPANEL_AT(ElementHeader, offset, 24);
JETPANEL_AT(ElementHeader, gauge, 32);
JETPANEL_AT(ElementHeader, previous, 36);
JETPANEL_AT(ElementHeader, children, 40);
JETPANEL_AT(ElementHeader, failures, 44);
JETPANEL_AT(ElementHeader, imageFlags, 48);
JETPANEL_AT(ElementHeader, instrumentationFlags, 52);
JETPANEL_AT(ElementHeader, reserved, 56);

JETPANEL_SIZE(StaticElement, 80);
// The install routine casts the root to StaticElement and reads the background's size through this
// pointer.
JETPANEL_AT(StaticElement, image, 60);
JETPANEL_AT(StaticElement, hostWords, 64);

JETPANEL_SIZE(NeedleElement, 232);
JETPANEL_AT(NeedleElement, var, 64);
JETPANEL_AT(NeedleElement, callback, 96);
JETPANEL_AT(NeedleElement, reserved, 100);
JETPANEL_AT(NeedleElement, reference, 112);
JETPANEL_AT(NeedleElement, calibration, 120);
JETPANEL_AT(NeedleElement, calibrationCount, 124);
JETPANEL_AT(NeedleElement, maxDegreesPerTick, 128);
JETPANEL_AT(NeedleElement, hostWords, 132);

// The last word ends at 324; the ModuleVars' alignment rounds the size up to 328.
JETPANEL_SIZE(StringElement, 328);
JETPANEL_AT(StringElement, vars, 64);
JETPANEL_AT(StringElement, hostOwned, 160);
JETPANEL_AT(StringElement, varCallbacks, 184);
JETPANEL_AT(StringElement, callback, 196);
JETPANEL_AT(StringElement, buffer, 200);
JETPANEL_AT(StringElement, reserved1, 204);
JETPANEL_AT(StringElement, size, 208);
JETPANEL_AT(StringElement, reserved2, 216);
JETPANEL_AT(StringElement, foreground, 224);
JETPANEL_AT(StringElement, background, 228);
JETPANEL_AT(StringElement, highlight, 232);
JETPANEL_AT(StringElement, hostWords, 236);
JETPANEL_AT(StringElement, fontName, 264);
JETPANEL_AT(StringElement, fontWeight, 296);
JETPANEL_AT(StringElement, charset, 300);
JETPANEL_AT(StringElement, formatFlags, 304);
JETPANEL_AT(StringElement, maxLength, 308);
JETPANEL_AT(StringElement, reserved3, 312);
JETPANEL_AT(StringElement, highlights, 316);
JETPANEL_AT(StringElement, reserved4, 320);

// The tail is 32 words, 168 + 128 = 296, so changing kHostTailWords breaks this check and those of
// the moving and sprite elements.
JETPANEL_SIZE(SliderElement, 296);
JETPANEL_AT(SliderElement, xVar, 64);
JETPANEL_AT(SliderElement, xCallback, 96);
JETPANEL_AT(SliderElement, xScale, 104);
JETPANEL_AT(SliderElement, reserved, 112);
// The reserved word ends at 116, and four bytes of padding bring the second variable to 120.
JETPANEL_AT(SliderElement, yVar, 120);
JETPANEL_AT(SliderElement, yCallback, 152);
JETPANEL_AT(SliderElement, yScale, 160);
JETPANEL_AT(SliderElement, hostWords, 168);

// The fields end at 124 + 16 = 140, padded to 144.
JETPANEL_SIZE(IconElement, 144);
JETPANEL_AT(IconElement, var, 64);
JETPANEL_AT(IconElement, callback, 96);
JETPANEL_AT(IconElement, reserved, 100);
JETPANEL_AT(IconElement, states, 120);
JETPANEL_AT(IconElement, hostWords, 124);

JETPANEL_SIZE(MovingElement, 312);
JETPANEL_AT(MovingElement, xVar, 64);
JETPANEL_AT(MovingElement, xCallback, 96);
JETPANEL_AT(MovingElement, xMin, 104);
JETPANEL_AT(MovingElement, xMax, 112);
JETPANEL_AT(MovingElement, reserved, 120);
JETPANEL_AT(MovingElement, yVar, 128);
JETPANEL_AT(MovingElement, yCallback, 160);
JETPANEL_AT(MovingElement, yMin, 168);
JETPANEL_AT(MovingElement, yMax, 176);
JETPANEL_AT(MovingElement, hostWords, 184);

// The callback ends at 36 and the double moves to 40, so three axes in a row take 144 bytes, from
// 64 to 208 in the sprite.
JETPANEL_SIZE(SpriteAxis, 48);
JETPANEL_AT(SpriteAxis, var, 0);
JETPANEL_AT(SpriteAxis, callback, 32);
JETPANEL_AT(SpriteAxis, scale, 40);

JETPANEL_SIZE(SpriteElement, 352);
JETPANEL_AT(SpriteElement, x, 64);
JETPANEL_AT(SpriteElement, y, 112);
JETPANEL_AT(SpriteElement, rotation, 160);
JETPANEL_AT(SpriteElement, textureScale, 208);
JETPANEL_AT(SpriteElement, integers, 216);
JETPANEL_AT(SpriteElement, hostWords, 224);

JETPANEL_SIZE(MouseRect, 44);
JETPANEL_AT(MouseRect, kind, 0);
JETPANEL_AT(MouseRect, x, 4);
JETPANEL_AT(MouseRect, y, 8);
JETPANEL_AT(MouseRect, width, 12);
JETPANEL_AT(MouseRect, height, 16);
JETPANEL_AT(MouseRect, cursor, 20);
JETPANEL_AT(MouseRect, help, 24);
JETPANEL_AT(MouseRect, flags, 28);
JETPANEL_AT(MouseRect, event, 32);
JETPANEL_AT(MouseRect, handler, 36);
JETPANEL_AT(MouseRect, reserved, 40);

// Nine reserved words close the header: 48 + 36 = 84.
JETPANEL_SIZE(GaugeHeader, 84);
JETPANEL_AT(GaugeHeader, version, 0);
JETPANEL_AT(GaugeHeader, name, 4);
JETPANEL_AT(GaugeHeader, elements, 8);
JETPANEL_AT(GaugeHeader, query, 12);
JETPANEL_AT(GaugeHeader, install, 16);
JETPANEL_AT(GaugeHeader, initialize, 20);
JETPANEL_AT(GaugeHeader, update, 24);
JETPANEL_AT(GaugeHeader, generate, 28);
JETPANEL_AT(GaugeHeader, draw, 32);
JETPANEL_AT(GaugeHeader, kill, 36);
JETPANEL_AT(GaugeHeader, reserved1, 40);
JETPANEL_AT(GaugeHeader, defaultWidth, 44);
JETPANEL_AT(GaugeHeader, reserved2, 48);

JETPANEL_SIZE(PanelServices, 164);
// The 24 unused pointers fill 24 * 4 = 96 bytes. Modules call through these slots by position, so
// a dropped or reordered entry would send a call to the wrong operation.
JETPANEL_AT(PanelServices, queryElements, 96);
JETPANEL_AT(PanelServices, installElements, 100);
JETPANEL_AT(PanelServices, initializeElements, 104);
JETPANEL_AT(PanelServices, updateElements, 108);
JETPANEL_AT(PanelServices, generateElements, 112);
JETPANEL_AT(PanelServices, plotElements, 116);
JETPANEL_AT(PanelServices, eraseElements, 120);
JETPANEL_AT(PanelServices, killElements, 124);
JETPANEL_AT(PanelServices, installMouseRects, 128);
JETPANEL_AT(PanelServices, registerMouseRects, 132);
JETPANEL_AT(PanelServices, unregisterMouseRects, 136);
JETPANEL_AT(PanelServices, togglePanelWindow, 140);
JETPANEL_AT(PanelServices, sendEvent, 144);
// The uncalled slots must stay, since they hold initVar at 152 and lookupVar at 160.
JETPANEL_AT(PanelServices, notCalled1, 148);
JETPANEL_AT(PanelServices, initVar, 152);
JETPANEL_AT(PanelServices, notCalled2, 156);
JETPANEL_AT(PanelServices, lookupVar, 160);

JETPANEL_SIZE(ImportEntry, 8);

JETPANEL_SIZE(ImportTable, 16);

JETPANEL_SIZE(Linkage, 32);
JETPANEL_AT(Linkage, moduleId, 0);
JETPANEL_AT(Linkage, moduleInit, 4);
JETPANEL_AT(Linkage, moduleRelease, 8);
JETPANEL_AT(Linkage, flags, 12);
JETPANEL_AT(Linkage, priority, 16);
JETPANEL_AT(Linkage, version, 20);
// Two pointers, the gauge and the closing null, fill the record to 32.
JETPANEL_AT(Linkage, gauges, 24);

#undef JETPANEL_AT
#undef JETPANEL_SIZE

}  // namespace jetpanel
