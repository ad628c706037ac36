// The live server's address argument (the server itself is tested through
// HTTP and a browser: tests/live; the pacing, pause and hold it asks of the
// pipeline in pipeline_test.cpp).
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
