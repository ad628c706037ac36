// The feed's mark on pictures and videos: a red banner in the top right
// corner while a source's feed is not receiving, drawn over the panel by
// the sinks that draw, through the pipeline, and end to end with a real
// (silent) FlightGear port.
#include <gtest/gtest.h>

#include <cairo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "host/pipeline/pipeline.h"
#include "host/render/render_stage.h"
#include "host/sinks/sinks.h"
#include "tests/support.h"

using namespace panelhost;

namespace {

// A source that writes nothing and reports the feed it is given.
struct FeedOnly : Source {
    std::optional<LinkStatus> reported;
    void feed(double, Aircraft&, std::vector<PanelInput>&) override {}
    std::optional<double> duration() const override { return 1.0; }
    std::optional<LinkStatus> status() const override { return reported; }
};

struct Rgb {
    int r, g, b;
};
Rgb at(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const auto* row = cairo_image_surface_get_data(s) + size_t(y) * cairo_image_surface_get_stride(s);
    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
    return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
}
bool red(Rgb c) { return c.r > 150 && c.g < 60 && c.b < 60; }

// The picture of panels/oil.ini at 0.5 s with a source reporting feed.
Surface pictureWith(const std::optional<LinkStatus>& feed, double scale) {
    const std::string out = testing_support::tempPath("feed_mark.png");
    std::filesystem::remove(out);
    Aircraft aircraft;
    FeedOnly source;
    source.reported = feed;
    Panel panel(loadPanel(testing_support::sourcePath("panels/oil.ini")), aircraft, JETPANEL_MODULE_DIR);
    RenderStage stage(panel);
    PngSink png(out, 0.5, scale, stage);
    Pipeline pipeline(source, aircraft, panel);
    pipeline.addSink(png);
    EXPECT_EQ(pipeline.run(), Pipeline::Outcome::Finished);
    Surface s(cairo_image_surface_create_from_png(out.c_str()));
    EXPECT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS);
    return s;
}

// How many pixels of a box are the banner's red.
int redPixels(cairo_surface_t* s, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) n += red(at(s, x, y));
    return n;
}

}  // namespace

TEST(FeedMark, SaysHowLongTheFeedIsSilent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::optional<LinkStatus> feed;
        std::optional<std::string> text;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {LinkStatus{"FlightGear 127.0.0.1:5500", true, true, 10, 0.1}, std::nullopt},
        {LinkStatus{"FlightGear 127.0.0.1:5500", false, true, 0, 12.7}, "FEED LOST 12 s"},
        {LinkStatus{"FlightGear 127.0.0.1:5500", false, false, 0, 3.2}, "NO FEED YET 3 s"},
        {LinkStatus{"x", false, true, 0, nan}, "FEED LOST 0 s"},
        {LinkStatus{"x", false, true, 0, -4}, "FEED LOST 0 s"},
        {LinkStatus{"x", false, true, 0, 1e300}, "FEED LOST 359999 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(feedMarkText(c.feed), c.text);
}

TEST(FeedMark, APictureShowsALostFeedInItsCorner) {
    const LinkStatus lost{"FlightGear 127.0.0.1:5500", false, true, 0, 12.0};
    const LinkStatus fine{"FlightGear 127.0.0.1:5500", true, true, 10, 0.0};
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        Surface marked = pictureWith(lost, scale), clean = pictureWith(fine, scale), none = pictureWith({}, scale);
        const int w = cairo_image_surface_get_width(marked.get());
        // The banner: red in the top right corner, the rest of the panel as
        // without it.
        const int side = int(40 * scale);
        EXPECT_GT(redPixels(marked.get(), w - 4 * side, 0, 4 * side, side), 4 * side * side / 2);
        EXPECT_EQ(redPixels(clean.get(), w - 4 * side, 0, 4 * side, side), 0);
        const int hx = int(200 * scale), hy = int(150 * scale);
        const Rgb a = at(marked.get(), hx, hy), b = at(clean.get(), hx, hy), c = at(none.get(), hx, hy);
        EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && b.r == c.r && b.g == c.g && b.b == c.b);
        // Its text: white on the red.
        int white = 0;
        for (int y = 0; y < side; ++y)
            for (int x = w - 4 * side; x < w; ++x) {
                const Rgb p = at(marked.get(), x, y);
                white += p.r > 220 && p.g > 220 && p.b > 220;
            }
        EXPECT_GT(white, 20 * scale * scale);
    }
}

// A live FlightGear port nobody sends to: the video's frames carry the
// mark from the first second on.
TEST(FeedMark, AVideoOfASilentFeedShowsTheMark) {
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    close(fd);
    const std::string video = testing_support::tempPath("silent.mp4"), last = testing_support::tempPath("silent.png");
    std::filesystem::remove(video);
    std::filesystem::remove(last);
    const auto r = testing_support::panelhost("run " + testing_support::sourcePath("panels/oil.ini") + " --modules " +
                                              JETPANEL_MODULE_DIR + " --flightgear 127.0.0.1:" + std::to_string(port) +
                                              " --video " + video + " --for 2");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(std::system(
                  ("ffmpeg -hide_banner -loglevel error -y -sseof -0.2 -i " + video + " -frames:v 1 " + last).c_str()),
              0);
    Surface s(cairo_image_surface_create_from_png(last.c_str()));
    ASSERT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS);
    const int w = cairo_image_surface_get_width(s.get());
    EXPECT_GT(redPixels(s.get(), w - 160, 0, 160, 40), 160 * 40 / 2) << "no red banner in " << last;
}
