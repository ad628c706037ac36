// The host's services: the table the module calls through, the host it
// reaches (the active one), the record of every call and the checks on the
// order of the calls; the gauge's routines run with this host active.
#include "host/core/limits.h"
#include "host/core/loaded_gauge.h"

#include <cstring>

namespace panelhost {

using namespace jetpanel;

namespace {

// The host that service calls reach. It is null outside every Active scope, and a call made then
// is dropped by thunk.
LoadedGauge* g_active = nullptr;

// A table entry is a plain function pointer and cannot carry an object, so the method is bound at
// compile time, one instantiation per service, and the object is found through g_active when the
// call comes.
template <auto Method, class... A>
void GAUGE_CALL thunk(A... a) {
    if (g_active) (g_active->*Method)(a...);
}

PanelServices makeServices() {
    PanelServices s{};
    s.queryElements = &thunk<&LoadedGauge::queryElements, ElementHeader*>;
    s.installElements = &thunk<&LoadedGauge::installElements, ElementHeader*, u32>;
    s.initializeElements = &thunk<&LoadedGauge::initializeElements, ElementHeader*>;
    s.updateElements = &thunk<&LoadedGauge::updateElements, ElementHeader*>;
    s.generateElements = &thunk<&LoadedGauge::generateElements, ElementHeader*, u32>;
    s.plotElements = &thunk<&LoadedGauge::plotElements, ElementHeader*>;
    s.eraseElements = &thunk<&LoadedGauge::eraseElements, ElementHeader*>;
    s.killElements = &thunk<&LoadedGauge::killElements, ElementHeader*>;
    s.installMouseRects = &thunk<&LoadedGauge::installMouseRects, MouseRect*, GaugeHeader*, const Size*>;
    s.registerMouseRects = &thunk<&LoadedGauge::registerMouseRects, MouseRect*, GaugeHeader*>;
    s.unregisterMouseRects = &thunk<&LoadedGauge::unregisterMouseRects, MouseRect*, GaugeHeader*>;
    s.togglePanelWindow = &thunk<&LoadedGauge::togglePanelWindow, u32>;
    s.sendEvent = &thunk<&LoadedGauge::sendEvent, u32, u32>;
    s.initVar = &thunk<&LoadedGauge::initVar, ModuleVar*>;
    s.lookupVar = &thunk<&LoadedGauge::lookupVar, ModuleVar*>;
    return s;
}

// One table serves every LoadedGauge; which host answers depends on g_active alone. It has static
// storage, so the pointer a module is given does not dangle when a host is destroyed.
PanelServices g_services = makeServices();

}  // namespace

// Scopes nest: if host B runs a routine while A is active, B's scope saves A and puts it back at
// its end, also when an exception leaves the routine.
LoadedGauge::Active::Active(LoadedGauge* h) : saved_(g_active) { g_active = h; }

LoadedGauge::Active::~Active() { g_active = saved_; }

// states_ runs parallel to nodes_, so it is sized only after buildTree. images_ is not sized here
// but in installElements. The services pointer goes in last, once the tree and bitmaps have passed
// their checks.
LoadedGauge::LoadedGauge(const std::string& modulePath) : module_(std::make_unique<ModuleFile>(modulePath)) {
    buildTree();
    checkBitmaps();
    states_.resize(nodes_.size());
    module_->imports()->entries[0].services = &g_services;
}

// The module's records outlive the host: none may keep pointing at its
// buffers and image records once they are freed.
LoadedGauge::~LoadedGauge() {
    // A host whose elements were never installed has no image records, hence the check on
    // images_.size(). A pointer is cleared only if it still points at this host's own memory; one
    // that was set to something else is left alone.
    for (size_t i = 0; i < nodes_.size() && i < states_.size(); ++i) {
        ElementHeader* e = nodes_[i].element;
        if (e->kind == kString) {
            auto* t = reinterpret_cast<StringElement*>(e);
            if (t->buffer && t->buffer == states_[i].buffer.get()) t->buffer = nullptr;
        } else if (e->kind == kStatic && i < images_.size()) {
            auto* st = reinterpret_cast<StaticElement*>(e);
            if (st->image == &images_[i]) st->image = nullptr;
        }
    }
}

// ---- routines ----

void LoadedGauge::query() {
    // The scope must span the whole call: services the module calls meanwhile find this host only
    // through g_active. The other routines below do the same.
    Active a(this);
    gauge().query();
}

void LoadedGauge::install(u32 resourceHandle) {
    Active a(this);
    // Cleared first, so that an error from an earlier install cannot fail this one. The new error
    // is thrown only after the gauge's routine has returned, so this exception does not have to
    // unwind through the module's frames.
    mouseError_.clear();
    gauge().install(resourceHandle);
    if (!mouseError_.empty()) throw HostError(module_->path() + ": malformed mouse list: " + mouseError_);
}

void LoadedGauge::initialize() {
    Active a(this);
    gauge().initialize();
}

void LoadedGauge::update() {
    Active a(this);
    gauge().update();
}

void LoadedGauge::generate(u32 phase) {
    Active a(this);
    gauge().generate(phase);
}

void LoadedGauge::draw() {
    Active a(this);
    gauge().draw();
}

void LoadedGauge::kill() {
    Active a(this);
    gauge().kill();
}

// ---- recording ----

void LoadedGauge::violation(std::string what) {
    // Past the limit a violation is only counted, so a module that errs on every call cannot grow
    // the list without end.
    if (violations_.size() < kMaxRecordedViolations)
        violations_.push_back(std::move(what));
    else
        ++omitted_.violations;
}

// Equal pointers settle the case of two null names; strcmp runs only when both are non-null, so a
// null name never equals a text.
bool CallArg::operator==(const CallArg& o) const {
    return kind == o.kind && number == o.number && height == o.height &&
           (name == o.name || (name && o.name && std::strcmp(name, o.name) == 0));
}

// Only consecutive equal calls are merged: update, update, plot, update gives three entries, the
// first with its count raised once. The merge is tried before the limit, so a full list still
// counts repeats of its last call.
void LoadedGauge::record(const char* service, std::vector<CallArg> args) {
    if (!calls_.empty() && calls_.back().service == service && calls_.back().args == args)
        ++calls_.back().count;
    else if (calls_.size() < kMaxRecordedCalls)
        calls_.push_back({service, std::move(args)});
    else
        ++omitted_.calls;
}

// Unlike calls, equal events are not merged: each is one entry, in the order sent.
void LoadedGauge::recordEvent(u32 event, u32 value) {
    if (events_.size() < kMaxRecordedEvents)
        events_.push_back({event, value});
    else
        ++omitted_.events;
}

// An element is recorded by its index in nodes_, the root being 0, not by its address. An unknown
// pointer is only compared, never followed, and shows as "foreign".
CallArg LoadedGauge::elementArg(const ElementHeader* e) const {
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].element == e) return CallArg::of(std::int64_t(i));
    return CallArg::named("foreign");
}

CallArg LoadedGauge::gaugeArg(const GaugeHeader* g) const {
    return CallArg::named(g == module_->gauge() ? "gauge" : "foreign");
}

// Returns false after recording a violation, and the services that change state then leave it
// untouched. The root is checked before the order of calls, so a foreign element gives one
// violation, not two. installElements is exempt from the second check because it is the call that
// sets installed_.
bool LoadedGauge::checkRoot(const char* service, ElementHeader* root) {
    if (root != nodes_[0].element) {
        violation(std::string(service) + " with an element that is not the gauge's root");
        return false;
    }
    if (!installed_ && std::strcmp(service, "installElements") != 0) {
        violation(std::string(service) + " before installElements");
        return false;
    }
    return true;
}

// ---- element services ----

void LoadedGauge::queryElements(ElementHeader* r) {
    if (recording_) record("queryElements", {elementArg(r)});
    // The result is not needed, as nothing follows; the call is made for the violation it may
    // record. The generate, plot and erase services do likewise.
    checkRoot("queryElements", r);
}

void LoadedGauge::installElements(ElementHeader* r, u32 handle) {
    if (recording_) record("installElements", {elementArg(r), CallArg::of(handle)});
    if (!checkRoot("installElements", r)) return;
    // A repeated install is noted but still carried out: everything below is rebuilt from scratch.
    if (installed_) violation("installElements while the elements are installed");
    // resize alone would keep the old entries; clearing first resets every state and frees the old
    // string buffers, whose pointers the loop then replaces.
    states_.clear();
    states_.resize(nodes_.size());
    // Sized in full before the loop takes addresses into it: growing it later could move the
    // records and leave the elements' image pointers dangling.
    images_.assign(nodes_.size(), ImageRecord{});
    for (size_t i = 0; i < nodes_.size(); ++i) {
        ElementHeader* e = nodes_[i].element;
        if (e->kind == kStatic) {
            const Bitmap& b = module_->bitmap(e->bitmap);
            images_[i].size = {b.width, b.height};
            reinterpret_cast<StaticElement*>(e)->image = &images_[i];
        } else if (e->kind == kString) {
            auto* s = reinterpret_cast<StringElement*>(e);
            // One byte more than maxLength for the ending zero: a maxLength of 8 gives 9 bytes.
            // make_unique zeroes them, so the text starts empty.
            states_[i].buffer = std::make_unique<char[]>(s->maxLength + 1);
            s->buffer = states_[i].buffer.get();
        }
    }
    installed_ = true;
}

void LoadedGauge::initializeElements(ElementHeader* r) {
    if (recording_) record("initializeElements", {elementArg(r)});
    if (!checkRoot("initializeElements", r)) return;
    // Only the placed flags are reset; buffers and image records from the install stay in use.
    for (ElementState& s : states_) s.placed = false;
}

void LoadedGauge::updateElements(ElementHeader* r) {
    if (recording_) record("updateElements", {elementArg(r)});
    if (!checkRoot("updateElements", r)) return;
    for (size_t i = 0; i < nodes_.size(); ++i) updateNode(i);
}

void LoadedGauge::generateElements(ElementHeader* r, u32 phase) {
    if (recording_) record("generateElements", {elementArg(r), CallArg::of(phase)});
    checkRoot("generateElements", r);
}

void LoadedGauge::plotElements(ElementHeader* r) {
    if (recording_) record("plotElements", {elementArg(r)});
    checkRoot("plotElements", r);
}

void LoadedGauge::eraseElements(ElementHeader* r) {
    if (recording_) record("eraseElements", {elementArg(r)});
    checkRoot("eraseElements", r);
}

void LoadedGauge::killElements(ElementHeader* r) {
    if (recording_) record("killElements", {elementArg(r)});
    if (!checkRoot("killElements", r)) return;
    // A violation only: the elements are killed all the same.
    if (registered_) violation("killElements before unregisterMouseRects");
    // The records let go of their pointers before states_ is cleared, which frees the string
    // buffers. images_ keeps its memory until the next install, but no static element refers to it
    // any more.
    for (size_t i = 0; i < nodes_.size(); ++i) {
        ElementHeader* e = nodes_[i].element;
        if (e->kind == kStatic) reinterpret_cast<StaticElement*>(e)->image = nullptr;
        if (e->kind == kString) reinterpret_cast<StringElement*>(e)->buffer = nullptr;
    }
    states_.clear();
    states_.resize(nodes_.size());
    installed_ = false;
}

// ---- events and variables ----

void LoadedGauge::togglePanelWindow(u32 window) {
    if (recording_) record("togglePanelWindow", {CallArg::of(window)});
    // Kept whether or not recording_ is on, as sendEvent does with its events; recording_ governs
    // only the list of calls.
    if (windows_.size() < kMaxRecordedEvents)
        windows_.push_back(window);
    else
        ++omitted_.windows;
}

void LoadedGauge::sendEvent(u32 event, u32 value) {
    if (recording_) record("sendEvent", {CallArg::of(event), CallArg::of(value)});
    recordEvent(event, value);
}

// Both variable services end here. A null record is reported and left at that, before its token
// would be read.
void LoadedGauge::refreshVar(const char* service, ModuleVar* var) {
    if (!var) {
        if (recording_) record(service, {CallArg::null()});
        violation(std::string(service) + " with a null record");
        return;
    }
    if (recording_) record(service, {CallArg::of(var->token)});
    // The record's old value moves to previous: holding 3 while the store has 5, it comes back
    // with previous 3 and value 5.
    variables_->fill(*var);
}

// Binding and looking up have the same effect here: the record's value is
// the variable's current value; lookupVar needs no earlier binding.
void LoadedGauge::initVar(ModuleVar* var) { refreshVar("initVar", var); }

void LoadedGauge::lookupVar(ModuleVar* var) { refreshVar("lookupVar", var); }
}  // namespace panelhost
