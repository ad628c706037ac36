/*
 * Turns a loaded gauge into JSON in two forms: a fixed description (size, background, element
 * tree, mouse areas) and a live report (element states, events, windows, service calls, clicks,
 * violations). Both walk host.nodes() in order, so entry i of one elements list is the same
 * element as entry i of the other. takeReport collects the records held by the gauge and hands
 * them to stateReport, which also serves callers that already have such records.
 */
#include "host/json/report.h"

#include <cmath>

#include "host/core/text.h"

namespace panelhost {

using json = Json;

using namespace jetpanel;

// JSON cannot write NaN or infinity. The null is put into the value itself, so code that inspects
// the tree sees the same as a reader of the text.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// The kind picks which fields of an argument count. A Size uses number and height, so 458 and 197
// give the nested pair [458, 197], which is still one argument in the list.
json callArgs(const std::vector<CallArg>& args) {
    json out = json::array();
    for (const CallArg& a : args) switch (a.kind) {
            case CallArg::Kind::Null:
                out.push_back(nullptr);
                break;
            case CallArg::Kind::Number:
                out.push_back(a.number);
                break;
            case CallArg::Kind::Name:
                out.push_back(a.name);
                break;
            case CallArg::Kind::Size:
                out.push_back(json::array({a.number, a.height}));
                break;
        }
    return out;
}

namespace {

json point(Point p) { return json::array({p.x, p.y}); }

// Variables whose token is 0 are skipped and the list closes up: a slider with only yVar set lists
// one token, so a token's place does not tell which axis it drives.
json tokens(std::initializer_list<const ModuleVar*> vars) {
    json out = json::array();
    for (const ModuleVar* v : vars)
        if (v->token) out.push_back(v->token);
    return out;
}

json axisRange(double lo, double hi) { return json::array({number(lo), number(hi)}); }

// Writes the fields common to all kinds, then those of the element's own kind. e->kind decides
// which larger structure the header is read as, so a cast holds only inside the case of its kind.
json describeElement(const LoadedGauge& host, size_t i) {
    const Node& n = host.nodes()[i];
    const ElementHeader* e = n.element;
    // A negative parent marks a node without one, and kNoBitmap an element without an image. Both
    // become null so that no reader takes the marker for a real index or id.
    json j = {{"index", i},
              {"depth", n.depth},
              {"parent", n.parent < 0 ? json(nullptr) : json(n.parent)},
              {"kind", kindName(e->kind)},
              {"bitmap", e->bitmap == kNoBitmap ? json(nullptr) : json(e->bitmap)},
              {"position", point(e->position)},
              {"offset", point(e->offset)},
              {"flags", e->imageFlags}};
    json failures = json::array();
    // The table carries no count: a key of 0 ends it, and a null pointer means there is none. The
    // limit of 64 stops the walk if no end entry turns up. The highlights further down follow the
    // same rule.
    for (int k = 0; e->failures && k < 64 && e->failures[k].key; ++k)
        failures.push_back({e->failures[k].key, e->failures[k].action});
    j["failures"] = failures;
    switch (e->kind) {
        case kStatic:
            j["tokens"] = json::array();
            break;
        case kNeedle: {
            auto* ne = reinterpret_cast<const NeedleElement*>(e);
            j["tokens"] = tokens({&ne->var});
            j["reference"] = point(ne->reference);
            // Calibration points come with a count instead of an end entry; a count of 0 leaves an
            // empty list.
            json cal = json::array();
            for (u32 k = 0; k < ne->calibrationCount; ++k)
                cal.push_back(
                    {{"point", point(ne->calibration[k].point)}, {"value", number(ne->calibration[k].value)}});
            j["calibration"] = cal;
            j["maxDegrees"] = ne->maxDegreesPerTick;
            break;
        }
        case kString: {
            auto* s = reinterpret_cast<const StringElement*>(e);
            j["tokens"] = tokens({&s->vars[0], &s->vars[1], &s->vars[2]});
            j["box"] = {e->position.x, e->position.y, s->size.width, s->size.height};
            j["font"] = westernToUtf8(s->fontName);
            j["weight"] = s->fontWeight;
            j["charset"] = s->charset;
            j["format"] = s->formatFlags;
            j["maxLength"] = s->maxLength;
            j["fg"] = s->foreground;
            j["bg"] = s->background;
            j["highlight"] = s->highlight;
            json ranges = json::array();
            for (int k = 0; s->highlights && k < 64 && s->highlights[k].id; ++k)
                ranges.push_back({s->highlights[k].id, s->highlights[k].first, s->highlights[k].last});
            j["highlights"] = ranges;
            break;
        }
        case kSlider: {
            auto* s = reinterpret_cast<const SliderElement*>(e);
            j["tokens"] = tokens({&s->xVar, &s->yVar});
            j["scale"] = {number(s->xScale), number(s->yScale)};
            break;
        }
        case kIcon: {
            auto* ic = reinterpret_cast<const IconElement*>(e);
            j["tokens"] = tokens({&ic->var});
            j["states"] = ic->states;
            break;
        }
        case kMoving: {
            auto* m = reinterpret_cast<const MovingElement*>(e);
            j["tokens"] = tokens({&m->xVar, &m->yVar});
            j["xRange"] = axisRange(m->xMin, m->xMax);
            j["yRange"] = axisRange(m->yMin, m->yMax);
            break;
        }
        case kSprite: {
            auto* s = reinterpret_cast<const SpriteElement*>(e);
            j["tokens"] = tokens({&s->x.var, &s->y.var, &s->rotation.var});
            j["scale"] = {number(s->x.scale), number(s->y.scale), number(s->rotation.scale)};
            j["textureScale"] = {s->textureScale[0], s->textureScale[1]};
            j["integers"] = {s->integers[0], s->integers[1]};
            break;
        }
    }
    return j;
}

json describeMouse(const LoadedGauge& host) {
    json out = json::array();
    // The box comes from the area, but cursor, help, flags, event and handler come from the
    // rectangle it points to, so a.rect must not be null. The handler is given as true or false,
    // since its address means nothing outside the process.
    for (const MouseArea& a : host.mouseAreas()) {
        const MouseRect& r = *a.rect;
        out.push_back({{"kind", a.isParent() ? "parent" : "child"},
                       {"depth", a.depth},
                       {"box", {a.x, a.y, a.width, a.height}},
                       {"cursor", r.cursor},
                       {"help", r.help},
                       {"flags", r.flags},
                       {"event", r.event},
                       {"handler", r.handler != nullptr}});
    }
    return out;
}

json axisValue(const std::optional<double>& v) { return v ? number(*v) : json(nullptr); }

}  // namespace

json describeGauge(const LoadedGauge& host) {
    const Bitmap& bg = host.background();
    json elements = json::array();
    for (size_t i = 0; i < host.nodes().size(); ++i) elements.push_back(describeElement(host, i));
    return {{"module", escapedName(host.module().path())},
            {"gauge", westernToUtf8(host.gauge().name)},
            {"width", host.gauge().defaultWidth},
            {"background", {{"id", host.root()->bitmap}, {"width", bg.width}, {"height", bg.height}}},
            {"elements", elements},
            {"mouse", describeMouse(host)}};
}

json elementState(const LoadedGauge& host, size_t i) {
    const ElementHeader* e = host.nodes()[i].element;
    const ElementState& s = host.state(i);
    json j = {{"kind", kindName(e->kind)}, {"visible", (e->imageFlags & kImageHidden) == 0}, {"flags", e->imageFlags}};
    // A failed element counts as not visible whatever its flags say, while flags keeps the raw
    // value. The failed field is written only when true, so its absence means no failure.
    if (s.failed) {
        j["visible"] = false;
        j["failed"] = true;
    }
    switch (e->kind) {
        case kNeedle: {
            j["value"] = number(s.value);
            // fmod keeps the sign of its input, so a negative remainder gets one turn added: 370
            // gives 10, while -30 stays -30 and then becomes 330. An angle that is not finite
            // comes out as NaN and is written as null.
            double a = std::fmod(s.angle, 360.0);
            if (a < 0) a += 360.0;
            j["angle"] = number(a);
            break;
        }
        case kString: {
            auto* t = reinterpret_cast<const StringElement*>(e);
            j["text"] = westernToUtf8(host.text(i));
            j["result"] = number(s.value);
            j["fg"] = t->foreground;
            j["bg"] = t->background;
            j["highlighted"] = host.highlighted(i);
            break;
        }
        case kIcon:
            j["state"] = s.state;
            break;
        case kSprite:
            // A sprite has a rotation besides the x and y of the next two kinds, so it writes that
            // and runs on into their case. The order of these cases therefore matters.
            j["rotation"] = axisValue(s.rotation);
            [[fallthrough]];
        case kSlider:
        case kMoving:
            j["x"] = axisValue(s.x);
            j["y"] = axisValue(s.y);
            break;
        default:
            break;
    }
    return j;
}

json stateReport(const LoadedGauge& host, const std::vector<SentEvent>& sent, const std::vector<u32>& windows,
                 const std::vector<ServiceCall>& serviceCalls, const json& clicks,
                 const std::vector<std::string>& violations) {
    json elements = json::array();
    for (size_t i = 0; i < host.nodes().size(); ++i) elements.push_back(elementState(host, i));
    json events = json::array();
    for (const SentEvent& ev : sent) events.push_back({ev.id, ev.value});
    json calls = json::array();
    for (const ServiceCall& c : serviceCalls) {
        json call = {{"service", c.service}, {"args", callArgs(c.args)}};
        // The count is written only above 1; a call without it stands for a single one.
        if (c.count > 1) call["count"] = c.count;
        calls.push_back(std::move(call));
    }
    return {{"elements", elements}, {"events", events}, {"windows", windows},
            {"calls", calls},       {"clicks", clicks}, {"violations", violations}};
}

json takeReport(LoadedGauge& host, json clicks) {
    const auto events = host.takeEvents();
    const auto windows = host.takeWindows();
    const auto calls = host.takeCalls();
    const auto violations = host.takeViolations();
    json report = stateReport(host, events, windows, calls, clicks, violations);
    const Omitted omitted = host.takeOmitted();
    // This field appears only when something was left out, so otherwise the report has the same
    // fields as one from stateReport.
    if (omitted.any())
        report["omitted"] = {{"calls", omitted.calls},
                             {"events", omitted.events},
                             {"windows", omitted.windows},
                             {"violations", omitted.violations}};
    return report;
}

}  // namespace panelhost
