// The sinks that draw: the picture at a moment and the video (ffmpeg).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/render/render.h"
#include "host/render/render_stage.h"
#include "host/sinks/sinks.h"

// POSIX leaves the declaration of environ to the program. begin() hands it on, so ffmpeg runs with
// this process's environment.
extern char** environ;

namespace panelhost {

// Wraps the Surface so that the class can hold the picture by pointer; the type is complete in
// this source file.
struct PngSink::Image {
    Surface surface;
};

// The moment asked for is turned into an update number once, here. A bad scale is refused now,
// before the run, and not when the picture is due.
PngSink::PngSink(std::string path, double at, double scale, RenderStage& stage)
    : path_(std::move(path)), update_(updateAt(at)), scale_(scale), stage_(stage) {
    checkScale(scale);
}

// Defined here because deleting image_ needs the complete Image.
PngSink::~PngSink() = default;

// The picture comes from the stage, not from the frame passed in. A later call replaces the
// earlier picture, so finish() writes the last one taken.
void PngSink::frame(const Frame&) { image_ = std::make_unique<Image>(Image{stage_.picture(scale_)}); }

// The file is written at the end of the run. If frame() was never called, for instance because the
// run ended before the moment asked for, there is no picture and this throws.
void PngSink::finish() {
    if (!image_) throw HostError("no frame at the time asked for, so " + path_ + " was not written");
    writePng(image_->surface.get(), path_);
}

// ---- video ----

struct VideoSink::Image {
    Surface surface;
};

namespace {

// The extension with its dot, in lower case: "Flight.MP4" gives ".mp4", a name without one gives
// "".
std::string extensionOf(const std::string& path) {
    std::string e = std::filesystem::path(path).extension().string();
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// Rounds to whole seconds before splitting, so that 59.6 becomes 60 and then "1:00", not "0:60".
std::string minutes(double seconds) {
    char buf[32];
    const int s = static_cast<int>(std::lround(seconds));
    std::snprintf(buf, sizeof buf, "%d:%02d", s / 60, s % 60);
    return buf;
}

}  // namespace

// The extension picks the codec. The container is named with -f because ffmpeg writes to a name
// ending in ".part", from which it could not tell the format. An empty list means an unsupported
// extension, which the constructor relies on.
std::vector<std::string> VideoSink::encoderArguments(const std::string& path) {
    const std::string e = extensionOf(path);
    if (e == ".mp4")
        return {"-c:v",     "libx264", "-preset",   "veryfast",   "-crf", "20",
                "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f",   "mp4"};
    if (e == ".webm")
        return {"-c:v",      "libvpx-vp9", "-b:v",    "0", "-crf",     "32",      "-deadline", "realtime",
                "-cpu-used", "8",          "-row-mt", "1", "-pix_fmt", "yuv420p", "-f",        "webm"};
    return {};
}

VideoSink::VideoSink(std::string path, double scale, std::ostream* progress, RenderStage& stage)
    : path_(std::move(path)), part_(path_ + ".part"), scale_(scale), progress_(progress), stage_(stage) {
    checkScale(scale);
    // Refused before a process or a part file exists.
    if (encoderArguments(path_).empty())
        throw HostError(path_ + ": a video is written as .mp4 or .webm, not '" + extensionOf(path_) + "'");
    terminal_ = progress_ && isatty(STDERR_FILENO);
}

// Passing true matters here: stopEncoder() then ignores ffmpeg's exit status and does not throw,
// which a destructor must not do.
VideoSink::~VideoSink() {
    // Neither finished nor abandoned (the run failed before it began).
    if (encoder_ > 0) {
        stopEncoder(true);
        std::remove(part_.c_str());
    }
}

// Starts ffmpeg with its standard input on a pipe and leaves the write end in pipe_ for frame().
// Each failure throws before encoder_ is set, so the destructor then has no process to stop.
void VideoSink::begin(const Panel& panel, std::optional<double> end) {
    // Without an end time the share done is unknown, and showProgress() reports just a frame count
    // at the end.
    end_ = end;
    // H.264 and VP9 with 4:2:0 colour want even sides.
    width_ = (scaledSide(panel.layout().width, scale_) + 1) & ~1;
    // Adding 1 and clearing the lowest bit rounds up to even: 601 becomes 602, 600 stays 600.
    height_ = (scaledSide(panel.layout().height, scale_) + 1) & ~1;
    image_ = std::make_unique<Image>(Image{newImage(width_, height_)});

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
                                     "bgra",
                                     "-video_size",
                                     size,
                                     "-framerate",
                                     std::to_string(kUpdatesPerSecond),
                                     "-i",
                                     "pipe:0",
                                     "-an"};
    for (std::string& a : encoderArguments(path_)) args.push_back(std::move(a));
    args.push_back(part_);
    // argv points into the strings of args, so args must stay unchanged and alive until
    // posix_spawnp() returns.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The child must not keep the write end: ffmpeg would then hold its own input open and never
    // see it end.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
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
    // With the read end held by ffmpeg alone, a write fails once ffmpeg is gone; a copy kept here
    // would let it block on a full pipe.
    close(fds[0]);
    if (err != 0) {
        close(fds[1]);
        throw HostError(std::string("cannot start ffmpeg (scripts/setup.sh installs it): ") + std::strerror(err));
    }
    encoder_ = pid;
    pipe_ = fds[1];
    // A program started later must not inherit the write end, or closing pipe_ would no longer end
    // ffmpeg's input.
    fcntl(pipe_, F_SETFD, FD_CLOEXEC);
    // A dead encoder shows as a failed write, not as a signal.
    savedPipeHandler_ = signal(SIGPIPE, SIG_IGN);
    pipeSignalIgnored_ = true;
}

// Composes one picture and sends its raw pixels, blocking while the pipe is full, so the run goes
// no faster than ffmpeg takes frames.
void VideoSink::frame(const Frame& frame) {
    cairo_surface_t* s = image_->surface.get();
    {
        std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(s), cairo_destroy);
        // The stage's kept frame (only what changed is drawn again) over
        // black, which shows where a side is padded to even.
        cairo_set_source_rgb(cr.get(), 0, 0, 0);
        cairo_paint(cr.get());
        cairo_set_source_surface(cr.get(), stage_.frame(frame.update, scale_).image, 0, 0);
        cairo_paint(cr.get());
    }
    // Cairo may hold back drawing; the flush makes the pixels current before they are read
    // directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // Row by row, because the stride may exceed the width times 4 bytes, and ffmpeg expects rows
    // without padding. A row 802 pixels wide is 3208 bytes.
    for (int row = 0; row < height_; ++row) {
        const unsigned char* p = data + size_t(row) * stride;
        size_t left = size_t(width_) * 4;
        while (left > 0) {
            // A pipe may take just part of a row, so the loop goes on from where it stopped; an
            // interrupted write is tried again.
            const ssize_t n = write(pipe_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw HostError("ffmpeg stopped taking frames while writing " + path_);
            p += n;
            left -= size_t(n);
        }
    }
    ++frames_;
    showProgress(frame.time, false);
}

void VideoSink::showProgress(double time, bool last) {
    if (!progress_) return;
    std::ostream& out = *progress_;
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
                << " %)" << (last ? "\n" : "") << std::flush;
        }
    } else if (tenth != shownTenth_) {
        shownTenth_ = tenth;
        out << "video: " << minutes(time) << " of " << minutes(*end_) << " (" << static_cast<int>(share * 100)
            << " %)\n";
    }
}

// Ends ffmpeg and waits for it. The pipe is closed first: ffmpeg finishes the file when its input
// ends, and waiting with the pipe open would hang. With kill its exit status does not count.
void VideoSink::stopEncoder(bool kill) {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    if (encoder_ > 0) {
        if (kill) ::kill(encoder_, SIGTERM);
        int status = 0;
        while (waitpid(encoder_, &status, 0) < 0 && errno == EINTR) {
        }
        // Marks the process as collected, so a later call neither signals nor waits for that
        // number again.
        encoder_ = -1;
        if (!kill && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            std::remove(part_.c_str());
            throw HostError("ffmpeg failed while writing " + path_ + "; nothing was written");
        }
    }
    if (pipeSignalIgnored_) {
        signal(SIGPIPE, savedPipeHandler_);
        pipeSignalIgnored_ = false;
    }
}

void VideoSink::finish() {
    stopEncoder(false);
    std::error_code ec;
    // Renamed after ffmpeg has exited with success, so path_ does not show a half-written video,
    // and an earlier file there stays until this moment.
    std::filesystem::rename(part_, path_, ec);
    if (ec) {
        std::remove(part_.c_str());
        throw HostError("cannot write " + path_ + ": " + ec.message());
    }
    if (progress_) showProgress(end_ ? *end_ : 0, true);
}

// The line break ends the progress line that is being rewritten. The part file is removed after
// ffmpeg has stopped, so that it is no longer being written.
void VideoSink::abandon() {
    if (terminal_ && progress_) *progress_ << "\n";
    stopEncoder(true);
    std::remove(part_.c_str());
}

}  // namespace panelhost
