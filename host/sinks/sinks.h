// Sinks of the pipeline (host/pipeline/pipeline.h): the panel's state as JSON at a
// moment, its picture at a moment (PNG), the whole run as a video.
#pragma once

#include <sys/types.h>
#include <atomic>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "host/pipeline/pipeline.h"

typedef struct _cairo_surface cairo_surface_t;

namespace panelhost {

// The panel's state (panelState) at the update of one moment, one JSON
// line on out.
class JsonSink : public Sink {
public:
    JsonSink(std::ostream& out, double at) : out_(out), update_(updateAt(at)) {}
    bool wants(std::int64_t update) const override { return update == update_; }
    void frame(const Frame& frame) override;
    bool written() const { return written_; }

private:
    std::ostream& out_;
    std::int64_t update_;
    bool written_ = false;
};

class RenderStage;
class ReplacingFile;

// What pictures and videos mark on the panel while a source's feed is not
// receiving: "FEED LOST 12 s", or "NO FEED YET 3 s" before its first
// packet; nothing for a feed that receives, or a source without one.
std::optional<std::string> feedMarkText(const std::optional<LinkStatus>& feed);
// Draws that mark, a red banner in the picture's top right corner, at scale.
void drawFeedMark(cairo_surface_t* image, double scale, const std::optional<LinkStatus>& feed);

// The panel's picture at the update of one moment, written as PNG when the
// run finishes (through a temporary file and a rename). Drawn by the
// stage's renderer of its scale, every element afresh.
class PngSink : public Sink {
public:
    // Throws HostError for a target that is not a regular file (checked
    // again when it is written).
    PngSink(std::string path, double at, double scale, RenderStage& stage);
    ~PngSink() override;
    bool wants(std::int64_t update) const override { return update == update_; }
    bool wantsCalls() const override { return false; }
    void frame(const Frame& frame) override;
    void finish() override;
    void abandon() override {}

private:
    std::string path_;
    std::int64_t update_;
    double scale_;
    RenderStage& stage_;
    struct Image;
    std::unique_ptr<Image> image_;
};

// Every frame of the run, 18 per second (the stage's frames at its scale),
// encoded by ffmpeg into a video a browser plays; the container follows the
// extension (.mp4: H.264, .webm: VP9). Written to a temporary file beside
// FILE (beside its final target when FILE is a symbolic link) and renamed
// over it when the run finishes; a stopped or failed run removes the
// temporary and leaves FILE as it was. An existing FILE that is not a
// regular file is refused. Progress goes to progress (a terminal gets one
// line that updates).
class VideoSink : public Sink {
public:
    // Throws HostError for an extension it cannot write or a target that is
    // not a regular file.
    VideoSink(std::string path, double scale, std::ostream* progress, RenderStage& stage);
    ~VideoSink() override;
    void begin(const Panel& panel, std::optional<double> end) override;
    bool wantsCalls() const override { return false; }
    void frame(const Frame& frame) override;
    void finish() override;
    void abandon() override;
    // A write that the encoder does not take (stopped, stalled) gives up.
    void interrupt() override { interrupted_.store(true); }

    // The encoder's arguments after the input, for the file's extension;
    // empty for an extension it does not know.
    static std::vector<std::string> encoderArguments(const std::string& path);

private:
    void stopEncoder(bool kill);
    void showProgress(double time, bool last);

    std::string path_;
    std::unique_ptr<ReplacingFile> part_;
    double scale_;
    std::ostream* progress_;
    bool terminal_ = false;
    std::optional<double> end_;
    RenderStage& stage_;
    int width_ = 0, height_ = 0;
    pid_t encoder_ = -1;
    int pipe_ = -1;
    int errors_ = -1;  // what the encoder says on its standard error
    int shownTenth_ = -1;
    std::int64_t frames_ = 0;
    struct Image;
    std::unique_ptr<Image> image_;
    bool pipeSignalIgnored_ = false;
    void (*savedPipeHandler_)(int) = nullptr;
    std::atomic<bool> interrupted_{false};
};

}  // namespace panelhost
