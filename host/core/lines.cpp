/*
 * Joins a log line into one string, then writes and flushes it under one mutex.
 */
#include "host/core/lines.h"

#include <iostream>
#include <mutex>

namespace panelhost {

namespace {
std::mutex& streamLock() {
    // Built on first use, so static initialisers elsewhere can log.
    static std::mutex lock;
    return lock;
}
}  // namespace

void writeLines(std::ostream& out, std::string_view text) {
    const std::lock_guard<std::mutex> hold(streamLock());
    out.write(text.data(), std::streamsize(text.size()));
    out.flush();
}

void logLine(const std::string& line) { writeLines(std::cerr, "panelhost: " + line + "\n"); }

}  // namespace panelhost
