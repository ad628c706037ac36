// The records that a gauge module hands to the host, field by field in the
// order and widths of the panel system, laid out as the 32-bit Windows
// compilers lay them out (natural alignment, doubles on 8-byte boundaries).
//
// Every record is static data of the module, complete at build time. Fields
// marked host-owned are written by the host only; the module leaves them 0.
// The host-owned tails of sliders, moving elements and sprites have no fixed
// length in the panel system; we reserve kHostTailWords (32) words for them.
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

// Image flags.
inline constexpr u32 kImageTransparent = 0x1;     // pure black RGB (0, 0, 0) is not drawn
inline constexpr u32 kImageHidden = 0x40000000u;  // the element is not drawn (its children are)

// Mouse flags.
inline constexpr u32 kMousePush = 0x20000000u;
inline constexpr u32 kMouseStep = 0x20200000u;

// Cursors.
inline constexpr s32 kCursorNone = -1;
inline constexpr s32 kCursorUp = 1;
inline constexpr s32 kCursorDown = 2;
inline constexpr s32 kCursorHand = 5;

struct Point {
    s32 x, y;
};

struct Size {
    s32 width, height;
};

// What the host records for a loaded bitmap; the module reads only the size.
struct ImageRecord {
    Size size;
};

struct ModuleVar {
    u32 token;          // 0 in an empty slot
    u32 hostWords[2];   // host-owned
    union Value {
        double number;
        s32 integer;    // integer form: the first four bytes
        unsigned char bytes[8];
    } value;
    Value previous;     // host-owned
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
    Point point;   // where the needle points for this value, background frame
    double value;
    unsigned char hostOwned[8];
};

struct HighlightRange {
    s32 id;     // selection id; 0 ends the list
    s32 first;  // first character
    s32 last;   // last character
};

struct ElementHeader {
    u32 kind;
    u32 bitmap;
    Point position;
    Point previousPosition;        // host-owned
    Point offset;
    GaugeHeader* gauge;
    ElementHeader* previous;       // host-owned
    ElementHeader* const* children;  // null, or a null-terminated list
    const FailureRecord* failures;
    u32 imageFlags;
    u32 instrumentationFlags;
    u32 reserved;
};

struct StaticElement {
    ElementHeader header;
    const ImageRecord* image;      // host-owned: the loaded background
    u32 hostWords[4];
};

struct NeedleElement {
    ElementHeader header;
    ModuleVar var;
    ValueCallback callback;
    u32 reserved[3];
    Point reference;
    const NonlinearityPoint* calibration;
    u32 calibrationCount;
    u32 maxDegreesPerTick;         // 0: no limit
    u32 hostWords[25];
};

struct StringElement {
    ElementHeader header;
    ModuleVar vars[3];
    unsigned char hostOwned[24];
    ValueCallback varCallbacks[3];
    StringCallback callback;
    char* buffer;                  // host-owned: maxLength + 1 bytes
    u32 reserved1;
    Size size;
    u32 reserved2[2];
    u32 foreground;                // 0x00BBGGRR
    u32 background;
    u32 highlight;
    u32 hostWords[7];
    char fontName[32];
    u32 fontWeight;
    u32 charset;
    u32 formatFlags;
    u32 maxLength;
    u32 reserved3;
    const HighlightRange* highlights;
    u32 reserved4;
};

struct SliderElement {
    ElementHeader header;
    ModuleVar xVar;
    ValueCallback xCallback;
    double xScale;
    u32 reserved;
    ModuleVar yVar;
    ValueCallback yCallback;
    double yScale;
    u32 hostWords[kHostTailWords];
};

struct IconElement {
    ElementHeader header;
    ModuleVar var;
    ValueCallback callback;        // null: the variable's value is the state
    u32 reserved[5];
    u32 states;
    u32 hostWords[4];
};

struct MovingElement {
    ElementHeader header;
    ModuleVar xVar;
    ValueCallback xCallback;
    double xMin, xMax;
    u32 reserved;
    ModuleVar yVar;
    ValueCallback yCallback;
    double yMin, yMax;
    u32 hostWords[kHostTailWords];
};

struct SpriteAxis {
    ModuleVar var;
    ValueCallback callback;
    double scale;
};

struct SpriteElement {
    ElementHeader header;
    SpriteAxis x, y, rotation;
    float textureScale[2];         // texture pixels per gauge pixel
    s32 integers[2];
    u32 hostWords[kHostTailWords];
};

enum MouseKind : u32 {
    kMouseEndList = 0,
    kMouseParent = 1,
    kMouseChild = 2,
    kMouseEndParent = 3,
};

struct MouseRect {
    u32 kind;
    s32 x, y, width, height;
    s32 cursor;
    u32 help;
    u32 flags;
    u32 event;
    MouseHandler handler;
    u32 reserved;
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
    u32 version;                   // 610
    const char* name;
    ElementHeader* const* elements;  // the root, then null
    QueryRoutine query;
    InstallRoutine install;
    InitializeRoutine initialize;
    UpdateRoutine update;
    GenerateRoutine generate;
    DrawRoutine draw;
    KillRoutine kill;
    u32 reserved1;
    u32 defaultWidth;              // millimetres
    u32 reserved2[9];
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
    void* notCalled1;
    void(GAUGE_CALL* initVar)(ModuleVar* var);
    void* notCalled2;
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
    u32 moduleId;            // 0x13
    ModuleRoutine moduleInit;
    ModuleRoutine moduleRelease;
    u32 flags;
    u32 priority;
    u32 version;
    GaugeHeader* gauges[2];  // exactly one gauge, then null
};

#if defined(_WIN32) && !defined(_WIN64)
// The host relies on these layouts.
static_assert(sizeof(ModuleVar) == 32 && offsetof(ModuleVar, value) == 16);
static_assert(sizeof(ElementHeader) == 60);
static_assert(sizeof(StaticElement) == 80 && offsetof(StaticElement, image) == 60);
static_assert(offsetof(NeedleElement, var) == 64 && offsetof(NeedleElement, callback) == 96);
static_assert(offsetof(NeedleElement, calibrationCount) == 124 && sizeof(NeedleElement) == 232);
static_assert(sizeof(NonlinearityPoint) == 24 && offsetof(NonlinearityPoint, value) == 8);
static_assert(offsetof(StringElement, vars) == 64 && offsetof(StringElement, buffer) == 200);
static_assert(offsetof(StringElement, fontName) == 264 && offsetof(StringElement, maxLength) == 308);
static_assert(sizeof(StringElement) == 328);
static_assert(offsetof(SliderElement, xScale) == 104 && offsetof(SliderElement, yVar) == 120);
static_assert(offsetof(IconElement, states) == 120 && sizeof(IconElement) == 144);
static_assert(offsetof(MovingElement, xMin) == 104 && offsetof(MovingElement, yVar) == 128);
static_assert(offsetof(SpriteElement, textureScale) == 208 && offsetof(SpriteElement, integers) == 216);
static_assert(sizeof(MouseRect) == 44);
static_assert(sizeof(GaugeHeader) == 84 && offsetof(GaugeHeader, defaultWidth) == 44);
static_assert(offsetof(PanelServices, queryElements) == 96 && offsetof(PanelServices, lookupVar) == 160);
static_assert(sizeof(ImportTable) == 16);
static_assert(sizeof(Linkage) == 32);
#endif

}  // namespace jetpanel
