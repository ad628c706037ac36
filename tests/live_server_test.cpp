// The live server's address argument and the paced source's hold at the end
// of a scenario (the server itself is tested through HTTP and a browser:
// tests/live).
#include <gtest/gtest.h>

#include <sstream>

#include "host/sinks/live_server.h"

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

namespace {

// A bounded source that counts its feeds.
struct Counting : Source {
    int feeds = 0;
    void feed(double, Aircraft&, std::vector<PanelInput>&) override { ++feeds; }
    std::optional<double> duration() const override { return 2.0 / kUpdatesPerSecond; }
};

}  // namespace

TEST(LiveServer, SourceHoldsAfterTheScenario) {
    Counting inner;
    LiveSource live(inner);
    EXPECT_FALSE(live.duration());  // runs until stopped
    Aircraft aircraft;
    std::vector<PanelInput> inputs;
    live.stop();  // no waiting in a test
    for (int n = 0; n < 6; ++n) live.feed(double(n) / kUpdatesPerSecond, aircraft, inputs);
    EXPECT_EQ(inner.feeds, 3);  // updates 0, 1 and 2, then the last state holds
    EXPECT_TRUE(live.ended());
}
