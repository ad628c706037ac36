// The sinks that draw: the picture at a moment and the video (ffmpeg).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "base/files.h"
#include "host/core/lines.h"
#include "host/core/text.h"
#include "host/render/render.h"
#include "host/render/render_stage.h"
#include "host/sinks/sinks.h"

// POSIX leaves the declaration of environ to the program. begin() hands it on, so ffmpeg runs with
// this process's environment.
extern char** environ;

namespace panelhost {

// ---- the feed's mark ----

std::optional<std::string> feedMarkText(const std::optional<LinkStatus>& feed) {
    if (!feed || feed->receiving) return std::nullopt;
    const long seconds =
        std::isfinite(feed->silentFor) && feed->silentFor > 0 ? long(std::min(feed->silentFor, 359999.0)) : 0;
    return std::string(feed->everReceived ? "FEED LOST " : "NO FEED YET ") + std::to_string(seconds) + " s";
}

// The room the mark takes at scale 1, in its corner (wider and taller than
// its longest text, "NO FEED YET 359999 s", with its margin).
constexpr int kFeedMarkWidth = 320, kFeedMarkHeight = 44;

void drawFeedMark(cairo_surface_t* image, double scale, const std::optional<LinkStatus>& feed) {
    const std::optional<std::string> text = feedMarkText(feed);
    if (!text) return;
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> owner(cairo_create(image), cairo_destroy);
    cairo_t* cr = owner.get();
    const double width = cairo_image_surface_get_width(image);
    // A red banner in the top right corner, white capitals on it, its size
    // following the picture's scale; it covers what is under it.
    const double size = 18 * scale, pad = 6 * scale, margin = 4 * scale;
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text->c_str(), &ext);
    const double w = ext.x_advance + 2 * pad, h = size * 1.2 + 2 * pad;
    const double x = std::max(0.0, width - margin - w), y = margin;
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source_rgb(cr, 0.78, 0.06, 0.06);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, std::max(1.0, scale));
    cairo_stroke(cr);
    cairo_move_to(cr, x + pad, y + pad + size);
    cairo_show_text(cr, text->c_str());
    cairo_surface_flush(image);
}

// Wraps the Surface so that the class can hold the picture by pointer; the type is complete in
// this source file.
struct PngSink::Image {
    Surface surface;
};

PngSink::PngSink(std::string path, double at, double scale, RenderStage& stage)
    : path_(std::move(path)), update_(updateAt(at)), scale_(scale), stage_(stage) {
    checkScale(scale);
    outputTarget(path_);
}

// Defined here because deleting image_ needs the complete Image.
PngSink::~PngSink() = default;

void PngSink::frame(const Frame& frame) {
    // Its renderer is needed for this one picture only.
    stage_.use(scale_);
    try {
        image_ = std::make_unique<Image>(Image{stage_.picture(scale_)});
    } catch (...) {
        stage_.release(scale_);
        throw;
    }
    stage_.release(scale_);
    drawFeedMark(image_->surface.get(), scale_, frame.feed);
}

// The file is written at the end of the run. If frame() was never called, for instance because the
// run ended before the moment asked for, there is no picture and this throws.
void PngSink::finish() {
    if (!image_) throw HostError("no frame at the time asked for, so " + path_ + " was not written");
    writePng(image_->surface.get(), path_);
}

// ---- video ----

// The frame as ffmpeg takes it: yuv420p (BT.601, limited range, as ffmpeg
// itself converts BGRA), the Y plane then U then V, kept between frames:
// only the rectangles the render stage says changed are converted again.
struct VideoSink::Image {
    int width = 0, height = 0;  // even
    std::vector<unsigned char> planes;
    Surface marked;          // the frame with the feed's mark, while the feed is lost
    bool markShown = false;  // in the previous frame
    unsigned char* y() { return planes.data(); }
    unsigned char* u() { return planes.data() + size_t(width) * height; }
    unsigned char* v() { return u() + size_t(width / 2) * (height / 2); }
};

namespace {

std::string extensionOf(const std::string& path) { return lower(std::filesystem::path(path).extension().string()); }

// BGRA rows (opaque, so premultiplying changed nothing) into the planes,
// for the 2 x 2 blocks of [x0, x1) x [y0, y1) (even bounds); pixels beyond
// the frame's width x height (the padding to even sides) are black.
void convertToYuv(const unsigned char* bgra, int stride, int width, int height, int x0, int y0, int x1, int y1,
                  unsigned char* yPlane, unsigned char* uPlane, unsigned char* vPlane, int planeWidth) {
    const auto pixel = [&](int x, int y) -> std::uint32_t {
        if (x >= width || y >= height) return 0;
        std::uint32_t p;
        std::memcpy(&p, bgra + size_t(y) * stride + size_t(x) * 4, 4);
        return p;
    };
    for (int y = y0; y < y1; y += 2)
        for (int x = x0; x < x1; x += 2) {
            int r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                const int px = x + (k & 1), py = y + (k >> 1);
                const std::uint32_t p = pixel(px, py);
                const int pr = int((p >> 16) & 0xFF), pg = int((p >> 8) & 0xFF), pb = int(p & 0xFF);
                yPlane[size_t(py) * planeWidth + px] =
                    static_cast<unsigned char>(((66 * pr + 129 * pg + 25 * pb + 128) >> 8) + 16);
                r += pr;
                g += pg;
                b += pb;
            }
            // The block's mean colour, rounded (sums of four, so /4 with +2).
            r = (r + 2) >> 2;
            g = (g + 2) >> 2;
            b = (b + 2) >> 2;
            const size_t c = size_t(y / 2) * (planeWidth / 2) + size_t(x / 2);
            uPlane[c] = static_cast<unsigned char>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            vPlane[c] = static_cast<unsigned char>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
}

// Rounds to whole seconds before splitting, so that 59.6 becomes 60 and then "1:00", not "0:60".
std::string minutes(double seconds) {
    char buf[32];
    const int s = static_cast<int>(std::lround(seconds));
    std::snprintf(buf, sizeof buf, "%d:%02d", s / 60, s % 60);
    return buf;
}

}  // namespace

std::vector<std::string> VideoSink::encoderArguments(const std::string& path) {
    const std::string e = extensionOf(path);
    // x264's fastest preset: over the demo flight its encoding costs about
    // half of veryfast's CPU time (35 against 62 CPU-s on one core), and on
    // a panel that changes a little at a time it keeps the quality: at CRF
    // 30 the PSNR against the frames it is given is 43.4 dB, as veryfast
    // at CRF 20 gave (43.3 dB), in a 26 MB file for the six minutes (CRF 20
    // would make 45 MB at this preset; CRF 34 still gives 42.5 dB).
    if (e == ".mp4")
        return {"-c:v",     "libx264", "-preset",   "ultrafast",  "-crf", "30",
                "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f",   "mp4"};
    if (e == ".webm")
        return {"-c:v",      "libvpx-vp9", "-b:v",    "0", "-crf",     "32",      "-deadline", "realtime",
                "-cpu-used", "8",          "-row-mt", "1", "-pix_fmt", "yuv420p", "-f",        "webm"};
    return {};
}

VideoSink::VideoSink(std::string path, double scale, std::ostream* progress, RenderStage& stage)
    : path_(std::move(path)), scale_(scale), progress_(progress), stage_(stage) {
    checkScale(scale);
    if (encoderArguments(path_).empty())
        throw HostError(path_ + ": a video is written as .mp4 or .webm, not '" + extensionOf(path_) + "'");
    outputTarget(path_);
    terminal_ = progress_ && isatty(STDERR_FILENO);
}

VideoSink::~VideoSink() {
    // Neither finished nor abandoned (the run failed before it began).
    if (encoder_ > 0) stopEncoder(true);
    if (errors_ >= 0) close(errors_);
    // part_, unless committed, removes its file.
}

void VideoSink::begin(const Panel& panel, std::optional<double> end) {
    end_ = end;
    // H.264 and VP9 with 4:2:0 colour want even sides.
    width_ = (scaledSide(panel.layout().width, scale_) + 1) & ~1;
    height_ = (scaledSide(panel.layout().height, scale_) + 1) & ~1;
    // The largest frame of the codecs' highest levels (H.264 and VP9 level
    // 6.2: 139,264 blocks of 16 x 16); the encoder drops larger frames, or
    // players cannot show them.
    constexpr std::int64_t kMaxVideoPixels = 139264ll * 256;
    if (std::int64_t(width_) * height_ > kMaxVideoPixels)
        throw HostError(path_ + ": a video frame of " + std::to_string(width_) + " x " + std::to_string(height_) +
                        " pixels is larger than the encoders take (" + std::to_string(kMaxVideoPixels) +
                        " pixels, as 8192 x 4352); a smaller --scale makes it fit");
    image_ = std::make_unique<Image>();
    image_->width = width_;
    image_->height = height_;
    // Black (Y 16, U and V 128) shows where a side is padded to even.
    image_->planes.assign(size_t(width_) * height_ * 3 / 2, 128);
    std::fill(image_->planes.begin(), image_->planes.begin() + size_t(width_) * height_, 16);

    part_ = std::make_unique<ReplacingFile>(path_);
    int fds[2];
    if (pipe(fds) != 0) throw HostError(std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno));
    const std::string size = std::to_string(width_) + "x" + std::to_string(height_);
    std::vector<std::string> args = {"ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "yuv420p",
                                     "-video_size",
                                     size,
                                     "-framerate",
                                     std::to_string(kUpdatesPerSecond),
                                     "-i",
                                     "pipe:0",
                                     "-an"};
    for (std::string& a : encoderArguments(path_)) args.push_back(std::move(a));
    // ffmpeg replaces the (empty) temporary; "file:" keeps a name with a
    // colon from being taken as a protocol.
    args.push_back("file:" + part_->temporary());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    // Its errors are kept: any one fails the video (ffmpeg goes on past a
    // frame it could not take, and ends with success).
    errors_ = memfd_create("ffmpeg-errors", MFD_CLOEXEC);
    if (errors_ >= 0) posix_spawn_file_actions_adddup2(&actions, errors_, STDERR_FILENO);
    // Its own process group: Ctrl-C on the terminal reaches panelhost only,
    // which then stops the encoder and removes the part file itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, "ffmpeg", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (err != 0) {
        close(fds[1]);
        throw HostError(std::string("cannot start ffmpeg (scripts/setup.sh installs it): ") + std::strerror(err));
    }
    encoder_ = pid;
    pipe_ = fds[1];
    fcntl(pipe_, F_SETFD, FD_CLOEXEC);
    fcntl(pipe_, F_SETFL, fcntl(pipe_, F_GETFL) | O_NONBLOCK);
    // A larger pipe: fewer, larger writes and wake-ups per frame (the
    // system's limit applies; the default size works too).
    fcntl(pipe_, F_SETPIPE_SZ, 1 << 20);
    // A dead encoder shows as a failed write, not as a signal.
    savedPipeHandler_ = signal(SIGPIPE, SIG_IGN);
    pipeSignalIgnored_ = true;
}

void VideoSink::frame(const Frame& frame) {
    const StageFrame& f = stage_.frame(frame.update, scale_);
    cairo_surface_flush(f.image);
    const unsigned char* data = cairo_image_surface_get_data(f.image);
    const int stride = cairo_image_surface_get_stride(f.image);
    Image& im = *image_;
    const auto convert = [&](const unsigned char* from, const PixelBox& r) {
        // Out to whole 2 x 2 blocks (within the even sides).
        const int x0 = std::clamp(r.x0, 0, width_) & ~1, y0 = std::clamp(r.y0, 0, height_) & ~1;
        const int x1 = std::min(width_, (std::clamp(r.x1, 0, width_) + 1) & ~1);
        const int y1 = std::min(height_, (std::clamp(r.y1, 0, height_) + 1) & ~1);
        if (x1 > x0 && y1 > y0)
            convertToYuv(from, stride, f.width, f.height, x0, y0, x1, y1, im.y(), im.u(), im.v(), width_);
    };
    for (const PixelBox& r : f.changed) convert(data, r);
    // A lost feed's mark goes over the frame: drawn on a copy of the stage's
    // frame (which other sinks share), and only its banner converted. Where
    // it stood in the previous frame is converted again from the frame.
    const PixelBox corner{std::max(0, f.width - kFeedMarkWidth * int(std::ceil(scale_))), 0, f.width,
                          kFeedMarkHeight * int(std::ceil(scale_))};
    if (feedMarkText(frame.feed)) {
        if (!im.marked) im.marked = Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, f.width, f.height));
        cairo_surface_t* copy = im.marked.get();
        cairo_surface_flush(copy);
        std::memcpy(cairo_image_surface_get_data(copy), data, size_t(stride) * f.height);
        cairo_surface_mark_dirty(copy);
        drawFeedMark(copy, scale_, frame.feed);
        convert(cairo_image_surface_get_data(copy), corner);
        im.markShown = true;
    } else if (im.markShown) {
        convert(data, corner);
        im.markShown = false;
    }
    // The whole frame in one write (the pipe takes it in as few pieces as
    // it can hold).
    // The pipe does not block: a write the encoder does not take is
    // waited for in short slices, so that a stop is heard even when the
    // encoder hangs (or was stopped); the frame is then dropped.
    const unsigned char* p = im.planes.data();
    size_t left = im.planes.size();
    while (left > 0) {
        if (interrupted_.load()) return;
        const ssize_t n = write(pipe_, p, left);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd ready{pipe_, POLLOUT, 0};
            poll(&ready, 1, 100);
            continue;
        }
        if (n <= 0) throw HostError("ffmpeg stopped taking frames while writing " + path_);
        p += n;
        left -= size_t(n);
    }
    ++frames_;
    showProgress(frame.time, false);
}

void VideoSink::showProgress(double time, bool last) {
    if (!progress_) return;
    // Written whole, as every line beside the run's other threads.
    std::ostringstream out;
    struct Say {
        std::ostream& to;
        std::ostringstream& text;
        ~Say() {
            if (!text.str().empty()) writeLines(to, text.str());
        }
    } say{*progress_, out};
    if (!end_ || *end_ <= 0) {
        if (last) out << "video: " << frames_ << " frames\n";
        return;
    }
    const double share = std::min(1.0, time / *end_);
    const int tenth = static_cast<int>(share * 10);
    if (terminal_) {
        // One line, rewritten each simulated second.
        if (last || frames_ % kUpdatesPerSecond == 1) {
            out << "\rvideo: " << minutes(time) << " of " << minutes(*end_) << " (" << static_cast<int>(share * 100)
                << " %)" << (last ? "\n" : "");
        }
    } else if (tenth != shownTenth_) {
        shownTenth_ = tenth;
        out << "video: " << minutes(time) << " of " << minutes(*end_) << " (" << static_cast<int>(share * 100)
            << " %)\n";
    }
}

void VideoSink::stopEncoder(bool kill) {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    if (encoder_ > 0) {
        int status = 0;
        if (kill) {
            // Asked to end, and woken if it was stopped (a stopped process
            // holds a TERM until it runs); one that does not end in two
            // seconds is killed.
            ::kill(encoder_, SIGTERM);
            ::kill(encoder_, SIGCONT);
            pid_t done = 0;
            for (int i = 0; i < 200 && (done = waitpid(encoder_, &status, WNOHANG)) == 0; ++i) usleep(10000);
            if (done == 0) ::kill(encoder_, SIGKILL);
            if (done <= 0)
                while (waitpid(encoder_, &status, 0) < 0 && errno == EINTR) {
                }
        } else {
            while (waitpid(encoder_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        encoder_ = -1;
        std::string said;
        if (errors_ >= 0) {
            char text[512];
            const ssize_t n = pread(errors_, text, sizeof text, 0);
            if (n > 0) said.assign(text, size_t(n));
            said = std::string(trim(said.substr(0, said.find('\n'))));
        }
        if (!kill && (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) || !said.empty())) {
            if (part_) part_->discard();
            throw HostError("ffmpeg failed while writing " + path_ +
                            (said.empty() ? "" : " (it says " + quote(said, 120) + ")") + "; nothing was written");
        }
    }
    if (pipeSignalIgnored_) {
        signal(SIGPIPE, savedPipeHandler_);
        pipeSignalIgnored_ = false;
    }
}

void VideoSink::finish() {
    stopEncoder(false);
    part_->commit();
    if (progress_) showProgress(end_ ? *end_ : 0, true);
}

void VideoSink::abandon() {
    if (terminal_ && progress_) *progress_ << "\n";
    stopEncoder(true);
    if (part_) part_->discard();
}

}  // namespace panelhost
