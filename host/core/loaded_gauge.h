// panelhost's core: the stand-in for the simulator's panel system. It loads
// one gauge module, hands it the services table, runs its routines, keeps
// the element state the renderer needs, delivers clicks and records every
// service call, event and window toggle. One class, defined by its parts:
// services.cpp (the table, the active host, the call record, the order
// checks), elements.cpp (the tree and its limits, host/core/limits.h), engine.cpp
// (updates, texts, highlights) and mouse.cpp (the mouse list and clicks).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/module_file.h"
#include "host/core/variables.h"

namespace panelhost {

using jetpanel::ElementHeader;
using jetpanel::u32;

const char* kindName(u32 kind);  // "static", "needle", ...; "unknown" otherwise

// One element of the gauge's tree, depth-first from the root, children in
// list order.
struct Node {
    ElementHeader* element;
    int parent;  // -1 for the root
    int depth;
};

// What the element engine derived at the last update.
struct ElementState {
    double value = 0;                      // needle: the callback's result; text: the string callback's
    double target = 0;                     // needle: the angle the value asks for
    double angle = 0;                      // needle: the drawn angle, after the per-update limit
    bool placed = false;                   // needle: has had its first update
    std::int32_t state = 0;                // icon
    std::optional<double> x, y, rotation;  // slider, moving, sprite: axis results before scale
    std::unique_ptr<char[]> buffer;        // text: exactly maxLength + 1 bytes
    bool failed = false;                   // not drawn: its failure list's action while the systems are failed
};

struct MouseArea {
    const jetpanel::MouseRect* rect;
    int depth;                // 0 for the outer parent
    int parent;               // index of the enclosing parent area, -1 for the outer one
    int x, y, width, height;  // absolute, background pixels
    bool isParent() const { return rect->kind == jetpanel::kMouseParent; }
    bool contains(int px, int py) const { return px >= x && py >= y && px - x < width && py - y < height; }
};

// One argument of a recorded service call, as the host saw it: nothing (a
// null record), a number (an element's index in the tree, a token, an
// event, a value, a handle), a name the host gives ("mouse", "gauge",
// "foreign": a pointer that is not the gauge's own), or a size.
struct CallArg {
    enum class Kind : std::uint8_t { Null, Number, Name, Size } kind = Kind::Null;
    std::int64_t number = 0;     // Number; Size: the width
    std::int64_t height = 0;     // Size
    const char* name = nullptr;  // Name: static text
    static CallArg null() { return {}; }
    static CallArg of(std::int64_t n) { return {Kind::Number, n, 0, nullptr}; }
    static CallArg named(const char* text) { return {Kind::Name, 0, 0, text}; }
    static CallArg size(std::int64_t width, std::int64_t height) { return {Kind::Size, width, height, nullptr}; }
    bool operator==(const CallArg& o) const;
};

struct ServiceCall {
    std::string service;
    std::vector<CallArg> args;
    std::uint64_t count = 1;  // made this many times in a row
};

// What was made but not recorded since the previous take, beyond the
// limits of host/core/limits.h.
struct Omitted {
    std::uint64_t calls = 0, events = 0, windows = 0, violations = 0;
    bool any() const { return calls || events || windows || violations; }
};

struct SentEvent {
    u32 id;
    u32 value;
};

struct ClickResult {
    int x, y;
    int area = -1;  // index into mouseAreas() of the child hit, -1 for none
    u32 help = 0;   // help id of the innermost enclosing parent that has one
    bool handled = false;
    std::int32_t result = 0;  // the handler's result
};

class LoadedGauge {
public:
    static constexpr u32 kDefaultHandle = 1;

    // Loads and checks the module; throws HostError naming the file and fault.
    explicit LoadedGauge(const std::string& modulePath);
    ~LoadedGauge();
    LoadedGauge(const LoadedGauge&) = delete;
    LoadedGauge& operator=(const LoadedGauge&) = delete;

    const ModuleFile& module() const { return *module_; }
    jetpanel::GaugeHeader& gauge() const { return *module_->gauge(); }
    ElementHeader* root() const { return nodes_[0].element; }
    const std::vector<Node>& nodes() const { return nodes_; }
    const ElementState& state(size_t node) const { return states_[node]; }
    const Bitmap& background() const;
    VariableStore& variables() { return *variables_; }
    // Reads its variables from store from now on (a panel's aircraft) instead
    // of its own; store must outlive the host.
    void useVariables(VariableStore& store) { variables_ = &store; }

    // The gauge's routines.
    void query();
    void install(u32 resourceHandle = kDefaultHandle);
    void initialize();
    void update();
    void generate(u32 phase);
    void draw();
    void kill();

    // A click at background pixel (x, y).
    ClickResult click(int x, int y);
    // The host's current highlight selection (0: none).
    void select(std::int32_t id) { selection_ = id; }
    std::int32_t selection() const { return selection_; }
    // Character indices of a text element drawn in its highlight colour.
    std::vector<int> highlighted(size_t node) const;
    std::string text(size_t node) const;

    bool elementsInstalled() const { return installed_; }
    bool mouseRegistered() const { return registered_; }
    const std::vector<MouseArea>& mouseAreas() const { return areas_; }

    // Whether service calls are recorded for takeCalls (default yes). A
    // pipeline that shows no calls turns it off: an update then builds no
    // call records; events, window toggles and violations are kept anyway.
    void recordCalls(bool on) { recording_ = on; }

    // What happened since the previous take.
    std::vector<ServiceCall> takeCalls() { return std::exchange(calls_, {}); }
    std::vector<SentEvent> takeEvents() { return std::exchange(events_, {}); }
    std::vector<u32> takeWindows() { return std::exchange(windows_, {}); }
    std::vector<std::string> takeViolations() { return std::exchange(violations_, {}); }
    Omitted takeOmitted() { return std::exchange(omitted_, {}); }

    // Services, called by the module through the table.
    void queryElements(ElementHeader* root);
    void installElements(ElementHeader* root, u32 handle);
    void initializeElements(ElementHeader* root);
    void updateElements(ElementHeader* root);
    void generateElements(ElementHeader* root, u32 phase);
    void plotElements(ElementHeader* root);
    void eraseElements(ElementHeader* root);
    void killElements(ElementHeader* root);
    void installMouseRects(jetpanel::MouseRect* list, jetpanel::GaugeHeader* gauge, const jetpanel::Size* size);
    void registerMouseRects(jetpanel::MouseRect* list, jetpanel::GaugeHeader* gauge);
    void unregisterMouseRects(jetpanel::MouseRect* list, jetpanel::GaugeHeader* gauge);
    void togglePanelWindow(u32 window);
    void sendEvent(u32 event, u32 value);
    void initVar(jetpanel::ModuleVar* var);
    void lookupVar(jetpanel::ModuleVar* var);

private:
    // Makes this host the one the services table reaches, for one scope.
    class Active {
    public:
        explicit Active(LoadedGauge* host);
        ~Active();
        Active(const Active&) = delete;
        Active& operator=(const Active&) = delete;

    private:
        LoadedGauge* saved_;
    };

    void buildTree();
    void checkBitmaps();
    bool checkRoot(const char* service, ElementHeader* root);
    void violation(std::string what);
    void record(const char* service, std::vector<CallArg> args);
    void recordEvent(u32 event, u32 value);
    CallArg elementArg(const ElementHeader* e) const;
    CallArg gaugeArg(const jetpanel::GaugeHeader* g) const;
    void updateNode(size_t i);
    int failureAction(const ElementHeader* e) const;  // -1: not failed
    void refreshVar(const char* service, jetpanel::ModuleVar* var);
    double refreshAndCall(jetpanel::ModuleVar& var, jetpanel::ValueCallback callback);
    std::optional<double> axis(jetpanel::ModuleVar& var, jetpanel::ValueCallback callback);

    std::unique_ptr<ModuleFile> module_;
    std::vector<Node> nodes_;
    std::vector<ElementState> states_;
    VariableStore ownVariables_;
    VariableStore* variables_ = &ownVariables_;
    std::vector<jetpanel::ImageRecord> images_;
    bool installed_ = false;

    jetpanel::MouseRect* mouseList_ = nullptr;
    bool registered_ = false;
    std::vector<MouseArea> areas_;
    std::string mouseError_;

    std::int32_t selection_ = 0;
    bool recording_ = true;
    std::vector<ServiceCall> calls_;
    std::vector<SentEvent> events_;
    std::vector<u32> windows_;
    std::vector<std::string> violations_;
    Omitted omitted_;
};

}  // namespace panelhost
