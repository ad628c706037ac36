// The records that a gauge module hands to the host, field by field in the
// order and widths of the panel system, laid out as the 32-bit Windows
// compilers lay them out (natural alignment, doubles on 8-byte boundaries).
//
// Every record is static data of the module, complete at build time. Fields
// marked host-owned are written by the host only; the module leaves them 0.
// The host-owned tails of sliders, moving elements and sprites have no fixed
// length in the panel system; we reserve kHostTailWords (32) words for them.
//
// The +N beside a field is its offset in the 32-bit Windows layout; the
// Windows build checks every size and offset (framework/layout_win32.h).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define GAUGE_CALL __stdcall
#else
#define GAUGE_CALL
#endif

namespace jetpanel {

using u32 = std::uint32_t;
using s32 = std::int32_t;

inline constexpr u32 kHostTailWords = 32;
inline constexpr u32 kNoBitmap = 0xFFFFFFFFu;
inline constexpr u32 kImportTableId = 0xF;
inline constexpr u32 kModuleId = 0x13;
inline constexpr u32 kGaugeHeaderVersion = 610;

// Image flags. Bits 1 and 2 mean nothing to panelhost; the gauges set them
// where the panel system's own gauges do.
inline constexpr u32 kImageTransparent = 0x1;     // pure black RGB (0, 0, 0) is not drawn
inline constexpr u32 kImageMoving = 0x2;          // set on needles, sprites, sliders, drums, texts
inline constexpr u32 kImageText = 0x4;            // set on most texts and the gear lamps
inline constexpr u32 kImageHidden = 0x40000000u;  // the element is not drawn (its children are)

// Text format flags (the Windows text-drawing flags) and character set.
inline constexpr u32 kTextCentre = 0x1;
inline constexpr u32 kTextVerticalCentre = 0x4;
inline constexpr u32 kTextSingleLine = 0x20;
inline constexpr u32 kTextCentred = kTextCentre | kTextVerticalCentre | kTextSingleLine;  // 0x25
inline constexpr u32 kCharsetDefault = 1;

// Companion bitmaps (icon states, drum windows, sprite clips) follow their
// element's bitmap id in steps of 3.
inline constexpr u32 kCompanionStep = 3;
constexpr u32 companion(u32 bitmap, u32 k = 1) { return bitmap + kCompanionStep * k; }

// Mouse flags.
inline constexpr u32 kMousePush = 0x20000000u;
inline constexpr u32 kMouseStep = 0x20200000u;

// Cursors.
inline constexpr s32 kCursorNone = -1;
inline constexpr s32 kCursorUp = 1;
inline constexpr s32 kCursorDown = 2;
inline constexpr s32 kCursorHand = 5;

// The records keep their offsets in one column, as the tables give them:
// clang-format leaves them as they are.
// clang-format off
struct Point {
    s32 x, y;
};

struct Size {
    s32 width, height;
};

// A rectangle on the background: not a record of its own, but how the
// gauges' geometry tables give readout boxes and mouse areas.
struct Box {
    s32 x, y, width, height;
    constexpr Point origin() const { return {x, y}; }
    constexpr Size size() const { return {width, height}; }
};

// A needle's calibration as the gauges' geometry tables give it: the records
// take it as NonlinearityPoints (nonlinearity() in framework/elements.h), the
// artwork draws its marks from the same table.
struct CalibrationPoint {
    Point point;   // where the needle points for the value, background frame
    double value;
};

// What the host records for a loaded bitmap; the module reads only the size.
struct ImageRecord {
    Size size;
};

struct ModuleVar {
    u32 token;                          // +0: 0 in an empty slot
    u32 hostWords[2];                   // +4: host-owned
    union Value {
        double number;
        s32 integer;    // integer form: the first four bytes
        unsigned char bytes[8];
    } value;                            // +16
    Value previous;                     // +24: host-owned
};

using ValueCallback = double(GAUGE_CALL*)(ModuleVar*);
using StringCallback = double(GAUGE_CALL*)(double);
using MouseHandler = s32(GAUGE_CALL*)(u32, u32);

struct GaugeHeader;

enum ElementKind : u32 {
    kStatic = 0,
    kNeedle = 1,
    kString = 2,
    kSlider = 3,
    kIcon = 4,
    kMoving = 5,
    kSprite = 6,
};

struct FailureRecord {
    u32 key;     // 0 ends the list
    u32 action;
};

struct NonlinearityPoint {
    Point point;                        // +0: where the needle points for this value, background frame
    double value;                       // +8
    unsigned char hostOwned[8];         // +16
};

struct HighlightRange {
    s32 id;     // selection id; 0 ends the list
    s32 first;  // first character
    s32 last;   // last character
};

struct ElementHeader {
    u32 kind;                           // +0
    u32 bitmap;                         // +4
    Point position;                     // +8
    Point previousPosition;             // +16: host-owned
    Point offset;                       // +24
    GaugeHeader* gauge;                 // +32
    ElementHeader* previous;            // +36: host-owned
    ElementHeader* const* children;     // +40: null, or a null-terminated list
    const FailureRecord* failures;      // +44
    u32 imageFlags;                     // +48
    u32 instrumentationFlags;           // +52
    u32 reserved;                       // +56
};

struct StaticElement {
    ElementHeader header;
    const ImageRecord* image;           // +60: host-owned, the loaded background
    u32 hostWords[4];                   // +64
};

struct NeedleElement {
    ElementHeader header;
    ModuleVar var;                      // +64
    ValueCallback callback;             // +96
    u32 reserved[3];                    // +100
    Point reference;                    // +112
    const NonlinearityPoint* calibration; // +120
    u32 calibrationCount;               // +124
    u32 maxDegreesPerTick;              // +128: 0 means no limit
    u32 hostWords[25];                  // +132
};

struct StringElement {
    ElementHeader header;
    ModuleVar vars[3];                  // +64
    unsigned char hostOwned[24];        // +160
    ValueCallback varCallbacks[3];      // +184
    StringCallback callback;            // +196
    char* buffer;                       // +200: host-owned, maxLength + 1 bytes
    u32 reserved1;                      // +204
    Size size;                          // +208
    u32 reserved2[2];                   // +216
    u32 foreground;                     // +224: 0x00BBGGRR
    u32 background;                     // +228
    u32 highlight;                      // +232
    u32 hostWords[7];                   // +236
    char fontName[32];                  // +264
    u32 fontWeight;                     // +296
    u32 charset;                        // +300
    u32 formatFlags;                    // +304
    u32 maxLength;                      // +308
    u32 reserved3;                      // +312
    const HighlightRange* highlights;   // +316
    u32 reserved4;                      // +320
};

struct SliderElement {
    ElementHeader header;
    ModuleVar xVar;                     // +64
    ValueCallback xCallback;            // +96
    double xScale;                      // +104
    u32 reserved;                       // +112
    ModuleVar yVar;                     // +120
    ValueCallback yCallback;            // +152
    double yScale;                      // +160
    u32 hostWords[kHostTailWords];      // +168
};

struct IconElement {
    ElementHeader header;
    ModuleVar var;                      // +64
    ValueCallback callback;             // +96: if null, the variable's value is the state
    u32 reserved[5];                    // +100
    u32 states;                         // +120
    u32 hostWords[4];                   // +124
};

struct MovingElement {
    ElementHeader header;
    ModuleVar xVar;                     // +64
    ValueCallback xCallback;            // +96
    double xMin, xMax;                  // +104, +112
    u32 reserved;                       // +120
    ModuleVar yVar;                     // +128
    ValueCallback yCallback;            // +160
    double yMin, yMax;                  // +168, +176
    u32 hostWords[kHostTailWords];      // +184
};

struct SpriteAxis {
    ModuleVar var;                      // +0
    ValueCallback callback;             // +32
    double scale;                       // +40
};

struct SpriteElement {
    ElementHeader header;
    SpriteAxis x, y, rotation;          // +64, +112, +160
    float textureScale[2];              // +208: texture pixels per gauge pixel
    s32 integers[2];                    // +216
    u32 hostWords[kHostTailWords];      // +224
};

enum MouseKind : u32 {
    kMouseEndList = 0,
    kMouseParent = 1,
    kMouseChild = 2,
    kMouseEndParent = 3,
};

struct MouseRect {
    u32 kind;                           // +0
    s32 x, y, width, height;            // +4, +8, +12, +16
    s32 cursor;                         // +20
    u32 help;                           // +24
    u32 flags;                          // +28
    u32 event;                          // +32
    MouseHandler handler;               // +36
    u32 reserved;                       // +40
};

using QueryRoutine = void(GAUGE_CALL*)();
using InstallRoutine = void(GAUGE_CALL*)(u32 resourceHandle);
using InitializeRoutine = void(GAUGE_CALL*)();
using UpdateRoutine = void(GAUGE_CALL*)();
using GenerateRoutine = void(GAUGE_CALL*)(u32 phase);
using DrawRoutine = void(GAUGE_CALL*)();
using KillRoutine = void(GAUGE_CALL*)();
using ModuleRoutine = void(GAUGE_CALL*)();

struct GaugeHeader {
    u32 version;                        // +0: 610
    const char* name;                   // +4
    ElementHeader* const* elements;     // +8: the root, then null
    QueryRoutine query;                 // +12
    InstallRoutine install;             // +16
    InitializeRoutine initialize;       // +20
    UpdateRoutine update;               // +24
    GenerateRoutine generate;           // +28
    DrawRoutine draw;                   // +32
    KillRoutine kill;                   // +36
    u32 reserved1;                      // +40
    u32 defaultWidth;                   // +44: millimetres
    u32 reserved2[9];                   // +48
};

// The host's table of operations. The first 24 entries serve no module.
struct PanelServices {
    void* unused[24];
    void(GAUGE_CALL* queryElements)(ElementHeader* root);
    void(GAUGE_CALL* installElements)(ElementHeader* root, u32 resourceHandle);
    void(GAUGE_CALL* initializeElements)(ElementHeader* root);
    void(GAUGE_CALL* updateElements)(ElementHeader* root);
    void(GAUGE_CALL* generateElements)(ElementHeader* root, u32 phase);
    void(GAUGE_CALL* plotElements)(ElementHeader* root);
    void(GAUGE_CALL* eraseElements)(ElementHeader* root);
    void(GAUGE_CALL* killElements)(ElementHeader* root);
    void(GAUGE_CALL* installMouseRects)(MouseRect* list, GaugeHeader* gauge, const Size* size);
    void(GAUGE_CALL* registerMouseRects)(MouseRect* list, GaugeHeader* gauge);
    void(GAUGE_CALL* unregisterMouseRects)(MouseRect* list, GaugeHeader* gauge);
    void(GAUGE_CALL* togglePanelWindow)(u32 window);
    void(GAUGE_CALL* sendEvent)(u32 event, u32 value);
    void* notCalled1;                   // +148
    void(GAUGE_CALL* initVar)(ModuleVar* var);
    void* notCalled2;                   // +156
    void(GAUGE_CALL* lookupVar)(ModuleVar* var);
};

struct ImportEntry {
    u32 id;
    PanelServices* services;
};

struct ImportTable {
    ImportEntry entries[2];  // {0xF, services}, {0, null}
};

struct Linkage {
    u32 moduleId;                       // +0: 0x13
    ModuleRoutine moduleInit;           // +4
    ModuleRoutine moduleRelease;        // +8
    u32 flags;                          // +12
    u32 priority;                       // +16
    u32 version;                        // +20
    GaugeHeader* gauges[2];             // +24: exactly one gauge, then null
};

// clang-format on

}  // namespace jetpanel

#if defined(_WIN32) && !defined(_WIN64)
#include "framework/layout_win32.h"
#endif
