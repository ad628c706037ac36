/*
 * Runs one gauge module: loads it, checks its element tree and bitmaps, calls its routines and
 * supplies the services those routines call back. Each routine call makes this host the active
 * one, and the service thunks forward to whichever host is active. The tree is flattened into
 * nodes_, and states_ and images_ run parallel to it by index. Elements must be installed before
 * they are updated, and a mouse list installed and then registered before clicks count. Calls out
 * of order are noted as violations, while malformed data throws HostError.
 */
#include "host/host.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "framework/numbers.h"

namespace panelhost {

using namespace jetpanel;

namespace {

// These limits bound each walk over a module's own tables, which end in a sentinel rather than
// carry a length, so a missing end gives an error instead of an endless read.
constexpr size_t kMaxElements = 1024;
constexpr int kMaxDepth = 32;
constexpr size_t kMaxChildren = 64;
constexpr u32 kMaxCalibrationPoints = 64;
constexpr u32 kMaxTextLength = 255;
constexpr u32 kMaxIconStates = 64;
constexpr size_t kMaxMouseRecords = 1024;
constexpr int kMaxMouseDepth = 8;
constexpr int kMaxListEntries = 64;  // failure and highlight lists

// Services are plain function pointers with no context argument, so this says which host a call
// belongs to. It is one global and not per thread, so module routines must not run on two threads
// at once.
Host* g_active = nullptr;

// Turns a member function into a free function of the module's calling convention. A service
// called while no host is active does nothing.
template <auto Method, class... A>
void GAUGE_CALL thunk(A... a) {
    if (g_active) (g_active->*Method)(a...);
}

PanelServices makeServices() {
    PanelServices s{};
    s.queryElements = &thunk<&Host::queryElements, ElementHeader*>;
    s.installElements = &thunk<&Host::installElements, ElementHeader*, u32>;
    s.initializeElements = &thunk<&Host::initializeElements, ElementHeader*>;
    s.updateElements = &thunk<&Host::updateElements, ElementHeader*>;
    s.generateElements = &thunk<&Host::generateElements, ElementHeader*, u32>;
    s.plotElements = &thunk<&Host::plotElements, ElementHeader*>;
    s.eraseElements = &thunk<&Host::eraseElements, ElementHeader*>;
    s.killElements = &thunk<&Host::killElements, ElementHeader*>;
    s.installMouseRects = &thunk<&Host::installMouseRects, MouseRect*, GaugeHeader*, const Size*>;
    s.registerMouseRects = &thunk<&Host::registerMouseRects, MouseRect*, GaugeHeader*>;
    s.unregisterMouseRects = &thunk<&Host::unregisterMouseRects, MouseRect*, GaugeHeader*>;
    s.togglePanelWindow = &thunk<&Host::togglePanelWindow, u32>;
    s.sendEvent = &thunk<&Host::sendEvent, u32, u32>;
    s.initVar = &thunk<&Host::initVar, ModuleVar*>;
    s.lookupVar = &thunk<&Host::lookupVar, ModuleVar*>;
    return s;
}

// One table serves all hosts: it holds no host pointer, since the thunks look up g_active at each
// call.
PanelServices g_services = makeServices();

// Degrees from atan2, from -180 to 180, so neighbouring directions can jump by nearly 360;
// calibratedAngle takes that jump out.
double directionTo(Point p, Point pivot) {
    return std::atan2(double(p.y - pivot.y), double(p.x - pivot.x)) * 180.0 / std::numbers::pi;
}

double varNumber(const ModuleVar& v) {
    return tokenForm(v.token) == ValueForm::Integer ? double(v.value.integer) : v.value.number;
}

}  // namespace

// The kind number indexes the table directly, so the order of the names must follow the numbering
// of the kinds.
const char* kindName(u32 kind) {
    static const char* const names[] = {"static", "needle", "string", "slider", "icon", "moving", "sprite"};
    return kind < 7 ? names[kind] : "unknown";
}

// Without points the value itself is the angle. Otherwise each point's direction from the pivot is
// unwrapped and the value interpolated between neighbours. Points at 170 and -170 degrees differ
// by -340, which becomes +20, so the angles are 170 and 190 and a value halfway gives 180. The
// result may therefore lie outside -180 to 180, and values beyond either end continue the slope of
// the end segment.
double calibratedAngle(const NonlinearityPoint* points, u32 count, Point pivot, double value) {
    if (count == 0) return value;
    double previous = directionTo(points[0].point, pivot);
    if (count == 1) return previous;
    // Unwrapped angle of each point, each the short way from the one before.
    double angles[kMaxCalibrationPoints];
    angles[0] = previous;
    for (u32 i = 1; i < count && i < kMaxCalibrationPoints; ++i) {
        const double direction = directionTo(points[i].point, pivot);
        double d = direction - previous;
        while (d > 180.0) d -= 360.0;
        while (d <= -180.0) d += 360.0;
        angles[i] = angles[i - 1] + d;
        previous = direction;
    }
    // NaN is handed back before the search: with two equal point values the comparison below would
    // otherwise turn it into an ordinary angle.
    if (value != value) return value;
    const u32 n = std::min(count, kMaxCalibrationPoints);
    // Finds the segment holding the value. The bound stops at the last segment, so seg + 1 is
    // still a valid point for values past the end.
    u32 seg = 0;
    while (seg + 2 < n && value > points[seg + 1].value) ++seg;
    const double v0 = points[seg].value, v1 = points[seg + 1].value;
    // Two points with one value make a step in the scale; choosing a side here avoids dividing by
    // zero.
    if (v1 == v0) return value <= v0 ? angles[seg] : angles[seg + 1];
    return angles[seg] + (value - v0) * (angles[seg + 1] - angles[seg]) / (v1 - v0);
}

// Makes a host active for one scope and puts the previous one back, also when an exception leaves
// the scope. Saving the old pointer lets calls nest, such as a click handler run while another
// routine is still active.
class Host::Active {
public:
    explicit Active(Host* h) : saved_(g_active) { g_active = h; }
    ~Active() { g_active = saved_; }

private:
    Host* saved_;
};

// The order matters: checkBitmaps and states_ both need the finished nodes_, and the module gets
// its service table only after every check has passed.
Host::Host(const std::string& modulePath) : module_(std::make_unique<ModuleFile>(modulePath)) {
    buildTree();
    checkBitmaps();
    states_.resize(nodes_.size());
    module_->imports()->entries[0].services = &g_services;
}

Host::~Host() = default;

// Flattens the tree depth first with an explicit stack, so a parent comes before its children and
// an element's index is its number in messages and records. A root with children A and B, where A
// has a child C, gives root 0, A 1, C 2, B 3.
void Host::buildTree() {
    GaugeHeader& g = gauge();
    const std::string where = module_->path() + ": ";
    const std::pair<const void*, const char*> routines[] = {
        {reinterpret_cast<const void*>(g.query), "query"},       {reinterpret_cast<const void*>(g.install), "install"},
        {reinterpret_cast<const void*>(g.initialize), "initialise"}, {reinterpret_cast<const void*>(g.update), "update"},
        {reinterpret_cast<const void*>(g.generate), "generate"}, {reinterpret_cast<const void*>(g.draw), "draw"},
        {reinterpret_cast<const void*>(g.kill), "kill"}};
    for (auto [routine, name] : routines)
        if (!routine) throw HostError(where + "GaugeHeader has no " + name + " routine");
    if (!g.name) throw HostError(where + "GaugeHeader has no gauge name");
    if (!g.elements || !g.elements[0]) throw HostError(where + "GaugeHeader's element list is empty");
    if (g.elements[0]->kind != kStatic)
        throw HostError(where + "the root element is a " + kindName(g.elements[0]->kind) + ", not a static element");

    // An element met twice is shared or part of a cycle; either would break the rule of one node,
    // and so one state, per element.
    std::unordered_set<const ElementHeader*> seen;
    struct Pending {
        ElementHeader* e;
        int parent, depth;
    };
    std::vector<Pending> stack{{g.elements[0], -1, 0}};
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        const std::string el = where + "element " + std::to_string(nodes_.size());
        if (!seen.insert(p.e).second) throw HostError(el + " appears twice in the tree");
        if (nodes_.size() == kMaxElements) throw HostError(where + "more than 1024 elements");
        if (p.depth > kMaxDepth) throw HostError(el + " is nested more than 32 levels deep");
        ElementHeader* e = p.e;
        switch (e->kind) {
            case kNeedle: {
                auto* n = reinterpret_cast<NeedleElement*>(e);
                if (n->calibrationCount > 0 && !n->calibration)
                    throw HostError(el + " (needle) has " + std::to_string(n->calibrationCount) +
                                    " calibration points but no list");
                // A single point has no segment to interpolate along, and the upper limit matches
                // the fixed angle array in calibratedAngle.
                if (n->calibrationCount == 1 || n->calibrationCount > kMaxCalibrationPoints)
                    throw HostError(el + " (needle) has " + std::to_string(n->calibrationCount) +
                                    " calibration points; it needs 0 or 2 to 64");
                break;
            }
            case kString: {
                auto* s = reinterpret_cast<StringElement*>(e);
                if (s->maxLength < 1 || s->maxLength > kMaxTextLength)
                    throw HostError(el + " (text) has maximum length " + std::to_string(s->maxLength) +
                                    "; it must be 1 to 255");
                // The name sits in a fixed array, so the search for its end stays within that
                // array.
                if (!std::memchr(s->fontName, 0, sizeof s->fontName))
                    throw HostError(el + " (text) has an unterminated font name");
                if (s->size.width < 0 || s->size.height < 0) throw HostError(el + " (text) has a negative box size");
                break;
            }
            case kIcon: {
                auto* i = reinterpret_cast<IconElement*>(e);
                if (i->states < 1 || i->states > kMaxIconStates)
                    throw HostError(el + " (icon) has " + std::to_string(i->states) + " states; it needs 1 to 64");
                break;
            }
            case kSprite: {
                auto* s = reinterpret_cast<SpriteElement*>(e);
                // The negated comparison also catches NaN, for which f > 0 is false; infinity is
                // caught by the second test.
                for (float f : s->textureScale)
                    if (!(f > 0.0f) || !std::isfinite(f)) throw HostError(el + " (sprite) has a texture scale that is not positive");
                break;
            }
            case kStatic:
            case kSlider:
            case kMoving:
                break;
            default:
                throw HostError(el + " has unknown kind " + std::to_string(e->kind));
        }
        // A key of 0 ends the list, and the end must come within 64 records, so at most 63 real
        // entries are accepted.
        if (e->failures) {
            int n = 0;
            while (e->failures[n].key != 0)
                if (++n == kMaxListEntries) throw HostError(el + "'s failure list has no end within 64 records");
        }
        const int self = static_cast<int>(nodes_.size());
        nodes_.push_back({e, p.parent, p.depth});
        if (e->children) {
            size_t count = 0;
            // Up to 64 children pass, followed by the null entry that ends the list; a 65th
            // throws.
            while (e->children[count])
                if (++count > kMaxChildren) throw HostError(el + "'s child list has no end within 64 entries");
            // Pushed in reverse so that children come out in list order.
            for (size_t c = count; c-- > 0;) stack.push_back({e->children[c], self, p.depth + 1});
        }
    }
}

// Gathers the bitmap ids each kind of element needs, which lie 3 apart. An icon with 3 states and
// bitmap 100 needs 100, 103 and 106; moving and sprite elements need a second one at +3. Text
// elements are skipped.
void Host::checkBitmaps() {
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const ElementHeader* e = nodes_[i].element;
        if (e->kind == kString) continue;
        std::vector<u32> ids{e->bitmap};
        if (e->kind == kIcon)
            for (u32 k = 1; k < reinterpret_cast<const IconElement*>(e)->states; ++k) ids.push_back(e->bitmap + 3 * k);
        if (e->kind == kMoving || e->kind == kSprite) ids.push_back(e->bitmap + 3);
        for (u32 id : ids) {
            if (!module_->hasBitmap(id))
                throw HostError(module_->path() + ": bitmap " + hexNumber(id) + " of element " + std::to_string(i) + " (" +
                                kindName(e->kind) + ") is missing");
            module_->bitmap(id);  // decodes now, so a malformed one is refused at load
        }
    }
}

const Bitmap& Host::background() const { return module_->bitmap(root()->bitmap); }

// ---- routines ----

void Host::query() {
    Active a(this);
    gauge().query();
}

// A bad mouse list is found inside a service the module is calling, so installMouseRects only
// stores the reason. It is thrown here, once the module's routine has returned, and no exception
// has to pass through module code. Clearing first keeps an earlier failure from being reported
// again.
void Host::install(u32 resourceHandle) {
    Active a(this);
    mouseError_.clear();
    gauge().install(resourceHandle);
    if (!mouseError_.empty()) throw HostError(module_->path() + ": malformed mouse list: " + mouseError_);
}

void Host::initialize() {
    Active a(this);
    gauge().initialize();
}

void Host::update() {
    Active a(this);
    gauge().update();
}

void Host::generate(u32 phase) {
    Active a(this);
    gauge().generate(phase);
}

void Host::draw() {
    Active a(this);
    gauge().draw();
}

void Host::kill() {
    Active a(this);
    gauge().kill();
}

// ---- recording ----

void Host::violation(std::string what) { violations_.push_back(std::move(what)); }

void Host::record(const char* service, Json args) { calls_.push_back({service, std::move(args)}); }

// Elements are recorded by tree index rather than address, so records do not depend on where the
// module was loaded.
Json Host::elementArg(const ElementHeader* e) const {
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].element == e) return i;
    return "foreign";
}

Json Host::gaugeArg(const GaugeHeader* g) const { return g == module_->gauge() ? "gauge" : "foreign"; }

// Returns false after noting a violation, and services that change state then leave everything as
// it was. installElements is exempt from the second test because it is the call that sets
// installed_.
bool Host::checkRoot(const char* service, ElementHeader* root) {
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

void Host::queryElements(ElementHeader* r) {
    record("queryElements", {elementArg(r)});
    checkRoot("queryElements", r);
}

// Gives static elements their image record and text elements a buffer owned by this host. A second
// install is noted as a violation but still carried out, with fresh states and buffers.
void Host::installElements(ElementHeader* r, u32 handle) {
    record("installElements", {elementArg(r), handle});
    if (!checkRoot("installElements", r)) return;
    if (installed_) violation("installElements while the elements are installed");
    states_.clear();
    states_.resize(nodes_.size());
    // Sized in full before the loop takes addresses into it; growing it later would leave the
    // elements' image pointers dangling.
    images_.assign(nodes_.size(), ImageRecord{});
    for (size_t i = 0; i < nodes_.size(); ++i) {
        ElementHeader* e = nodes_[i].element;
        if (e->kind == kStatic) {
            const Bitmap& b = module_->bitmap(e->bitmap);
            images_[i].size = {b.width, b.height};
            reinterpret_cast<StaticElement*>(e)->image = &images_[i];
        } else if (e->kind == kString) {
            auto* s = reinterpret_cast<StringElement*>(e);
            // One byte more than the maximum length, for the terminator. make_unique zeroes the
            // array, so the text reads as empty until something is written.
            states_[i].buffer = std::make_unique<char[]>(s->maxLength + 1);
            s->buffer = states_[i].buffer.get();
        }
    }
    installed_ = true;
}

void Host::initializeElements(ElementHeader* r) {
    record("initializeElements", {elementArg(r)});
    if (!checkRoot("initializeElements", r)) return;
    // Clearing placed makes the next update put each needle straight on its target instead of
    // moving there at its limited rate.
    for (ElementState& s : states_) s.placed = false;
}

void Host::updateElements(ElementHeader* r) {
    record("updateElements", {elementArg(r)});
    if (!checkRoot("updateElements", r)) return;
    for (size_t i = 0; i < nodes_.size(); ++i) updateNode(i);
}

void Host::generateElements(ElementHeader* r, u32 phase) {
    record("generateElements", {elementArg(r), phase});
    checkRoot("generateElements", r);
}

void Host::plotElements(ElementHeader* r) {
    record("plotElements", {elementArg(r)});
    checkRoot("plotElements", r);
}

void Host::eraseElements(ElementHeader* r) {
    record("eraseElements", {elementArg(r)});
    checkRoot("eraseElements", r);
}

void Host::killElements(ElementHeader* r) {
    record("killElements", {elementArg(r)});
    if (!checkRoot("killElements", r)) return;
    // The violation is only noted; the elements are taken down all the same.
    if (registered_) violation("killElements before unregisterMouseRects");
    for (size_t i = 0; i < nodes_.size(); ++i) {
        ElementHeader* e = nodes_[i].element;
        // The module's pointers are cleared before states_ is emptied, because emptying it frees
        // the text buffers they point to.
        if (e->kind == kStatic) reinterpret_cast<StaticElement*>(e)->image = nullptr;
        if (e->kind == kString) reinterpret_cast<StringElement*>(e)->buffer = nullptr;
    }
    states_.clear();
    states_.resize(nodes_.size());
    installed_ = false;
}

// A token of 0 means no variable is bound, so nothing is fetched. The callback, if there is one,
// sees the refreshed record and its result replaces the record's own number.
double Host::refreshAndCall(ModuleVar& var, ValueCallback callback) {
    if (var.token) variables_.fill(var);
    return callback ? callback(&var) : varNumber(var);
}

// No value at all is kept apart from a value of 0, so an axis that is not driven can be told from
// one standing at zero.
std::optional<double> Host::axis(ModuleVar& var, ValueCallback callback) {
    if (!var.token && !callback) return std::nullopt;
    return refreshAndCall(var, callback);
}

void Host::updateNode(size_t i) {
    ElementHeader* e = nodes_[i].element;
    ElementState& s = states_[i];
    switch (e->kind) {
        case kNeedle: {
            auto* n = reinterpret_cast<NeedleElement*>(e);
            s.value = refreshAndCall(n->var, n->callback);
            const double target = calibratedAngle(n->calibration, n->calibrationCount, e->position, s.value);
            // A result that is not a finite number leaves the needle aiming where it was.
            if (std::isfinite(target)) s.target = target;
            // A needle turns at most maxDegreesPerTick per update, and 0 means no limit. With a
            // limit of 6, going from 10 to 30 degrees takes the steps 16, 22, 28 and 30. As the
            // angles are unwrapped, the difference is used as it is, without looking for a shorter
            // way round.
            double step = s.target - s.angle;
            if (!s.placed) {
                s.placed = true;  // the first update after install or initialise places the needle
            } else if (n->maxDegreesPerTick && std::fabs(step) > n->maxDegreesPerTick) {
                step = std::copysign(double(n->maxDegreesPerTick), step);
            }
            s.angle += step;
            break;
        }
        case kString: {
            auto* t = reinterpret_cast<StringElement*>(e);
            // The variables are refreshed before the first callback runs, so none of the callbacks
            // finds an old value in a neighbouring record.
            for (ModuleVar& v : t->vars)
                if (v.token) variables_.fill(v);
            const double arg = t->varCallbacks[0] ? t->varCallbacks[0](&t->vars[0]) : varNumber(t->vars[0]);
            // The results of these callbacks are dropped: only the first variable's number is
            // passed to the text callback.
            for (int k = 1; k < 3; ++k)
                if (t->varCallbacks[k]) t->varCallbacks[k](&t->vars[k]);
            // Without a buffer the text callback is not run, as it would have nowhere to put its
            // text.
            s.value = t->callback && t->buffer ? t->callback(arg) : arg;
            // Looks for the terminator within the allocated bytes only. With a maximum length of 5
            // there are 6 bytes, and if none is zero the last is overwritten, so later reads end
            // inside the buffer.
            if (t->buffer && !std::memchr(t->buffer, 0, t->maxLength + 1)) {
                violation("text of element " + std::to_string(i) + " is not ended within its maximum length");
                t->buffer[t->maxLength] = '\0';
            }
            break;
        }
        case kSlider: {
            auto* sl = reinterpret_cast<SliderElement*>(e);
            s.x = axis(sl->xVar, sl->xCallback);
            s.y = axis(sl->yVar, sl->yCallback);
            break;
        }
        case kIcon: {
            auto* ic = reinterpret_cast<IconElement*>(e);
            if (ic->var.token) variables_.fill(ic->var);
            // A callback's result is a floating-point number and is converted; a variable in
            // integer form is taken directly and so needs no conversion.
            if (ic->callback)
                s.state = truncToInt32(ic->callback(&ic->var));
            else
                s.state = tokenForm(ic->var.token) == ValueForm::Integer ? ic->var.value.integer
                                                                       : truncToInt32(ic->var.value.number);
            break;
        }
        case kMoving: {
            auto* m = reinterpret_cast<MovingElement*>(e);
            s.x = axis(m->xVar, m->xCallback);
            s.y = axis(m->yVar, m->yCallback);
            break;
        }
        case kSprite: {
            auto* sp = reinterpret_cast<SpriteElement*>(e);
            s.x = axis(sp->x.var, sp->x.callback);
            s.y = axis(sp->y.var, sp->y.callback);
            s.rotation = axis(sp->rotation.var, sp->rotation.callback);
            break;
        }
        default:
            break;
    }
}

std::string Host::text(size_t node) const {
    const ElementHeader* e = nodes_[node].element;
    if (e->kind != kString) return {};
    // This host's own buffer: the record's pointer may be another host's,
    // long freed, until this one installs the elements.
    const char* buffer = states_[node].buffer.get();
    if (!buffer) return {};
    return std::string(buffer, strnlen(buffer, reinterpret_cast<const StringElement*>(e)->maxLength));
}

// Character positions lit for the current selection, where 0 means nothing is selected. Ranges are
// inclusive and cut to the text: 2 to 9 over a text of 5 characters gives 2, 3 and 4. Sorting and
// removing repeats merges ranges that overlap.
std::vector<int> Host::highlighted(size_t node) const {
    std::vector<int> out;
    const ElementHeader* e = nodes_[node].element;
    if (e->kind != kString || selection_ == 0) return out;
    const auto* t = reinterpret_cast<const StringElement*>(e);
    const int length = static_cast<int>(text(node).size());
    for (int r = 0; t->highlights && r < kMaxListEntries && t->highlights[r].id != 0; ++r) {
        const HighlightRange& h = t->highlights[r];
        if (h.id != selection_) continue;
        for (int c = std::max(0, h.first); c <= h.last && c < length; ++c) out.push_back(c);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// ---- mouse ----

namespace {

// Reads a mouse list by its grammar: a parent block, then the end of the
// list; a block is a parent, children and nested blocks, then an end of
// parent. Throws the fault as text.
class MouseParser {
public:
    MouseParser(const MouseRect* list, Size size) : list_(list), size_(size) {}

    // The outer block starts with no parent (-1) and the full size of the background. Faults leave
    // as std::string, which installMouseRects catches.
    std::vector<MouseArea> parse() {
        block(0, -1, 0, 0, size_.width, size_.height);
        if (at().kind != kMouseEndList) fail("expected the end of the list after the outer parent");
        return std::move(areas_);
    }

private:
    [[noreturn]] void fail(const std::string& why) {
        throw std::string("record " + std::to_string(index_) + ": " + why);
    }

    // Reads of the list go through here, so a list without an end stops at the record limit.
    const MouseRect& at() {
        if (index_ >= kMaxMouseRecords) throw std::string("no end of list within 1024 records");
        return list_[index_];
    }

    void checkBox(const MouseRect& r) {
        if (r.width < 0 || r.height < 0) fail("negative width or height");
    }

    // Reads one block and calls itself for nested ones, adding an area per record with its
    // position turned into gauge coordinates. A parent at x 10 inside one at x 100 starts at 110.
    // A parent whose box is all zeros takes over the surrounding box.
    void block(int depth, int parent, int ox, int oy, int ow, int oh) {
        const MouseRect& p = at();
        if (p.kind != kMouseParent) fail("expected a parent, found kind " + std::to_string(p.kind));
        checkBox(p);
        const bool whole = p.x == 0 && p.y == 0 && p.width == 0 && p.height == 0;
        // Kept as a local copy because areas_ grows below, and a reference into it could be left
        // dangling.
        MouseArea area{&p, depth, parent, whole ? ox : ox + p.x, whole ? oy : oy + p.y, whole ? ow : p.width,
                       whole ? oh : p.height};
        const int self = static_cast<int>(areas_.size());
        areas_.push_back(area);
        ++index_;
        for (;;) {
            const MouseRect& r = at();
            switch (r.kind) {
                case kMouseChild:
                    checkBox(r);
                    // Exactly one of the two must be set: the comparison is true when both are
                    // present or both are missing.
                    if ((r.event != 0) == (r.handler != nullptr))
                        fail(r.event ? "a click area with both an event and a handler"
                                     : "a click area with neither an event nor a handler");
                    areas_.push_back({&r, depth + 1, self, area.x + r.x, area.y + r.y, r.width, r.height});
                    ++index_;
                    break;
                case kMouseParent:
                    if (depth + 1 >= kMaxMouseDepth) fail("parents nested more than 8 deep");
                    // The nested call consumes its own end record, so the loop carries on with the
                    // record after it.
                    block(depth + 1, self, area.x, area.y, area.width, area.height);
                    break;
                case kMouseEndParent:
                    ++index_;
                    return;
                case kMouseEndList:
                    // fail does not return, so control never falls into the next case.
                    fail("end of list inside an open parent");
                default:
                    fail("unknown kind " + std::to_string(r.kind));
            }
        }
    }

    const MouseRect* list_;
    Size size_;
    size_t index_ = 0;
    std::vector<MouseArea> areas_;
};

}  // namespace

// A list that cannot be read leaves its reason in mouseError_ for install to throw. A missing or
// wrong size is only a violation, because the areas are laid out from the background bitmap
// whatever size was passed.
void Host::installMouseRects(MouseRect* list, GaugeHeader* g, const Size* size) {
    record("installMouseRects", {"mouse", gaugeArg(g), size ? Json{size->width, size->height} : nullptr});
    if (!installed_) violation("installMouseRects before installElements");
    if (!list) {
        mouseError_ = "the list is null";
        return;
    }
    const Bitmap& bg = background();
    if (!size)
        violation("installMouseRects without a size");
    else if (size->width != bg.width || size->height != bg.height)
        violation("installMouseRects with size " + std::to_string(size->width) + " x " + std::to_string(size->height) +
                  "; the background is " + std::to_string(bg.width) + " x " + std::to_string(bg.height));
    try {
        // The areas point to the module's own records rather than copying them, so the list has to
        // stay in place while they are used.
        areas_ = MouseParser(list, {bg.width, bg.height}).parse();
        mouseList_ = list;
    } catch (const std::string& why) {
        mouseError_ = why;
        areas_.clear();
        mouseList_ = nullptr;
    }
}

void Host::registerMouseRects(MouseRect* list, GaugeHeader* g) {
    record("registerMouseRects", {"mouse", gaugeArg(g)});
    // The pointer must be the one last parsed successfully, since clicks are tested against the
    // areas made from it.
    if (!list || list != mouseList_) {
        violation("registerMouseRects before installMouseRects");
        return;
    }
    registered_ = true;
}

void Host::unregisterMouseRects(MouseRect* list, GaugeHeader* g) {
    record("unregisterMouseRects", {"mouse", gaugeArg(g)});
    if (!registered_ || list != mouseList_) {
        violation("unregisterMouseRects of a list that is not registered");
        return;
    }
    // The parsed areas stay, so the same list can be registered again without another install;
    // until then clicks hit nothing.
    registered_ = false;
}

// Finds what a click at a point does. The first click area in list order that contains the point
// wins, even if others overlap it, while among parents the deepest is kept, the earlier one on a
// tie. An unregistered list gives an empty result.
ClickResult Host::click(int x, int y) {
    ClickResult r{x, y};
    if (!registered_) return r;
    int innermost = -1;
    for (size_t i = 0; i < areas_.size(); ++i) {
        const MouseArea& a = areas_[i];
        if (!a.contains(x, y)) continue;
        if (a.isParent()) {
            if (innermost < 0 || a.depth > areas_[innermost].depth) innermost = static_cast<int>(i);
        } else if (r.area < 0) {
            r.area = static_cast<int>(i);
        }
    }
    // A click area that was hit decides where the help search starts: its own parent, which may
    // differ from the deepest parent under the point.
    if (r.area >= 0) innermost = areas_[r.area].parent;
    // Goes outwards until a parent has a help id, so an inner parent without one inherits from
    // those around it. Help is found even where no click area was hit.
    for (int p = innermost; p >= 0; p = areas_[p].parent)
        if (areas_[p].rect->help) {
            r.help = areas_[p].rect->help;
            break;
        }
    if (r.area < 0) return r;
    const MouseRect& hit = *areas_[r.area].rect;
    if (hit.event) {
        events_.push_back({hit.event, 0});
    } else if (hit.handler) {
        // The handler is module code and may call services, so this host has to be active while it
        // runs.
        Active a(this);
        r.handled = true;
        r.result = hit.handler(0, hit.flags);
    }
    return r;
}

// ---- events and variables ----

void Host::togglePanelWindow(u32 window) {
    record("togglePanelWindow", {window});
    windows_.push_back(window);
}

// Events sent by the module join the same list as those from clicks, in the order they happen.
void Host::sendEvent(u32 event, u32 value) {
    record("sendEvent", {event, value});
    events_.push_back({event, value});
}

// A null record is still written to the call list before the violation, so the trace shows the
// call took place.
void Host::refreshVar(const char* service, ModuleVar* var) {
    if (!var) {
        record(service, {nullptr});
        violation(std::string(service) + " with a null record");
        return;
    }
    record(service, {var->token});
    variables_.fill(*var);
}

// Binding and looking up have the same effect here: the record's value is
// the variable's current value; lookupVar needs no earlier binding.
void Host::initVar(ModuleVar* var) { refreshVar("initVar", var); }

void Host::lookupVar(ModuleVar* var) { refreshVar("lookupVar", var); }

}  // namespace panelhost
