// The live server's address argument, the names it answers to and its PNG
// rectangles (the server itself is tested through HTTP and a browser:
// tests/live; the pacing, pause and hold it asks of the pipeline in
// pipeline_test.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "host/panel/view_layout.h"
#include "host/render/render_stage.h"
#include "host/sinks/live/http_server.h"
#include "host/sinks/live/png.h"
#include "host/sinks/live/streams.h"
#include "host/sinks/live_server.h"
#include "host/sinks/sinks.h"
#include "tests/support.h"

using namespace panelhost;

TEST(LiveServer, ServeAddresses) {
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        int port;
        bool loopback;
    };
    const Case cases[] = {
        {"8080", "127.0.0.1", 8080, true},
        {"0", "127.0.0.1", 0, true},
        {"0.0.0.0:80", "0.0.0.0", 80, false},
        {"192.168.1.5:65535", "192.168.1.5", 65535, false},
        {"localhost:9000", "localhost", 9000, true},
        {"[::1]:8080", "::1", 8080, true},
        {"[::]:8080", "::", 8080, false},
        // Short IPv4 forms are what the resolver makes of them: "0" listens
        // on every address, so it answers to the machine's names.
        {"0:8080", "0.0.0.0", 8080, false},
        {"127.1:8080", "127.0.0.1", 8080, true},
        {"10.1:8080", "10.0.0.1", 8080, false},
        {"127.example:8080", "127.example", 8080, false},
        {"65536", nullptr, 0, false},
        {"-1", nullptr, 0, false},
        {"80a", nullptr, 0, false},
        {"", nullptr, 0, false},
        {":80", nullptr, 0, false},
        {"host:", nullptr, 0, false},
        {"[::1]8080", nullptr, 0, false},
        {"99999999999999999999", nullptr, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.host) {
            EXPECT_THROW(parseServeAddress(c.text), HostError);
            continue;
        }
        const ServeAddress a = parseServeAddress(c.text);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.loopback(), c.loopback);
    }
}

// The Host values the server answers to: a request naming anything else was
// sent to some other name that resolves to this machine (DNS rebinding).
TEST(LiveServer, HostNames) {
    auto has = [](const std::vector<std::string>& names, const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    const auto loop = hostNames(parseServeAddress("127.0.0.1:8080"), 8080);
    for (const char* n : {"127.0.0.1:8080", "localhost:8080", "[::1]:8080"}) EXPECT_TRUE(has(loop, n)) << n;
    for (const char* n : {"127.0.0.1", "127.0.0.1:80", "attacker.example:8080", "localhost.attacker.example:8080"})
        EXPECT_FALSE(has(loop, n)) << n;
    EXPECT_TRUE(has(hostNames(parseServeAddress("localhost:80"), 80), "localhost"));  // port 80 may go unsaid
    const auto lan = hostNames(parseServeAddress("192.168.1.5:8080"), 8080);
    EXPECT_TRUE(has(lan, "192.168.1.5:8080"));
    EXPECT_FALSE(has(lan, "127.0.0.1:8080"));
    EXPECT_FALSE(has(lan, "attacker.example:8080"));
    const auto v6 = hostNames(parseServeAddress("[::1]:9000"), 9000);
    EXPECT_TRUE(has(v6, "[::1]:9000"));
    // Every address: the machine's names and addresses, never a stranger's.
    const auto all = hostNames(parseServeAddress("0.0.0.0:8080"), 8080);
    EXPECT_TRUE(has(all, "localhost:8080"));
    EXPECT_TRUE(has(all, "127.0.0.1:8080"));
    EXPECT_FALSE(has(all, "attacker.example:8080"));
    EXPECT_EQ(hostNames(parseServeAddress("0:8080"), 8080), all);
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0 && name[0]) {
        std::string lower = name;
        for (char& c : lower) c = char(std::tolower((unsigned char)c));
        EXPECT_TRUE(has(all, lower + ":8080")) << lower;
        // Its mDNS name too, on every address and on one of its own.
        const std::string mdns = lower.substr(0, lower.find('.')) + ".local:8080";
        EXPECT_TRUE(has(all, mdns));
        EXPECT_TRUE(has(hostNames(parseServeAddress("192.168.1.5:8080"), 8080), mdns));
        EXPECT_FALSE(has(loop, mdns));
    }
    // The machine's own names: each once, and none a URL cannot carry.
    EXPECT_EQ(namesOfMachine("x.local", "x.local"), std::vector<std::string>{"x.local"});
    EXPECT_EQ(namesOfMachine("cockpit.lan", "cockpit.lan.example"),
              (std::vector<std::string>{"cockpit.lan", "cockpit.local", "cockpit.lan.example"}));
    EXPECT_EQ(namesOfMachine("bad\x1b[2Jname", ""), std::vector<std::string>{});
    EXPECT_EQ(namesOfMachine(std::string(300, 'a'), "a.example"), std::vector<std::string>{"a.example"});
    // --allow-host adds names, with the server's port or their own; the
    // rebinding defence stays for every other name.
    ServeAddress lanAllowed = parseServeAddress("0.0.0.0:8080");
    for (const char* n : {"Tablet.LAN", "cockpit.example:9000", "[fd00::5]"})
        lanAllowed.allowed.push_back(checkAllowedHost(n));
    const auto allowed = hostNames(lanAllowed, 8080);
    for (const char* n : {"tablet.lan:8080", "cockpit.example:9000", "[fd00::5]:8080"})
        EXPECT_TRUE(has(allowed, n)) << n;
    for (const char* n : {"attacker.example:8080", "cockpit.example:8080", "tablet.lan:9000", "0:8080"})
        EXPECT_FALSE(has(allowed, n)) << n;
    for (const char* bad : {"", "http://tablet/", "tab let", "*.lan", "tablet.lan:", "tablet.lan:70000", "-x.lan",
                            "[fd00::5", "[nonsense]:80", "a..b", "tablet/x"})
        EXPECT_THROW(checkAllowedHost(bad), HostError) << bad;
}

// Connections are capped per client: an IPv6 host, which holds a whole
// /64, counts as one however many of its addresses it uses.
TEST(LiveServer, ConnectionsCountPerClient) {
    const struct {
        const char *address, *key;
    } cases[] = {
        {"127.0.0.5", "127.0.0.5"},
        {"::ffff:10.0.0.1", "10.0.0.1"},
        {"2001:db8::1", "2001:db8::/64"},
        {"2001:db8::ffff:1:2", "2001:db8::/64"},
        {"2001:db8:0:1::1", "2001:db8:0:1::/64"},
        {"::1", "::/64"},
        {"?", "?"},
    };
    for (const auto& c : cases) EXPECT_EQ(web::clientKey(c.address), c.key) << c.address;
}

// The streams' PNGs, read back by cairo (libpng, which checks every CRC):
// the same pixels, in the right channel order, for rectangles inside a
// larger image: one pixel, a small one, and a whole picture of noise and
// flat runs larger than one deflate block.
TEST(LiveServer, PngRectanglesReadBack) {
    Pixels p;
    p.width = 731, p.height = 409;
    std::uint32_t noise = 12345;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            noise = noise * 1103515245u + 12345u;
            p.data.push_back(y > 200 ? 0xFF000000u | (noise >> 8)
                                     : 0xFF000000u | std::uint32_t(x * 7) << 16 | std::uint32_t(y * 11) << 8 |
                                           std::uint32_t(x ^ y));
        }
    for (const PixelBox& r : {PixelBox{5, 3, 25, 20}, PixelBox{30, 9, 31, 10}, PixelBox{0, 0, p.width, p.height}}) {
        SCOPED_TRACE(std::to_string(r.width()) + " x " + std::to_string(r.height()));
        const std::string png = encodePng(p.view(), r);
        struct Reader {
            const std::string& bytes;
            size_t at = 0;
        } reader{png};
        cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
            [](void* closure, unsigned char* data, unsigned int length) {
                auto* rd = static_cast<Reader*>(closure);
                if (rd->at + length > rd->bytes.size()) return CAIRO_STATUS_READ_ERROR;
                std::memcpy(data, rd->bytes.data() + rd->at, length);
                rd->at += length;
                return CAIRO_STATUS_SUCCESS;
            },
            &reader);
        ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(reader.at, png.size());  // nothing after the end
        const PixelView v = viewOf(s);
        ASSERT_EQ(v.width, r.width());
        ASSERT_EQ(v.height, r.height());
        int differ = 0;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                differ += (v.row(y)[x] & 0xFFFFFF) != (p.data[size_t(r.y0 + y) * p.width + r.x0 + x] & 0xFFFFFF);
        EXPECT_EQ(differ, 0);
        cairo_surface_destroy(s);
    }
    EXPECT_THROW(encodePng(p.view(), {3, 3, 3, 9}), HostError);
    // And the smallest rectangle around what changed.
    Pixels q = p;
    q.data[size_t(9) * q.width + 30] ^= 1;
    q.data[size_t(4) * q.width + 12] ^= 1;
    const auto d = changedWithin(p.view(), q.view(), {0, 0, p.width, p.height});
    ASSERT_TRUE(d);
    EXPECT_EQ((std::vector<int>{d->x0, d->y0, d->x1, d->y1}), (std::vector<int>{12, 4, 31, 10}));
    EXPECT_FALSE(changedWithin(p.view(), q.view(), {0, 0, 12, 23}));
}

// A scale's renderer, with its frame, layers and art, lives while something
// watches that scale: twenty streams (scales 1 to 4 of the panel and of each
// of its four views) share four; once every one has closed none stays
// (scale 1's, which /frame.png draws, nobody asked for lately); a picture
// at scale 4 leaves none behind.
TEST(LiveServer, ARendererLivesWhileSomethingWatchesItsScale) {
    Aircraft aircraft;
    Panel panel(loadPanel(testing_support::sourcePath("panels/jetpanel.ini")), aircraft, JETPANEL_MODULE_DIR);
    {
        RenderStage stage(panel);
        live::FrameStreams streams(stage, [] {});
        streams.start(Json::object());
        std::vector<std::pair<std::string, ViewLayout>> views;
        for (const PanelView& v : panel.layout().views) views.emplace_back(v.name, *layoutView(panel, v));
        ASSERT_EQ(views.size(), 4u);
        std::vector<std::shared_ptr<web::ClientStream>> watching;
        std::string refusal;
        for (double scale : {1, 2, 3, 4}) {
            watching.push_back(streams.subscribe(scale, true, refusal));
            for (const auto& [name, layout] : views)
                watching.push_back(streams.subscribe(scale, true, refusal, name, &layout));
        }
        ASSERT_EQ(std::count(watching.begin(), watching.end(), nullptr), 0) << refusal;
        streams.update(0, Json::object());
        EXPECT_EQ(stage.renderers(), 4u);
        watching.clear();
        // A channel the encoder still reads goes at a later update.
        for (std::int64_t u = 1; stage.renderers() > 0 && u < 3000; ++u) {
            streams.update(u, Json::object());
            usleep(10000);
        }
        EXPECT_EQ(stage.renderers(), 0u);
    }
    RenderStage stage(panel);
    PngSink picture(testing_support::tempPath("scale4.png"), 0, 4, stage);
    picture.frame(Frame{0, 0, panel, aircraft});
    EXPECT_EQ(stage.renderers(), 0u);
}
