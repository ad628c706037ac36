#include "host/sinks/window_sink.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cairo.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#if defined(JETPANEL_HAVE_X11)
#include <X11/Xlib.h>
#endif

#include "base/error.h"
#include "host/panel/help_texts.h"
#include "host/panel/view_layout.h"
#include "host/render/render_stage.h"
#include "host/sinks/live/png.h"
#include "host/sinks/live/streams.h"
#include "host/sinks/live/view_picture.h"
#include "host/sinks/panel_keys.h"
#include "host/sinks/sinks.h"

namespace panelhost {

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kLongPress = 500ms;              // a finger held still shows the help text
constexpr auto kHelpFor = 4s;                   // how long a help text stays
constexpr auto kEscapeAgain = 1500ms;           // a second Escape within this stops the run
constexpr auto kCursorFor = 3s;                 // full screen: the cursor goes again after this still
constexpr auto kNoteFor = 3s;                   // a passing note in the status line
constexpr int kTouchSlop = 12, kDragStep = 24;  // as the page: pixels of a finger's travel
constexpr int kStatusFont = 13;                 // the status line's text, pixels

std::string sdlError() { return SDL_GetError(); }

// RGBA of 0xRRGGBB.
SDL_Color rgb(std::uint32_t c, std::uint8_t a = 255) {
    return {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), a};
}

// A picture drawn by cairo as a texture that blends (cairo keeps its alpha
// premultiplied, SDL's blending does not).
SDL_Texture* cairoTexture(SDL_Renderer* r, cairo_surface_t* s) {
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x], a = p >> 24;
            if (a == 0 || a == 255) continue;
            auto un = [&](int shift) { return std::min<std::uint32_t>(255, ((p >> shift) & 0xFF) * 255 / a); };
            row[x] = a << 24 | un(16) << 16 | un(8) << 8 | un(0);
        }
    }
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, data, stride);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

void setColour(cairo_t* cr, std::uint32_t c, double a = 1) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, a);
}

void font(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// The width and height of lines of text at a size.
std::pair<double, double> measure(const std::vector<std::string>& lines, double size, bool bold) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    font(cr, size, bold);
    double w = 0;
    for (const std::string& l : lines) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, l.c_str(), &e);
        w = std::max(w, e.x_advance);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return {w, size * 1.25 * double(lines.size())};
}

// A box of text: lines centred, a background and a border.
struct TextBox {
    std::vector<std::string> lines;
    double size = 13;
    bool bold = false;
    std::uint32_t fg = 0xFFFFFF, bg = 0, border = 0;
    double bgAlpha = 1, borderWidth = 0, pad = 4;
    bool dashed = false;
    int width = 0, height = 0;  // 0: fitted to the text
};

SDL_Texture* textTexture(SDL_Renderer* r, const TextBox& b, int& w, int& h) {
    const auto [tw, th] = measure(b.lines, b.size, b.bold);
    w = b.width ? b.width : int(std::ceil(tw + 2 * b.pad + 2 * b.borderWidth));
    h = b.height ? b.height : int(std::ceil(th + 2 * b.pad + 2 * b.borderWidth));
    w = std::max(w, 1), h = std::max(h, 1);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    setColour(cr, b.bg, b.bgAlpha);
    cairo_paint(cr);
    if (b.borderWidth > 0) {
        setColour(cr, b.border);
        cairo_set_line_width(cr, b.borderWidth);
        if (b.dashed) {
            const double dash[] = {4, 3};
            cairo_set_dash(cr, dash, 2, 0);
        }
        cairo_rectangle(cr, b.borderWidth / 2, b.borderWidth / 2, w - b.borderWidth, h - b.borderWidth);
        cairo_stroke(cr);
    }
    font(cr, b.size, b.bold);
    setColour(cr, b.fg);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const double line = b.size * 1.25;
    double y = (h - line * double(b.lines.size())) / 2;
    for (const std::string& l : b.lines) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, l.c_str(), &e);
        cairo_move_to(cr, (w - e.x_advance) / 2, y + (line + fe.ascent - fe.descent) / 2);
        cairo_show_text(cr, l.c_str());
        y += line;
    }
    cairo_destroy(cr);
    SDL_Texture* t = cairoTexture(r, s);
    cairo_surface_destroy(s);
    return t;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t nl = text.find('\n', at);
        out.push_back(text.substr(at, nl - at));
        if (nl == std::string::npos) return out;
        at = nl + 1;
    }
}

// Whether an OpenGL renderer is Mesa's emulation on the processor
// (llvmpipe, softpipe): SDL's own software renderer, which redraws only
// what changed, costs a fraction of it.
bool gpuInSoftware(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get ? get(0x1F01 /* GL_RENDERER */) : nullptr;
    if (!name) return false;
    const std::string n = reinterpret_cast<const char*>(name);
    return n.find("llvmpipe") != std::string::npos || n.find("softpipe") != std::string::npos ||
           n.find("swrast") != std::string::npos;
}

// Why no display was found, as the environment says.
std::string displayAbsence() {
    std::string why;
    auto add = [&](const std::string& s) { why += (why.empty() ? "" : ", ") + s; };
    if (!std::getenv("DISPLAY")) add("no DISPLAY");
    if (!std::getenv("WAYLAND_DISPLAY")) add("no WAYLAND_DISPLAY");
    bool drm = false;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
        drm = drm || e.path().filename().string().rfind("card", 0) == 0;
    if (!drm) add("no DRM device in /dev/dri");
    return why;
}

// Keys as a browser names them (lower case), for the key table.
std::string keyName(const SDL_Keysym& k) {
    switch (k.sym) {
        case SDLK_ESCAPE:
            return "escape";
        case SDLK_KP_PLUS:
            return "+";
        case SDLK_KP_MINUS:
            return "-";
        case SDLK_PLUS:
            return "+";
        default:
            break;
    }
    if (k.sym >= SDLK_KP_1 && k.sym <= SDLK_KP_9) return std::string(1, char('1' + (k.sym - SDLK_KP_1)));
    if (k.sym > 32 && k.sym < 127) {
        char c = char(k.sym);
        if ((k.mod & KMOD_SHIFT) && c == '=') c = '+';
        if ((k.mod & KMOD_SHIFT) && c == '-') c = '_';
        return std::string(1, char(std::tolower(static_cast<unsigned char>(c))));
    }
    return {};
}

#if defined(JETPANEL_HAVE_X11)
std::atomic<WindowSink::Impl*> g_x11Owner{nullptr};
#endif

}  // namespace

WindowSpec parseWindowSpec(const std::string& text) {
    WindowSpec s;
    const size_t at = text.rfind('@');
    s.view = text.substr(0, at);
    if (at != std::string::npos) {
        const std::string n = text.substr(at + 1);
        if (n.empty() || n.size() > 3 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw HostError("--window " + text + ": give VIEW@N with N a display's number (0, 1, ...)");
        s.display = std::stoi(n);
    }
    return s;
}

// ---- one window ----

struct Screen {
    // Fixed once open.
    std::string view;                  // empty: the whole panel
    std::optional<ViewLayout> layout;  // the view's
    std::string hidden;                // the view's note while its window is hidden
    double width = 0, height = 0;      // what it shows, panel pixels
    int display = 0;

    // The SDL thread's.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    double textureScale = 0;
    bool fullscreen = false;
    SDL_FRect shown{};      // where the picture is, output pixels
    double fit = 1;         // output pixels per panel pixel
    double pointScale = 1;  // output pixels per window coordinate
    struct Mark {
        SDL_Texture* texture = nullptr;
        SDL_Rect at{};
    };
    std::vector<SDL_Rect> dims;  // stale faces
    std::vector<Mark> marks;     // flags, notes, the status line, the help text
    bool marksDirty = true, presentDue = true;
    // SDL's software renderer keeps the window's pixels between presents:
    // only the changed rectangles (output pixels) are drawn again then.
    bool software = false, wholeDue = true;
    std::vector<SDL_Rect> dirty;

    // Between the threads, under the sink's mutex.
    std::atomic<double> wantScale{1};  // set by the SDL thread, read by the pipeline's
    Pixels latest;                     // the picture at latestScale
    double latestScale = 0;
    std::vector<PixelBox> damage;  // of latest, not yet uploaded

    // The pipeline thread's.
    std::int64_t seen = -1;  // the stage's update last copied
    double seenScale = 0;
    double usedScale = 0;  // the scale this screen holds at the stage (0: none); the pipeline's
    ViewPicture composed;

    // On the SDL thread: the window closes. The screen itself stays until
    // the sink goes (the pipeline's thread may be reading it).
    void release() {
        for (Mark& m : marks) SDL_DestroyTexture(m.texture);
        marks.clear();
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        texture = nullptr, renderer = nullptr, window = nullptr;
        closed.store(true);
    }
    std::atomic<bool> closed{false};

    // Panel pixels of what is shown to output pixels and back.
    SDL_FRect toOutput(const PanelBox& b) const {
        return {shown.x + float(b.x * fit), shown.y + float(b.y * fit), float(b.width * fit), float(b.height * fit)};
    }
    // A point of the output on the panel; none between a view's pieces or
    // beside the picture.
    std::optional<PanelPoint> toPanel(double ox, double oy) const {
        const double x = (ox - shown.x) / fit, y = (oy - shown.y) / fit;
        if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
        if (!layout) return PanelPoint{x, y};
        for (const ViewPiece& p : layout->pieces)
            if (p.to.contains(x, y)) return PanelPoint{p.from.x + x - p.to.x, p.from.y + y - p.to.y};
        return std::nullopt;
    }
    // A box of the panel in what is shown: each piece's part of it.
    std::vector<std::pair<PanelBox, const ViewPiece*>> fromPanel(const PanelBox& b) const {
        if (!layout) return {{b, nullptr}};
        std::vector<std::pair<PanelBox, const ViewPiece*>> out;
        for (const ViewPiece& p : layout->pieces) {
            const double x0 = std::max(b.x, p.from.x), y0 = std::max(b.y, p.from.y);
            const double x1 = std::min(b.x + b.width, p.from.x + p.from.width);
            const double y1 = std::min(b.y + b.height, p.from.y + p.from.height);
            if (x1 > x0 && y1 > y0)
                out.push_back({{x0 - p.from.x + p.to.x, y0 - p.from.y + p.to.y, x1 - x0, y1 - y0}, &p});
        }
        return out;
    }
};

// What the frames say besides their pixels.
struct Meta {
    std::int64_t update = -1;
    bool paused = false, ended = false, battery = true;
    std::int32_t selection = 0;
    std::vector<bool> windows;  // per layout window: shown
    std::optional<LinkStatus> feed;
    bool operator==(const Meta& o) const {
        auto feedKey = [](const std::optional<LinkStatus>& f) {
            return f ? std::tuple(true, f->receiving, f->everReceived, int(std::floor(f->silentFor)),
                                  double(f->packetsPerSecond), f->name)
                     : std::tuple(false, false, false, 0, 0.0, std::string());
        };
        return paused == o.paused && ended == o.ended && battery == o.battery && selection == o.selection &&
               windows == o.windows && feedKey(feed) == feedKey(o.feed);
    }
};

struct WindowSink::Impl {
    WindowOptions options;
    Pipeline& pipeline;
    RenderStage& stage;
    const Panel& panel;
    std::ostream& log;
    std::vector<std::unique_ptr<Screen>> screens;
    std::vector<PanelTarget> targets;
    std::vector<std::optional<KnobTurn>> turns;
    KeyPad keys;
    std::thread thread;
    std::uint32_t wakeEvent = 0;
    std::atomic<bool> wakePending{false}, quit{false}, lost{false};
    std::string driver, rendererName;

    // Under mutex: the screens' shared parts and the latest meta.
    std::mutex mutex;
    Meta meta;
    bool metaChanged = true;

    // The SDL thread's.
    Meta shownMeta;
    std::string note;  // a passing note in the status line
    SteadyClock::time_point noteUntil{}, escapeAt{}, cursorUntil{};
    bool escapeOnce = false, cursorShown = true;
    struct Help {
        Screen* screen = nullptr;
        std::string text;
        double x = 0, y = 0;
        SteadyClock::time_point until{};
    } help;
    struct Press {
        Screen* screen = nullptr;
        SDL_FingerID finger = 0;
        double x = 0, y = 0;  // output pixels where it went down
        SteadyClock::time_point at{};
        std::optional<PanelPoint> point;
        std::optional<KnobTurn> turn;
        bool longShown = false, dragging = false;
        int steps = 0;
        bool active = false;
    } press;

    Impl(const WindowOptions& o, Pipeline& p, RenderStage& s, std::ostream& l)
        : options(o), pipeline(p), stage(s), panel(s.panel()), log(l), keys(s.panel()) {}

    // ---- the SDL thread ----

    std::string open();
    void loop();
    void handle(const SDL_Event& e);
    Screen* screenOf(std::uint32_t windowId) {
        for (auto& s : screens)
            if (s->window && SDL_GetWindowID(s->window) == windowId) return s.get();
        return nullptr;
    }
    void place(Screen& s);
    void upload(Screen& s);
    void buildMarks(Screen& s);
    void present(Screen& s);
    void click(const PanelPoint& p);
    void turn(const KnobTurn& t, int dir);
    void showHelp(Screen& s, double ox, double oy);
    void say(const std::string& text) {
        note = text;
        noteUntil = SteadyClock::now() + kNoteFor;
        for (auto& s : screens) s->marksDirty = true;
    }
    void stop(const std::string& why) {
        if (quit.exchange(true)) return;
        log << "panelhost: " << why << std::endl;
        pipeline.requestStop();
    }
    bool windowShown(std::uint32_t id) const {
        if (id == 0) return true;
        const auto& ws = panel.layout().windows;
        for (size_t w = 0; w < ws.size(); ++w)
            if (ws[w].id == id) return w < shownMeta.windows.size() && shownMeta.windows[w];
        return false;
    }
    std::string statusText() const;
    bool draw(std::int64_t update);  // the pipeline's thread

    // The pipeline thread wakes the SDL thread once per batch of news;
    // only while its loop runs (SDL's queue goes with SDL_Quit).
    std::mutex wakeMutex;
    bool looping = false;  // under wakeMutex
    void wakeLoop() {
        std::lock_guard<std::mutex> lock(wakeMutex);
        if (!looping) return;
        SDL_Event e{};
        e.type = wakeEvent;
        SDL_PushEvent(&e);
    }
    void wakeScreens() {
        if (wakePending.exchange(true)) return;
        wakeLoop();
    }

    void displayLost() {
        lost.store(true);
        stop("the display went away (" + driver + "); the panel's windows are gone");
    }
};

#if defined(JETPANEL_HAVE_X11)
namespace {
// Xlib calls this when the X server's connection breaks; after it, with the
// exit handler below, Xlib returns instead of ending the process, and the
// window thread leaves without touching the display again.
extern "C" int onX11Lost(Display*) {
    if (WindowSink::Impl* s = g_x11Owner.load()) s->displayLost();
    return 0;
}
extern "C" void onX11LostExit(Display*, void*) {}
}  // namespace
#endif

std::string WindowSink::Impl::open() {
    // The run's own signal rule stays: SDL installs no handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // SDL's software renderer presents straight to the window (X11's shared
    // memory), not through an OpenGL texture of the whole window, which on
    // a machine without a GPU costs more than the drawing itself.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_EVENTS) != 0) return "--window: " + sdlError();
    // The drivers that show something, in SDL's order (never those that
    // draw nowhere); one the user names in SDL_VIDEODRIVER alone.
    std::vector<std::string> tried;
    std::string errors;
    const char* named = std::getenv("SDL_VIDEODRIVER");
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string d = SDL_GetVideoDriver(i);
        if (named ? d != named : (d == "dummy" || d == "offscreen" || d == "evdev")) continue;
        tried.push_back(d);
        // Without their variable, the X11 and Wayland drivers have nothing
        // to talk to (and Wayland's library would say so on the terminal).
        if (!named && ((d == "x11" && !std::getenv("DISPLAY")) || (d == "wayland" && !std::getenv("WAYLAND_DISPLAY"))))
            continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, d.c_str());
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) break;
        errors += (errors.empty() ? "" : "; ") + d + ": " + sdlError();
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        std::string list;
        for (const std::string& d : tried) list += (list.empty() ? "" : ", ") + d;
        return "--window: no display to show the panel on (tried " + (list.empty() ? "no driver" : list) + "; " +
               displayAbsence() + (errors.empty() ? "" : "; " + errors) + ")";
    }
    driver = SDL_GetCurrentVideoDriver();
    wakeEvent = SDL_RegisterEvents(1);
    const int displays = SDL_GetNumVideoDisplays();
    for (const auto& s : screens)
        if (s->display >= displays) {
            std::string list;
            for (int d = 0; d < displays; ++d) {
                const char* name = SDL_GetDisplayName(d);
                SDL_Rect b{};
                SDL_GetDisplayBounds(d, &b);
                list += (list.empty() ? "" : ", ") + std::to_string(d) + " (" + (name ? name : "display") + " " +
                        std::to_string(b.w) + "x" + std::to_string(b.h) + ")";
            }
            return "--window @" + std::to_string(s->display) + ": no such display; the displays are " + list;
        }
    for (auto& sp : screens) {
        Screen& s = *sp;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(s.display, &usable) != 0) SDL_GetDisplayBounds(s.display, &usable);
        // Its own size where the display has room, else as large as fits.
        double f = 1;
        if (usable.w > 0 && usable.h > 0) f = std::min({1.0, usable.w / s.width, usable.h / s.height});
        const int w = std::max(1, int(std::lround(s.width * f))), h = std::max(1, int(std::lround(s.height * f)));
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        int x = int(SDL_WINDOWPOS_CENTERED_DISPLAY(s.display)), y = x, ww = w, wh = h;
        if (options.fullscreen) {
            // Also borderless over the whole display: an X server without a
            // window manager (a kiosk) does not make a window full screen.
            SDL_Rect b{};
            if (SDL_GetDisplayBounds(s.display, &b) == 0) x = b.x, y = b.y, ww = b.w, wh = b.h;
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
        }
        const std::string title = s.view.empty() ? "jetpanel" : "jetpanel: " + s.view;
        s.window = SDL_CreateWindow(title.c_str(), x, y, ww, wh, flags);
        if (!s.window) return "--window: cannot open a window (" + driver + "): " + sdlError();
        s.fullscreen = options.fullscreen;
        // The GPU scales where there is one, in step with the display;
        // else SDL's software renderer.
        s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (s.renderer && !std::getenv("SDL_RENDER_DRIVER") && gpuInSoftware(s.renderer)) {
            SDL_DestroyRenderer(s.renderer);
            s.renderer = nullptr;
        }
        if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
        if (!s.renderer) return "--window: cannot draw in a window (" + driver + "): " + sdlError();
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(s.renderer, &info);
        rendererName = info.name ? info.name : "";
        s.software = rendererName == "software";
        SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_BLEND);
        place(s);
    }
    if (options.fullscreen) {
        SDL_ShowCursor(SDL_DISABLE);
        cursorShown = false;
    }
#if defined(JETPANEL_HAVE_X11)
    if (driver == "x11") {
        SDL_SysWMinfo wm;
        SDL_VERSION(&wm.version);
        if (SDL_GetWindowWMInfo(screens[0]->window, &wm) && wm.subsystem == SDL_SYSWM_X11) {
            g_x11Owner.store(this);
            XSetIOErrorHandler(onX11Lost);
            XSetIOErrorExitHandler(wm.info.x11.display, onX11LostExit, nullptr);
        }
    }
#endif
    return {};
}

// Where the picture goes in a window: fitted, keeping its aspect, centred;
// and the scale it is drawn at (the next of the live server's drawn scales
// at or above the fit, so that both draw the same pictures).
void WindowSink::Impl::place(Screen& s) {
    int ow = 0, oh = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(s.renderer, &ow, &oh);
    SDL_GetWindowSize(s.window, &ww, &wh);
    s.pointScale = ww > 0 ? double(ow) / ww : 1;
    s.fit = std::min(ow / s.width, oh / s.height);
    if (!(s.fit > 0)) s.fit = 1;
    const double w = s.width * s.fit, h = s.height * s.fit;
    s.shown = {float(std::floor((ow - w) / 2)), float(std::floor((oh - h) / 2)), float(w), float(h)};
    s.wantScale.store(live::drawnScale(s.fit));
    s.marksDirty = true;
    s.presentDue = true;
    s.wholeDue = true;
}

// The changed rectangles of the latest picture into the window's texture.
void WindowSink::Impl::upload(Screen& s) {
    std::lock_guard<std::mutex> lock(mutex);
    if (s.latest.data.empty() || s.damage.empty()) return;
    if (!s.texture || s.textureWidth != s.latest.width || s.textureHeight != s.latest.height) {
        if (s.texture) SDL_DestroyTexture(s.texture);
        // Opaque (cairo's 0xFFRRGGBB words as XRGB): copied, never blended.
        s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, s.latest.width,
                                      s.latest.height);
        if (!s.texture) return;
        SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);
        s.textureWidth = s.latest.width, s.textureHeight = s.latest.height;
        s.damage = {{0, 0, s.latest.width, s.latest.height}};
        s.wholeDue = true;
    }
    s.textureScale = s.latestScale;
    mergeTouching(s.damage);
    for (const PixelBox& r : s.damage) {
        const SDL_Rect rect{r.x0, r.y0, r.width(), r.height()};
        void* pixels = nullptr;
        int pitch = 0;
        // Where it shows in the window (a pixel's worth around it, for the
        // scaling's filter).
        const double k = s.fit / (s.latestScale > 0 ? s.latestScale : 1);
        const int ox0 = int(std::floor(s.shown.x + r.x0 * k)) - 1, oy0 = int(std::floor(s.shown.y + r.y0 * k)) - 1;
        const int ox1 = int(std::ceil(s.shown.x + r.x1 * k)) + 1, oy1 = int(std::ceil(s.shown.y + r.y1 * k)) + 1;
        s.dirty.push_back({ox0, oy0, ox1 - ox0, oy1 - oy0});
        if (SDL_LockTexture(s.texture, &rect, &pixels, &pitch) != 0) continue;
        for (int y = 0; y < r.height(); ++y)
            std::memcpy(static_cast<char*>(pixels) + size_t(y) * pitch,
                        &s.latest.data[size_t(r.y0 + y) * s.latest.width + r.x0], size_t(r.width()) * 4);
        SDL_UnlockTexture(s.texture);
    }
    s.damage.clear();
    s.presentDue = true;
}

std::string WindowSink::Impl::statusText() const {
    std::vector<std::string> parts;
    if (shownMeta.paused)
        parts.push_back("paused");
    else if (shownMeta.ended)
        parts.push_back("scenario played: the panel holds");
    if (const auto& f = shownMeta.feed) {
        const int silent = int(std::floor(f->silentFor));
        parts.push_back(f->receiving
                            ? f->name + ": " + std::to_string(int(std::lround(f->packetsPerSecond))) + " packets/s"
                        : f->everReceived ? f->name + ": lost for " + std::to_string(silent) + " s"
                                          : f->name + ": no packet yet (" + std::to_string(silent) + " s)");
    }
    const std::string picked = keys.picked(shownMeta.selection);
    if (!picked.empty()) parts.push_back(picked);
    if (!note.empty()) parts.push_back(note);
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "   ") + p;
    return out;
}

// What lies over the picture: dimmed faces and their flags while the feed
// is lost, a view's note while its window is hidden, the help text, and the
// status line in the margin where there is room for it.
void WindowSink::Impl::buildMarks(Screen& s) {
    for (Screen::Mark& m : s.marks) SDL_DestroyTexture(m.texture);
    s.marks.clear();
    s.dims.clear();
    s.marksDirty = false;
    s.presentDue = true;
    s.wholeDue = true;
    auto rectOf = [](const SDL_FRect& f) {
        const int x0 = int(std::floor(f.x)), y0 = int(std::floor(f.y));
        return SDL_Rect{x0, y0, int(std::ceil(f.x + f.w)) - x0, int(std::ceil(f.y + f.h)) - y0};
    };
    auto add = [&](const TextBox& b, int x, int y) {
        int w = 0, h = 0;
        if (SDL_Texture* t = textTexture(s.renderer, b, w, h)) s.marks.push_back({t, {x, y, w, h}});
    };
    // A lost feed: every shown face dimmed and flagged, as on the page.
    const auto& feed = shownMeta.feed;
    if (feed && !feed->receiving) {
        const int n = int(std::floor(feed->silentFor));
        const std::string text =
            std::string("NO DATA\n") + (feed->everReceived ? "feed lost " + std::to_string(n) + " s" : "no feed yet");
        for (size_t i = 0; i < panel.size(); ++i) {
            const std::uint32_t window = panel.layout().gauges[i].window;
            if (!windowShown(window)) continue;
            for (const auto& [box, piece] : s.fromPanel(panel.gaugeBox(i))) {
                if (piece && piece->gauge >= 0 && piece->gauge != int(i)) continue;
                const SDL_Rect face = rectOf(s.toOutput(box));
                s.dims.push_back(face);
                // The flag inside its face: smaller on a small gauge, and on
                // the tiniest faces "NO DATA" alone.
                TextBox flag;
                flag.bold = true;
                flag.bg = 0xC8102E, flag.border = 0xFFFFFF, flag.borderWidth = 2, flag.pad = 3;
                flag.size = std::clamp(std::min(face.w, face.h) * 0.09, 8.0, 20.0);
                flag.lines = splitLines(text);
                auto fits = [&] {
                    const auto [w, h] = measure(flag.lines, flag.size, true);
                    return w + 2 * (flag.pad + flag.borderWidth) <= face.w * 0.92 &&
                           h + 2 * (flag.pad + flag.borderWidth) <= face.h * 0.92;
                };
                while (!fits() && flag.size > 6) flag.size -= 0.5;
                if (!fits()) {
                    flag.lines = {"NO DATA"};
                    flag.borderWidth = 1, flag.pad = 1;
                    flag.size = std::clamp(std::min(face.w, face.h) * 0.09, 4.0, 20.0);
                    while (!fits() && flag.size > 4) flag.size -= 0.5;
                }
                int w = 0, h = 0;
                if (SDL_Texture* t = textTexture(s.renderer, flag, w, h))
                    s.marks.push_back({t, {face.x + (face.w - w) / 2, face.y + (face.h - h) / 2, w, h}});
            }
        }
    }
    // A view's pieces in a window: a note while the window is hidden
    // ("TACAN: window hidden, select TAC").
    if (s.layout) {
        size_t inWindows = 0;
        for (const ViewPiece& p : s.layout->pieces) inWindows += p.window != 0;
        for (const ViewPiece& p : s.layout->pieces) {
            if (p.window == 0 || windowShown(p.window)) continue;
            const SDL_Rect at = rectOf(s.toOutput(p.to));
            std::string upper = s.view;
            for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
            const std::string text = (inWindows == s.layout->pieces.size() ? upper + ": " : "") + "window hidden" +
                                     (s.hidden.empty() ? "" : ", " + s.hidden);
            TextBox n;
            n.lines = {text};
            n.bold = true;
            n.fg = 0xFFCC66, n.bg = 0x14161A, n.bgAlpha = 0.88, n.border = 0x888866, n.borderWidth = 1;
            n.dashed = true;
            n.size = std::clamp(std::min(at.w, at.h) * 0.09, 11.0, 28.0);
            while (n.size > 6 && measure(n.lines, n.size, true).first > at.w * 0.92) n.size -= 0.5;
            n.width = at.w, n.height = at.h;
            add(n, at.x, at.y);
        }
    }
    // The status line, in the margin only, and only where it fits.
    const std::string status = statusText();
    if (!status.empty()) {
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(s.renderer, &ow, &oh);
        TextBox b;
        b.lines = {status};
        b.size = kStatusFont * s.pointScale;
        b.fg = 0xDDDDDD, b.bg = 0, b.bgAlpha = 0.62, b.pad = 3 * s.pointScale;
        const auto [tw, th] = measure(b.lines, b.size, false);
        const int w = int(std::ceil(tw + 2 * b.pad)), h = int(std::ceil(th + 2 * b.pad));
        const int m = int(4 * s.pointScale);
        const int top = int(s.shown.y), bottom = oh - int(std::ceil(s.shown.y + s.shown.h));
        const int left = int(s.shown.x), right = ow - int(std::ceil(s.shown.x + s.shown.w));
        if (w + 2 * m <= ow && bottom >= h + 2 * m)
            add(b, ow - w - m, oh - h - m);
        else if (w + 2 * m <= ow && top >= h + 2 * m)
            add(b, ow - w - m, m);
        else if (right >= w + 2 * m && h + 2 * m <= oh)
            add(b, ow - w - m, oh - h - m);
        else if (left >= w + 2 * m && h + 2 * m <= oh)
            add(b, m, oh - h - m);
    }
    // The help text of what was pressed, near it, within the window.
    if (help.screen == &s && !help.text.empty()) {
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(s.renderer, &ow, &oh);
        TextBox b;
        b.lines = {help.text};
        b.size = 12 * s.pointScale;
        b.fg = 0x111111, b.bg = 0xFFFBE0, b.border = 0x777777, b.borderWidth = 1, b.pad = 4 * s.pointScale;
        const auto [tw, th] = measure(b.lines, b.size, false);
        const int w = int(std::ceil(tw + 2 * b.pad + 2)), h = int(std::ceil(th + 2 * b.pad + 2));
        const int x = std::clamp(int(help.x + 14 * s.pointScale), 0, std::max(0, ow - w));
        const int y = std::clamp(int(help.y + 18 * s.pointScale), 0, std::max(0, oh - h));
        add(b, x, y);
    }
}

void WindowSink::Impl::present(Screen& s) {
    auto draw = [&] {
        if (s.texture) SDL_RenderCopyF(s.renderer, s.texture, nullptr, &s.shown);
        SDL_SetRenderDrawColor(s.renderer, 8, 10, 12, 168);
        for (const SDL_Rect& r : s.dims) SDL_RenderFillRect(s.renderer, &r);
        for (const Screen::Mark& m : s.marks) SDL_RenderCopy(s.renderer, m.texture, nullptr, &m.at);
    };
    const SDL_Color c = rgb(panel.layout().colour);
    if (s.software && !s.wholeDue) {
        // Only what changed, each rectangle clipped: the rest of the
        // window's pixels are as the last present left them.
        std::vector<PixelBox> boxes;
        for (const SDL_Rect& r : s.dirty) boxes.push_back({r.x, r.y, r.x + r.w, r.y + r.h});
        mergeTouching(boxes);
        for (const PixelBox& b : boxes) {
            const SDL_Rect clip{b.x0, b.y0, b.width(), b.height()};
            SDL_RenderSetClipRect(s.renderer, &clip);
            SDL_SetRenderDrawColor(s.renderer, c.r, c.g, c.b, 255);
            SDL_RenderFillRect(s.renderer, &clip);
            draw();
        }
        SDL_RenderSetClipRect(s.renderer, nullptr);
    } else {
        SDL_SetRenderDrawColor(s.renderer, c.r, c.g, c.b, 255);
        SDL_RenderClear(s.renderer);
        draw();
    }
    SDL_RenderPresent(s.renderer);
    s.dirty.clear();
    s.presentDue = false;
    s.wholeDue = false;
}

void WindowSink::Impl::click(const PanelPoint& p) {
    if (pipeline.paused()) return say("the simulation is paused");
    PanelInput in;
    in.x = int(std::floor(p.x));
    in.y = int(std::floor(p.y));
    in.origin = "window";
    if (!pipeline.inputs().push(std::move(in))) say("too many inputs wait for the panel");
}

void WindowSink::Impl::turn(const KnobTurn& t, int dir) {
    for (const PanelPoint& p : turnClicks(t, dir)) click(p);
}

void WindowSink::Impl::showHelp(Screen& s, double ox, double oy) {
    const auto p = s.toPanel(ox, oy);
    const auto t = p ? panel.targetAt(p->x, p->y) : std::nullopt;
    const char* text = t ? helpText(t->help) : nullptr;
    if (help.screen) help.screen->marksDirty = true;
    help = {};
    if (!text) return;
    help = {&s, text, ox, oy, SteadyClock::now() + kHelpFor};
    s.marksDirty = true;
}

void WindowSink::Impl::handle(const SDL_Event& e) {
    if (e.type == wakeEvent) return;
    const auto now = SteadyClock::now();
    switch (e.type) {
        case SDL_QUIT:
            return stop("the panel's windows were closed");
        case SDL_WINDOWEVENT: {
            Screen* s = screenOf(e.window.windowID);
            if (!s) return;
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                if (help.screen == s) help = {};
                if (press.screen == s) press = {};
                s->release();
                if (std::all_of(screens.begin(), screens.end(), [](const auto& o) { return o->closed.load(); }))
                    stop("the panel's last window was closed");
            } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) {
                place(*s);
                pipeline.wake();  // a new scale is drawn at once, paused or not
            } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN) {
                s->presentDue = true;
                s->wholeDue = true;
            }
            return;
        }
        case SDL_MOUSEMOTION: {
            if (e.motion.which != SDL_TOUCH_MOUSEID && options.fullscreen) {
                if (!cursorShown) SDL_ShowCursor(SDL_ENABLE);
                cursorShown = true;
                cursorUntil = now + kCursorFor;
            }
            Screen* s = screenOf(e.motion.windowID);
            if (!press.active || press.screen != s || !s) return;
            const double x = e.motion.x * s->pointScale, y = e.motion.y * s->pointScale;
            const double dx = x - press.x, dy = y - press.y;
            const double slop = kTouchSlop * s->pointScale;
            if (press.turn && !press.longShown &&
                (press.dragging || (std::abs(dy) > slop && std::abs(dy) > std::abs(dx)))) {
                // Drawn up or down over a knob: a step every kDragStep pixels.
                press.dragging = true;
                const int steps = int(-dy / (kDragStep * s->pointScale));
                for (; press.steps != steps; press.steps += steps > press.steps ? 1 : -1)
                    turn(*press.turn, steps > press.steps ? +1 : -1);
            } else if (std::hypot(dx, dy) > slop) {
                press = {};
            }
            return;
        }
        case SDL_MOUSEBUTTONDOWN: {
            Screen* s = screenOf(e.button.windowID);
            if (!s) return;
            const double x = e.button.x * s->pointScale, y = e.button.y * s->pointScale;
            if (e.button.button == SDL_BUTTON_RIGHT) return showHelp(*s, x, y);
            if (e.button.button != SDL_BUTTON_LEFT) return;
            const auto p = s->toPanel(x, y);
            if (e.button.which != SDL_TOUCH_MOUSEID) {
                // A mouse clicks when pressed, and may drag a knob.
                if (p) click(*p);
                press = {};
                return;
            }
            // A finger clicks when lifted; held, it shows the help text;
            // drawn up or down over a knob, it turns it.
            press = {};
            press.active = true;
            press.screen = s;
            press.x = x, press.y = y;
            press.at = now;
            press.point = p;
            if (p)
                for (size_t i = 0; i < targets.size(); ++i)
                    if (windowShown(targets[i].window) && targets[i].box.contains(p->x, p->y)) {
                        press.turn = turns[i];
                        break;
                    }
            return;
        }
        case SDL_MOUSEBUTTONUP: {
            if (e.button.button != SDL_BUTTON_LEFT || !press.active) return;
            const Press at = press;
            press = {};
            if (at.longShown || at.dragging || !at.point) return;
            return click(*at.point);
        }
        case SDL_MOUSEWHEEL: {
            Screen* s = screenOf(e.wheel.windowID);
            if (!s || e.wheel.y == 0) return;
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            const auto p = s->toPanel(mx * s->pointScale, my * s->pointScale);
            if (!p) return;
            // At most 64 notches an event, whatever a device says.
            int y = std::clamp(e.wheel.y, -64, 64);
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
            for (size_t i = 0; i < targets.size(); ++i)
                if (windowShown(targets[i].window) && targets[i].box.contains(p->x, p->y)) {
                    // The wheel turned away from the user: up, a step a notch.
                    if (turns[i])
                        for (int n = 0; n < std::abs(y); ++n) turn(*turns[i], y > 0 ? +1 : -1);
                    break;
                }
            return;
        }
        case SDL_KEYDOWN: {
            if (e.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return;
            const std::string k = keyName(e.key.keysym);
            if (k.empty()) return;
            if (k == "escape") {
                if (e.key.repeat) return;  // held down is once
                if (escapeOnce && now < escapeAt + kEscapeAgain) return stop("stopped by Escape twice");
                escapeOnce = true;
                escapeAt = now;
            }
            const KeyPad::Outcome o =
                keys.press(k, shownMeta.selection, [this](std::uint32_t id) { return windowShown(id); });
            if (!o.handled) return;
            if (o.select) {
                PanelInput in;
                in.kind = PanelInput::Kind::Select;
                in.selection = *o.select;
                in.origin = "window";
                if (pipeline.paused())
                    say("the simulation is paused");
                else
                    pipeline.inputs().push(std::move(in));
            }
            for (const PanelPoint& p : o.clicks) click(p);
            if (o.pause) pipeline.setPaused(!pipeline.paused()), pipeline.wake();
            if (o.battery) {
                // The switch as the page's E turns it: the next update applies it.
                PanelInput in;
                in.kind = PanelInput::Kind::Battery;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    in.battery = !meta.battery;
                }
                in.origin = "window";
                pipeline.inputs().push(std::move(in));
            }
            if (o.fullScreen)
                if (Screen* s = screenOf(e.key.windowID)) {
                    s->fullscreen = !s->fullscreen;
                    SDL_SetWindowFullscreen(s->window, s->fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                }
            if (o.cleared) say("Esc again stops the panel");
            for (auto& s : screens) s->marksDirty = true;
            return;
        }
        default:
            return;
    }
}

void WindowSink::Impl::loop() {
    while (!quit.load() && !lost.load()) {
        // Asleep until something happens, or the next thing that is due:
        // a long press, the help text's or a note's end, the cursor going.
        auto now = SteadyClock::now();
        std::optional<SteadyClock::time_point> due;
        auto consider = [&](SteadyClock::time_point t) {
            if (t > now && (!due || t < *due)) due = t;
        };
        if (press.active && press.point && !press.longShown && !press.dragging) consider(press.at + kLongPress);
        if (help.screen) consider(help.until);
        if (!note.empty()) consider(noteUntil);
        if (options.fullscreen && cursorShown) consider(cursorUntil);
        const int timeout = due ? int(std::max<std::int64_t>(
                                      1, std::chrono::duration_cast<std::chrono::milliseconds>(*due - now).count() + 1))
                                : 1000;
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, timeout)) {
            handle(e);
            while (!lost.load() && SDL_PollEvent(&e)) handle(e);
        }
        if (lost.load()) return;
        now = SteadyClock::now();
        if (press.active && press.point && !press.longShown && !press.dragging && now >= press.at + kLongPress &&
            press.screen) {
            press.longShown = true;
            showHelp(*press.screen, press.x, press.y);
        }
        if (help.screen && now >= help.until) {
            help.screen->marksDirty = true;
            help = {};
        }
        if (!note.empty() && now >= noteUntil) {
            note.clear();
            escapeOnce = false;
            for (auto& s : screens) s->marksDirty = true;
        }
        if (options.fullscreen && cursorShown && now >= cursorUntil) {
            SDL_ShowCursor(SDL_DISABLE);
            cursorShown = false;
        }
        // A pause made elsewhere (the page) shows while no frames come.
        if (pipeline.paused() != shownMeta.paused) {
            shownMeta.paused = pipeline.paused();
            for (auto& s : screens) s->marksDirty = true;
        }
        // What the pipeline has handed over since.
        wakePending.store(false);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (metaChanged) {
                metaChanged = false;
                if (!(meta == shownMeta))
                    for (auto& s : screens) s->marksDirty = true;
                shownMeta = meta;
            }
        }
        for (auto& s : screens) {
            if (s->closed.load()) continue;
            upload(*s);
            if (s->marksDirty) buildMarks(*s);
            const Uint32 flags = SDL_GetWindowFlags(s->window);
            if (s->presentDue && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) present(*s);
        }
    }
}

// ---- the sink ----

WindowSink::WindowSink(const WindowOptions& options, Pipeline& pipeline, RenderStage& stage, std::ostream& log)
    : impl_(std::make_unique<Impl>(options, pipeline, stage, log)) {
    Impl& s = *impl_;
    const Panel& panel = stage.panel();
    std::vector<WindowSpec> wanted = options.windows.empty() ? std::vector<WindowSpec>{{}} : options.windows;
    for (const WindowSpec& w : wanted) {
        auto screen = std::make_unique<Screen>();
        screen->view = w.view;
        screen->display = w.display.value_or(0);
        screen->width = panel.layout().width, screen->height = panel.layout().height;
        if (!w.view.empty()) {
            const PanelView* view = nullptr;
            std::string names;
            for (const PanelView& v : panel.layout().views) {
                if (v.name == w.view) view = &v;
                names += (names.empty() ? "" : ", ") + v.name;
            }
            if (!view)
                throw HostError("--window " + w.view + ": no such view" +
                                (names.empty() ? "; this panel names no views" : "; the views are " + names));
            screen->layout = layoutView(panel, *view);
            if (!screen->layout) throw HostError("--window " + w.view + ": none of the view's gauges is on the panel");
            screen->hidden = view->hidden;
            screen->width = screen->layout->width, screen->height = screen->layout->height;
        }
        s.screens.push_back(std::move(screen));
    }
    s.targets = panel.targets();
    s.turns = targetTurns(panel, s.targets, radioKeys(panel));
    // SDL lives on its thread: opened there, its answer awaited here.
    std::promise<std::string> opened;
    auto answer = opened.get_future();
    s.thread = std::thread([&s, &opened] {
        pthread_setname_np(pthread_self(), "panel window");  // for top and the benchmark
        std::string fault = s.open();
        const bool ok = fault.empty();
        opened.set_value(std::move(fault));
        if (ok) {
            {
                std::lock_guard<std::mutex> lock(s.wakeMutex);
                s.looping = true;
            }
            s.loop();
            std::lock_guard<std::mutex> lock(s.wakeMutex);
            s.looping = false;
        }
        // A display that went away is not touched again.
        if (!s.lost.load()) {
            for (auto& screen : s.screens) screen->release();
            SDL_Quit();
        }
    });
    const std::string fault = answer.get();
    if (!fault.empty()) {
        s.thread.join();
        throw HostError(fault);
    }
    log << "panelhost: showing the panel in " << s.screens.size() << (s.screens.size() == 1 ? " window" : " windows")
        << " (" << s.driver << ", " << s.rendererName << " renderer)" << std::endl;
}

WindowSink::~WindowSink() { close(); }

bool WindowSink::displayLost() const { return impl_->lost.load(); }

void WindowSink::close() {
    Impl& s = *impl_;
    if (!s.thread.joinable()) return;
    s.quit.store(true);
    if (!s.lost.load()) s.wakeLoop();
    s.thread.join();
#if defined(JETPANEL_HAVE_X11)
    Impl* self = &s;
    g_x11Owner.compare_exchange_strong(self, nullptr);
#endif
}

void WindowSink::begin(const Panel&, std::optional<double>) {}

void WindowSink::idle() {
    // A window resized while paused is drawn at its new scale now.
    Impl& s = *impl_;
    std::int64_t update;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        update = s.meta.update;
    }
    bool rescaled = false;
    for (auto& screen : s.screens) rescaled = rescaled || screen->wantScale.load() != screen->seenScale;
    if (update >= 0 && rescaled && s.draw(update)) s.wakeScreens();
}

void WindowSink::frame(const Frame& f) {
    Impl& s = *impl_;
    if (s.quit.load() || s.lost.load()) return;
    Meta m;
    m.update = f.update;
    m.paused = s.pipeline.paused();
    m.ended = s.pipeline.ended();
    m.selection = f.panel.size() ? f.panel.gauge(0).selection() : 0;
    for (const PanelWindow& w : f.panel.layout().windows) m.windows.push_back(f.panel.windowVisible(w.id));
    m.feed = f.feed;
    m.battery = f.aircraft.battery();
    bool news = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!(m == s.meta)) s.metaChanged = news = true;
        s.meta = m;
    }
    if (s.draw(f.update) || news) s.wakeScreens();
}

// The pictures of update for every open screen, their changed rectangles
// copied under the mutex for the SDL thread. Whether any changed.
bool WindowSink::Impl::draw(std::int64_t update) {
    bool news = false;
    for (auto& screen : screens) {
        Screen& sc = *screen;
        // A screen holds its scale's renderer while it shows that scale, as
        // a stream does: a stream at the same scale closing leaves it be.
        if (sc.closed.load()) {
            if (sc.usedScale) stage.release(sc.usedScale), sc.usedScale = 0;
            continue;
        }
        const double scale = sc.wantScale.load();
        if (scale != sc.usedScale) {
            stage.use(scale);
            if (sc.usedScale) stage.release(sc.usedScale);
            sc.usedScale = scale;
        }
        const StageFrame& sf = stage.frame(update, scale);
        // What changed since the picture this screen saw last: the stage's
        // rectangles, or everything when that frame was not ours.
        std::vector<PixelBox> changed;
        const bool whole = sf.previous != sc.seen || scale != sc.seenScale;
        if (whole)
            changed.push_back({0, 0, sf.width, sf.height});
        else
            changed = sf.changed;
        sc.seen = sf.update;
        if (whole && sc.layout) sc.composed = viewPicture(*sc.layout, scale);
        sc.seenScale = scale;
        PixelView now = viewOf(sf.image);
        if (sc.layout && !changed.empty()) {
            changed = composeView(sc.composed, now, changed);
            now = sc.composed.pixels.view();
        } else if (sc.layout) {
            now = sc.composed.pixels.view();
        }
        if (changed.empty()) continue;
        std::lock_guard<std::mutex> lock(mutex);
        if (sc.latest.width != now.width || sc.latest.height != now.height || sc.latestScale != scale) {
            sc.latest = copyOf(now);
            sc.latestScale = scale;
            sc.damage = {{0, 0, now.width, now.height}};
        } else {
            for (const PixelBox& r : changed) {
                const PixelBox c{std::clamp(r.x0, 0, now.width), std::clamp(r.y0, 0, now.height),
                                 std::clamp(r.x1, 0, now.width), std::clamp(r.y1, 0, now.height)};
                if (c.empty()) continue;
                copyRect(now, sc.latest, c);
                sc.damage.push_back(c);
            }
            // A screen far behind keeps one rectangle, not a growing list.
            if (sc.damage.size() > 64) {
                PixelBox u = sc.damage[0];
                for (const PixelBox& r : sc.damage)
                    u = {std::min(u.x0, r.x0), std::min(u.y0, r.y0), std::max(u.x1, r.x1), std::max(u.y1, r.y1)};
                sc.damage = {u};
            }
        }
        news = true;
    }
    return news;
}

}  // namespace panelhost
