// Lines from many threads onto one stream: each whole, none repeated.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/core/lines.h"

// Thread and line numbers make all 16000 texts distinct, so a count above one is a repeat and a
// missing key a loss.
TEST(Lines, ThreadsWritingOneStreamGiveWholeLinesOnce) {
    std::ostringstream out;
    constexpr int kThreads = 8, kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&out, t] {
            for (int i = 0; i < kLines; ++i)
                panelhost::writeLines(out, "panelhost: thread " + std::to_string(t) + " line " + std::to_string(i) +
                                               " of a log that is long enough to be written in pieces\n");
        });
    // Every writer must finish before out is read, since str() takes no lock.
    for (std::thread& t : threads) t.join();
    std::map<std::string, int> seen;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) {
        EXPECT_EQ(l.rfind("panelhost: thread ", 0), 0u) << l;
        // The search starts at 1 to pass the line's own prefix; a second one means two writes ran
        // together.
        EXPECT_EQ(l.find("panelhost:", 1), std::string::npos) << l;
        ++seen[l];
    }
    EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
    for (const auto& [line, n] : seen) EXPECT_EQ(n, 1) << line;
}
