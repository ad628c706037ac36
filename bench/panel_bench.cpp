// What the panel's frames cost over the whole demo flight. Every flight row
// runs the whole of panels/demo-flight.flight over panels/jetpanel.ini from
// a fresh aircraft and panel, once per repetition, and times each update
// on its own (thread CPU time), so a row reports the flight's mean, p90 and
// p99 rather than a steady stretch of it. scripts/bench.sh runs it and
// prints every row against its goal.
//
// Rows:
//   memcpy        the limit: one copy of a frame's pixels, from a source
//                 that was written (cached, and cycling through more frames
//                 than the caches hold)
//   repaint       update + every element drawn afresh
//   retained      update + PanelRenderer::frame at scales 1, 2, 4 and for
//                 4 and 16 renderers; each renderer's first frame is drawn
//                 before the flight and reported in the "first frame" rows;
//                 at scales 2 and 4 also from the 1x art enlarged (without
//                 the 2x to 4x sets), with the heap the renderers hold
//   update        the update alone (warm), and alternating with drawing
//   card          the rotated card sampler against pixman, per pixel
//   video         the whole flight as H.264, as a user runs it: CPU seconds
//                 of panelhost and of the encoder (ffmpeg, its child), and
//                 the video's PSNR against the pictures (RGB and yuv420p)
//   server        panelhost --serve on the demo flight, as a user runs it,
//                 over a window from the taxi to the take-off (the taxi
//                 turn): cores with nobody watching, and of the first and
//                 of each further WebSocket client at scales 1, 2 and 4
//   long run      two hours with the automatic trim sending an event every
//                 update: the events kept and the memory's growth
//                 (bench/long_run_bench.cpp)
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cairo.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "host/pipeline/pipeline.h"
#include "host/render/card_sampler.h"
#include "host/render/density.h"
#include "host/render/render.h"
#include "host/render/render_stage.h"
#include "host/sinks/sinks.h"

using namespace panelhost;

namespace {

// Bytes of the heap in use (cairo's images are on it).
double heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// In a child about to run a program as a user runs it: on any core, not
// on the one the benchmark may be pinned to.
void unpinned() {
    cpu_set_t all;
    CPU_ZERO(&all);
    for (long c = 0; c < sysconf(_SC_NPROCESSORS_ONLN) && c < CPU_SETSIZE; ++c) CPU_SET(int(c), &all);
    sched_setaffinity(0, sizeof all, &all);
}

const Scenario& scenario() {
    static const Scenario s = loadScenario(JETPANEL_SOURCE_DIR "/panels/demo-flight.flight");
    return s;
}

// The demo flight from its start, on a fresh aircraft and panel.
struct Flight {
    Flight() : source(scenario()) {
        panel = std::make_unique<Panel>(
            loadPanel(JETPANEL_SOURCE_DIR "/panels/jetpanel.ini"), aircraft, JETPANEL_MODULE_DIR,
            [](const std::string&) {}, true);
        panel->recordCalls(false);
        last = updateAt(scenario().duration);
    }
    // The next update; false once the flight is over.
    bool step() {
        if (n > last) return false;
        const double time = double(n) / kUpdatesPerSecond;
        inputs.clear();
        source.feed(time, aircraft, inputs);
        for (const PanelInput& in : inputs) panel->apply(in);
        aircraft.update();
        panel->update();
        ++n;
        return true;
    }
    Aircraft aircraft;
    std::unique_ptr<Panel> panel;
    ScenarioSource source;
    std::vector<PanelInput> inputs;
    std::int64_t n = 0, last = 0;
};

// Timings of one run, reported as counters in microseconds (mean, p90,
// p99, max) and their count.
struct Samples {
    std::vector<double> seconds;
    void add(double s) { seconds.push_back(s); }
    void report(benchmark::State& state, const std::string& prefix = "") {
        if (seconds.empty()) return;
        std::vector<double> v = seconds;
        std::sort(v.begin(), v.end());
        const auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))] * 1e6; };
        state.counters[prefix + "mean_us"] = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()) * 1e6;
        state.counters[prefix + "p90_us"] = at(0.90);
        state.counters[prefix + "p99_us"] = at(0.99);
        state.counters[prefix + "max_us"] = v.back() * 1e6;
        state.counters[prefix + "samples"] = double(v.size());
    }
    double total() const { return std::accumulate(seconds.begin(), seconds.end(), 0.0); }
};

std::vector<unsigned char> writtenFrame(size_t bytes, unsigned seed) {
    std::vector<unsigned char> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<unsigned char>((i * 2654435761u + seed) >> 13);
    return v;
}

size_t frameBytes(double scale) {
    Flight f;
    const PanelLayout& l = f.panel->layout();
    return size_t(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, scaledSide(l.width, scale))) *
           size_t(scaledSide(l.height, scale));
}

// The limit: one copy of the frame at scale 1, from sources that were
// written (a fresh allocation reads the kernel's zero page). frames = 1:
// the same source each time, as cached as the machine allows; more: the
// copies cycle through that many sources.
void Memcpy(benchmark::State& state) {
    const size_t bytes = frameBytes(1);
    std::vector<std::vector<unsigned char>> from;
    for (int i = 0; i < state.range(0); ++i) from.push_back(writtenFrame(bytes, unsigned(i)));
    std::vector<unsigned char> to = writtenFrame(bytes, 99);
    for (auto _ : state) {
        Samples samples;
        for (int k = 0; k < 400; ++k) {
            const double t0 = threadSeconds();
            std::memcpy(to.data(), from[size_t(k) % from.size()].data(), bytes);
            benchmark::ClobberMemory();
            samples.add(threadSeconds() - t0);
        }
        state.SetIterationTime(samples.total());
        samples.report(state);
    }
    state.counters["bytes"] = double(bytes);
}

// Update + every element repainted, over the whole flight. A repaint does
// not depend on the frame before, so every update runs but only every
// kRepaintEvery-th is drawn and timed (update + repaint), evenly over the
// flight: the whole flight's figures at an eighth of the wait.
constexpr std::int64_t kRepaintEvery = 8;
void Repaint(benchmark::State& state) {
    for (auto _ : state) {
        Flight f;
        PanelRenderer renderer(*f.panel);
        Surface image = renderer.render();
        std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(image.get()), cairo_destroy);
        Samples samples;
        for (;;) {
            if (f.n % kRepaintEvery != 0) {
                if (!f.step()) break;
                continue;
            }
            const double t0 = threadSeconds();
            if (!f.step()) break;
            renderer.draw(cr.get(), 1.0);
            cairo_surface_flush(image.get());
            samples.add(threadSeconds() - t0);
        }
        state.SetIterationTime(samples.total());
        samples.report(state);
    }
}

// Update + retained frames over the whole flight: range(1) renderers at
// scale range(0) (each of its own over the one panel). Every renderer's
// first frame is drawn before the flight starts (the "first frame" rows
// measure it). Also reports the update's share (update_*), the pixels
// drawn again per frame (redrawn_px) and, with range(2), the pixels that
// changed (changed_px, counted outside the timing).
void Retained(benchmark::State& state) {
    const double scale = double(state.range(0));
    for (auto _ : state) {
        Flight f;
        std::vector<std::unique_ptr<PanelRenderer>> renderers;
        const double heap = heapInUse();
        for (int i = 0; i < state.range(1); ++i) {
            renderers.push_back(std::make_unique<PanelRenderer>(*f.panel, scale));
            renderers.back()->frame();
        }
        // What the renderers hold once they drew a frame: the frame, its
        // layers and masks, the bitmaps as images and the art sets read.
        state.counters["renderer_mb"] = (heapInUse() - heap) / 1e6;
        Samples samples, updates;
        double redrawn = 0;  // pixels of the first renderer's changed rectangles
        double changedPixels = 0;
        std::vector<std::uint32_t> before;
        std::vector<double> redrawnEach, changedEach;
        for (;;) {
            const double t0 = threadSeconds();
            if (!f.step()) break;
            const double t1 = threadSeconds();
            for (auto& r : renderers) benchmark::DoNotOptimize(r->frame());
            const double t2 = threadSeconds();
            samples.add(t2 - t0);
            updates.add(t1 - t0);
            double drawn = 0;
            for (const PixelBox& r : renderers.front()->changed()) drawn += double(r.width()) * r.height();
            redrawn += drawn;
            redrawnEach.push_back(drawn);
            if (state.range(2)) {
                cairo_surface_t* image = renderers.front()->frame();
                const auto* p = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image));
                const size_t n =
                    size_t(cairo_image_surface_get_stride(image) / 4) * size_t(cairo_image_surface_get_height(image));
                double count = 0;
                if (before.size() == n)
                    for (size_t k = 0; k < n; ++k) count += p[k] != before[k];
                before.assign(p, p + n);
                changedPixels += count;
                changedEach.push_back(count);
            }
        }
        const auto p99 = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(0.99 * double(v.size())))];
        };
        state.counters["redrawn_px"] = redrawn / double(samples.seconds.size());
        state.counters["redrawn_p99_px"] = p99(redrawnEach);
        if (state.range(2)) {
            state.counters["changed_px"] = changedPixels / double(samples.seconds.size());
            state.counters["changed_p99_px"] = p99(changedEach);
        }
        state.SetIterationTime(samples.total());
        samples.report(state);
        updates.report(state, "update_");
    }
}

// The same rows with every gauge drawn from its 1x art enlarged, as before
// the 2x to 4x sets: what the sets cost.
void RetainedOneX(benchmark::State& state) {
    useDenseArt(false);
    Retained(state);
    useDenseArt(true);
}

// A new renderer and its first frame (every element drawn, every layer
// and mask prepared), at 24 moments spread over the flight.
void FirstFrame(benchmark::State& state) {
    const double scale = double(state.range(0));
    for (auto _ : state) {
        Flight f;
        Samples samples;
        const std::int64_t every = (f.last + 1) / 24;
        while (f.step())
            if (f.n % every == 0) {
                const double t0 = threadSeconds();
                PanelRenderer r(*f.panel, scale);
                benchmark::DoNotOptimize(r.frame());
                samples.add(threadSeconds() - t0);
            }
        state.SetIterationTime(samples.total());
        samples.report(state);
    }
}

void FirstFrameOneX(benchmark::State& state) {
    useDenseArt(false);
    FirstFrame(state);
    useDenseArt(true);
}

// The update alone: the source, the aircraft and every gauge's update,
// over the whole flight with nothing drawn between updates (warm).
void Update(benchmark::State& state) {
    for (auto _ : state) {
        Flight f;
        Samples samples;
        for (;;) {
            const double t0 = threadSeconds();
            if (!f.step()) break;
            samples.add(threadSeconds() - t0);
        }
        state.SetIterationTime(samples.total());
        samples.report(state);
    }
}

// The update alone, each one after the retained renderer drew the last
// frame (which evicts the gauges' data from the caches).
void UpdateBetweenFrames(benchmark::State& state) {
    for (auto _ : state) {
        Flight f;
        PanelRenderer renderer(*f.panel);
        renderer.frame();
        Samples samples;
        for (;;) {
            const double t0 = threadSeconds();
            if (!f.step()) break;
            samples.add(threadSeconds() - t0);
            benchmark::DoNotOptimize(renderer.frame());
        }
        state.SetIterationTime(samples.total());
        samples.report(state);
    }
}

// A program run to its end as a user runs it (on any core), with the CPU
// seconds of the program itself and of the children it waited for (the
// encoder), from /proc while it runs and its rusage at the end.
struct RunCost {
    bool ok = false;
    double self = 0, children = 0;
};
RunCost runProgram(std::vector<std::string> args) {
    RunCost cost;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        unpinned();
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);  // its progress lines
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return cost;
    const double tick = double(sysconf(_SC_CLK_TCK));
    double self = 0;
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            const auto tv = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
            const double total = tv(usage.ru_utime) + tv(usage.ru_stime);
            cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            // The last look at the program's own time, before it ended.
            cost.self = std::min(self, total);
            cost.children = total - cost.self;
            return cost;
        }
        if (std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
            char buffer[1024] = {};
            const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
            std::fclose(f);
            const char* p = std::strrchr(buffer, ')');
            unsigned long long utime = 0, stime = 0;
            if (p && n > 0 &&
                std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) == 2)
                self = double(utime + stime) / tick;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// ffmpeg's mean PSNR ("average") of video frames n = 0, every, 2 every, ...
// against the pictures pictures/%04d.png, both in pixel format format.
double psnr(const std::string& video, const std::string& pictures, int every, const char* format) {
    const std::string graph = "[0:v]select='not(mod(n\\," + std::to_string(every) + "))',setpts=N/TB,format=" + format +
                              "[a];[1:v]setpts=N/TB,format=" + format + "[b];[a][b]psnr";
    const std::string command = "ffmpeg -hide_banner -nostdin -loglevel info -i '" + video + "' -framerate 1 -i '" +
                                pictures + "/%04d.png' -lavfi \"" + graph + "\" -f null - 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return 0;
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
    const auto at = out.rfind("average:");
    return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 8);
}

// The whole flight as an H.264 video at scale 1, as a user makes it:
// `panelhost run --video` in a process of its own on any core; CPU
// seconds of panelhost and of the encoder (ffmpeg, its child), and the
// video's PSNR against the panel's pictures at 23 moments of the flight
// (every 300th frame), as RGB and as ffmpeg's yuv420p of them.
void Video(benchmark::State& state) {
    const std::string dir = "/tmp/panel_bench_" + std::to_string(getpid());
    const std::string path = dir + "/flight.mp4";
    constexpr int kEvery = 300;
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        const RunCost cost = runProgram({PANELHOST_BIN, "run", JETPANEL_SOURCE_DIR "/panels/jetpanel.ini", "--scenario",
                                         JETPANEL_SOURCE_DIR "/panels/demo-flight.flight", "--modules",
                                         JETPANEL_MODULE_DIR, "--video", path});
        if (!cost.ok) {
            state.SkipWithError("panelhost run --video failed");
            break;
        }
        state.SetIterationTime(cost.self + cost.children);
        state.counters["cpu_s"] = cost.self + cost.children;
        state.counters["host_cpu_s"] = cost.self;
        state.counters["encoder_cpu_s"] = cost.children;
        state.counters["flight_s"] = scenario().duration;
        state.counters["bytes"] = double(std::filesystem::file_size(path));
        // The pictures the frames show: the panel at those updates.
        Flight f;
        PanelRenderer renderer(*f.panel);
        int pictures = 0;
        for (std::int64_t update = 0; f.step(); ++update)
            if (update % kEvery == 0) {
                char name[32];
                std::snprintf(name, sizeof name, "/%04d.png", pictures++);
                writePng(renderer.render().get(), dir + name);
            }
        state.counters["psnr_rgb_db"] = psnr(path, dir, kEvery, "rgb24");
        state.counters["psnr_yuv_db"] = psnr(path, dir, kEvery, "yuv420p");
    }
    std::filesystem::remove_all(dir);
}

// A card as the HSI draws one: a 256-texel texture at 1 / 1.62 turned by
// 37 degrees through a round mask 158 pixels across, composited OVER an
// opaque frame, by pixman (through cairo) or by one of the card sampler's
// kernels; per pixel of the mask.
void Card(benchmark::State& state) {
    const auto kernel = cards::Kernel(state.range(0));
    if (!cards::supported(kernel)) {
        state.SkipWithError("this processor lacks the kernel");
        return;
    }
    constexpr int kTexture = 256, kFrame = 200, kDiameter = 158;
    Surface texture = newImage(kTexture, kTexture), frame = newImage(kFrame, kFrame);
    Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, kFrame, kFrame));
    auto* texels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(texture.get()));
    for (int i = 0; i < kTexture * kTexture; ++i) {
        const std::uint32_t v = (i * 2654435761u) >> 24;
        texels[i] = i % 7 == 0 ? 0 : 0xFF000000u | v << 16 | v << 8 | v;
    }
    cairo_surface_mark_dirty(texture.get());
    long pixels = 0;
    unsigned char* m = cairo_image_surface_get_data(mask.get());
    for (int y = 0; y < kFrame; ++y)
        for (int x = 0; x < kFrame; ++x) {
            const double dx = x + 0.5 - kFrame / 2.0, dy = y + 0.5 - kFrame / 2.0;
            const bool inside = dx * dx + dy * dy < kDiameter * kDiameter / 4.0;
            m[y * cairo_image_surface_get_stride(mask.get()) + x] = inside ? 255 : 0;
            pixels += inside;
        }
    cairo_surface_mark_dirty(mask.get());
    cairo_matrix_t device;
    cairo_matrix_init_translate(&device, kFrame / 2.0, kFrame / 2.0);
    cairo_matrix_rotate(&device, 37 * M_PI / 180);
    cairo_matrix_scale(&device, 1 / 1.62, 1 / 1.62);
    cairo_matrix_translate(&device, -kTexture / 2.0, -kTexture / 2.0);
    cairo_matrix_t inverse = device;
    cairo_matrix_invert(&inverse);
    const cards::Texture prepared(cairo_image_surface_get_data(texture.get()), kTexture, kTexture,
                                  cairo_image_surface_get_stride(texture.get()));
    const cards::FixedTransform fixed = cards::pixmanTransform(
        {inverse.xx, inverse.yx, inverse.xy, inverse.yy, inverse.x0, inverse.y0}, kFrame / 2.0, kFrame / 2.0);
    // Its spans, as the renderer's masks carry them.
    const std::vector<std::int32_t> spans =
        cards::maskSpans(m, cairo_image_surface_get_stride(mask.get()), kFrame, kFrame);
    const cards::Mask cardMask{m, cairo_image_surface_get_stride(mask.get()), 0, 0, kFrame, kFrame, spans.data()};
    const cards::Target target{cairo_image_surface_get_data(frame.get()), cairo_image_surface_get_stride(frame.get()),
                               0, 0};
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(frame.get()), cairo_destroy);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(texture.get());
    cairo_pattern_set_matrix(pattern, &inverse);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    const double t0 = threadSeconds();
    for (auto _ : state) {
        if (kernel == cards::Kernel::Pixman) {
            cairo_set_source(cr.get(), pattern);
            cairo_mask_surface(cr.get(), mask.get(), 0, 0);
            cairo_surface_flush(frame.get());
        } else {
            cards::composite(kernel, prepared, fixed, cardMask, target, {0, 0, kFrame, kFrame});
        }
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_pixel"] = (threadSeconds() - t0) * 1e9 / (double(pixels) * double(state.iterations()));
    cairo_pattern_destroy(pattern);
}

// ---- the live server: cores idle and per stream client ----

// panelhost serving the demo flight live, as a user runs it, in a process
// of its own whose CPU time /proc gives.
struct Served {
    pid_t pid = -1;
    int port = 0;
    int output = -1;                                // kept open so that its later lines have a reader
    std::chrono::steady_clock::time_point started;  // when it said it serves: its flight's start
    explicit Served(const char* binary) {
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            unpinned();
            dup2(out[1], 1);
            close(out[0]);
            execl(binary, "panelhost", "run", JETPANEL_SOURCE_DIR "/panels/jetpanel.ini", "--scenario",
                  JETPANEL_SOURCE_DIR "/panels/demo-flight.flight", "--modules", JETPANEL_MODULE_DIR, "--serve", "0",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) line += c;
        started = std::chrono::steady_clock::now();
        output = out[0];
        const auto at = line.find("127.0.0.1:");
        if (at != std::string::npos) port = std::atoi(line.c_str() + at + 10);
    }
    ~Served() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0) close(output);
    }
    // Its threads' time on a processor in nanoseconds (schedstat), where
    // the kernel keeps it: /proc's ticks of 10 ms would make a 5 s window
    // read in steps of 0.002 core.
    double cpuSeconds() const {
        std::error_code error;
        double total = 0;
        bool any = false;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r");
            if (!f) continue;
            unsigned long long ns = 0;
            if (std::fscanf(f, "%llu", &ns) == 1) {
                total += double(ns) * 1e-9;
                any = true;
            }
            std::fclose(f);
        }
        return any ? total : tickSeconds();
    }
    double tickSeconds() const {
        std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
        if (!f) return 0;
        char buffer[1024] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        // utime and stime are fields 14 and 15, after the command's ")".
        const char* p = std::strrchr(buffer, ')');
        if (!p || n == 0) return 0;
        unsigned long long utime = 0, stime = 0;
        std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime);
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
};

// A browser's stream as the page opens it: a WebSocket on /frames at a
// scale, every message read (and pings answered) until told to stop.
struct WebSocketClient {
    std::atomic<bool> stop{false};
    std::atomic<long> bytes{0};
    std::thread thread;
    WebSocketClient(int port, double scale) {
        thread = std::thread([this, port, scale] {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                char query[32];
                std::snprintf(query, sizeof query, "%g", scale);
                const std::string request = std::string("GET /frames?scale=") + query +
                                            " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                            "Sec-WebSocket-Version: 13\r\n\r\n";
                (void)!write(fd, request.data(), request.size());
                timeval tv{0, 200000};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                std::string in;
                bool upgraded = false;
                char buffer[65536];
                while (!stop.load()) {
                    const ssize_t n = read(fd, buffer, sizeof buffer);
                    if (n == 0) break;
                    if (n < 0) continue;
                    bytes += n;
                    in.append(buffer, size_t(n));
                    if (!upgraded) {
                        const auto end = in.find("\r\n\r\n");
                        if (end == std::string::npos) continue;
                        in.erase(0, end + 4);
                        upgraded = true;
                    }
                    // Whole frames off the front; a ping gets its pong.
                    for (;;) {
                        if (in.size() < 2) break;
                        const unsigned op = static_cast<unsigned char>(in[0]) & 0x0F;
                        size_t length = static_cast<unsigned char>(in[1]) & 0x7F, at = 2;
                        if (length == 126) {
                            if (in.size() < 4) break;
                            length = size_t(static_cast<unsigned char>(in[2])) << 8 | static_cast<unsigned char>(in[3]);
                            at = 4;
                        } else if (length == 127) {
                            if (in.size() < 10) break;
                            length = 0;
                            for (int k = 0; k < 8; ++k) length = length << 8 | static_cast<unsigned char>(in[2 + k]);
                            at = 10;
                        }
                        if (in.size() < at + length) break;
                        if (op == 0x9 && length <= 125) {
                            std::string pong = {char(0x8A), char(0x80 | length), 0, 0, 0, 0};  // mask 0
                            pong += in.substr(at, length);
                            (void)!write(fd, pong.data(), pong.size());
                        }
                        in.erase(0, at + length);
                    }
                }
            }
            close(fd);
        });
    }
    ~WebSocketClient() {
        stop = true;
        thread.join();
    }
};

// Cores a server takes over a stretch of wall-clock time, and the bytes
// per second its clients read meanwhile.
struct Taken {
    double cores, bytesPerSecond;
};
long bytesOf(const std::vector<std::unique_ptr<WebSocketClient>>& clients) {
    long b = 0;
    for (const auto& c : clients) b += c->bytes.load();
    return b;
}

// The live server as a user runs it (its own process, on any core), over
// one window of the demo flight from the taxi to the take-off run: the
// taxi turn (one HSI card after the other turning through 80 degrees),
// the radio's clicks and the needles rising. Every count is taken over
// that same window of its own run of the flight: runs with nobody
// watching, with one WebSocket client and with ten start together, so the
// first client's cost is one over none and each further client's is ten
// over one, divided by nine (not two different moments of one run).
// range(0) = 0: nobody watching alone; else the clients' scale x 4.
constexpr double kWindowFrom = 45, kWindowTo = 80;  // seconds of the flight

// The panelhost to serve with: PANELHOST_BENCH_BIN (another build's, to
// compare two in one run) or this build's.
const char* servedBinary() {
    const char* other = std::getenv("PANELHOST_BENCH_BIN");
    return other && *other ? other : PANELHOST_BIN;
}

void Server(benchmark::State& state) {
    const double scale = double(state.range(0)) / 4;
    constexpr int kMore = 10;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Served>> runs;  // none, one, ten clients
        for (int k = 0; k < (scale > 0 ? 3 : 1); ++k) {
            runs.push_back(std::make_unique<Served>(servedBinary()));
            if (runs.back()->port == 0) {
                state.SkipWithError("panelhost did not start serving");
                return;
            }
        }
        std::vector<std::vector<std::unique_ptr<WebSocketClient>>> clients(runs.size());
        if (scale > 0) {
            clients[1].push_back(std::make_unique<WebSocketClient>(runs[1]->port, scale));
            while (clients[2].size() < kMore)
                clients[2].push_back(std::make_unique<WebSocketClient>(runs[2]->port, scale));
        }
        const auto start = runs.front()->started;
        std::this_thread::sleep_until(start + std::chrono::duration<double>(kWindowFrom));
        std::vector<Taken> taken;
        {
            std::vector<std::pair<double, long>> before;
            for (size_t k = 0; k < runs.size(); ++k) before.emplace_back(runs[k]->cpuSeconds(), bytesOf(clients[k]));
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_until(start + std::chrono::duration<double>(kWindowTo));
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            for (size_t k = 0; k < runs.size(); ++k)
                taken.push_back({(runs[k]->cpuSeconds() - before[k].first) / wall,
                                 double(bytesOf(clients[k]) - before[k].second) / wall});
        }
        state.counters["idle_cores"] = taken[0].cores;
        state.counters["cores"] = taken[0].cores;
        state.counters["window_from_s"] = kWindowFrom;
        state.counters["window_to_s"] = kWindowTo;
        if (scale > 0) {
            state.counters["cores"] = taken[1].cores - taken[0].cores;
            state.counters["further_cores"] = (taken[2].cores - taken[1].cores) / (kMore - 1);
            state.counters["bytes_per_s"] = taken[1].bytesPerSecond;
            state.counters["ten_bytes_per_s"] = taken[2].bytesPerSecond;
        }
        state.SetIterationTime(1);
    }
}

}  // namespace

BENCHMARK(Memcpy)->Name("memcpy of the frame")->Arg(1)->Iterations(1)->UseManualTime();
BENCHMARK(Memcpy)->Name("memcpy of the frame, uncached")->Arg(12)->Iterations(1)->UseManualTime();
BENCHMARK(Repaint)->Name("full repaint + update")->Iterations(1)->UseManualTime();
BENCHMARK(Retained)->Name("retained: update + frame")->Args({1, 1, 0})->Iterations(1)->UseManualTime();
BENCHMARK(Retained)->Name("retained at scale 2")->Args({2, 1, 0})->Iterations(1)->UseManualTime();
// The slowest flight rows run once whatever the repetitions asked.
BENCHMARK(Retained)->Name("retained at scale 4")->Args({4, 1, 0})->Iterations(1)->Repetitions(1)->UseManualTime();
BENCHMARK(RetainedOneX)->Name("retained at scale 2, 1x art")->Args({2, 1, 0})->Iterations(1)->UseManualTime();
BENCHMARK(RetainedOneX)
    ->Name("retained at scale 4, 1x art")
    ->Args({4, 1, 0})
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime();
BENCHMARK(Retained)->Name("retained, 4 renderers")->Args({1, 4, 0})->Iterations(1)->UseManualTime();
BENCHMARK(Retained)->Name("retained, 16 renderers")->Args({1, 16, 0})->Iterations(1)->Repetitions(1)->UseManualTime();
// The pixels that change, counted outside the timing but in the caches.
BENCHMARK(Retained)
    ->Name("retained: pixels that change")
    ->Args({1, 1, 1})
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime();
BENCHMARK(FirstFrame)->Name("first frame, scale 1")->Arg(1)->Iterations(1)->UseManualTime();
BENCHMARK(FirstFrame)->Name("first frame, scale 4")->Arg(4)->Iterations(1)->UseManualTime();
BENCHMARK(FirstFrameOneX)->Name("first frame, scale 4, 1x art")->Arg(4)->Iterations(1)->UseManualTime();
BENCHMARK(Update)->Name("update alone, warm")->Iterations(1)->UseManualTime();
BENCHMARK(UpdateBetweenFrames)->Name("update between frames")->Iterations(1)->UseManualTime();
BENCHMARK(Card)->Name("card: pixman")->Arg(int(cards::Kernel::Pixman));
BENCHMARK(Card)->Name("card: scalar")->Arg(int(cards::Kernel::Scalar));
BENCHMARK(Card)->Name("card: EMU128")->Arg(int(cards::Kernel::Emu128));
BENCHMARK(Card)->Name("card: SSSE3")->Arg(int(cards::Kernel::Ssse3));
BENCHMARK(Card)->Name("card: SSE4")->Arg(int(cards::Kernel::Sse4));
BENCHMARK(Card)->Name("card: AVX2")->Arg(int(cards::Kernel::Avx2));
BENCHMARK(Card)->Name("card: AVX-512")->Arg(int(cards::Kernel::Avx3));
BENCHMARK(Card)->Name("card: NEON")->Arg(int(cards::Kernel::Neon));
BENCHMARK(Video)->Name("video of the flight")->Iterations(1)->UseManualTime();
BENCHMARK(Server)->Name("server, nobody watching")->Arg(0)->Iterations(1)->UseManualTime();
BENCHMARK(Server)->Name("server, WebSocket clients at scale 1")->Arg(4)->Iterations(1)->UseManualTime();
BENCHMARK(Server)->Name("server, WebSocket clients at scale 2")->Arg(8)->Iterations(1)->UseManualTime();
BENCHMARK(Server)->Name("server, WebSocket clients at scale 4")->Arg(16)->Iterations(1)->UseManualTime();

BENCHMARK_MAIN();
