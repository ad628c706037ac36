/*
 * Turns FlightGear's text lines, from a recorded file or from UDP datagrams, into token values for
 * the panel, and sends lines back over UDP. Both inputs follow one path: split the text by the
 * protocol, parse a line, count the result, apply an accepted packet to feed_ and merge the values
 * of one update into one list. Replay takes its clock from the time column and holds the next line
 * back until its moment comes. LiveFeed works with the caller's time, and poll judges silence only
 * after draining the socket. A faulty line is counted and skipped, so it changes no value and does
 * not count as a sign of life.
 */
#include "host/flightgear/feed.h"

#include "host/core/net_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "host/core/files.h"
#include "host/core/net_address.h"
#include "host/core/text.h"

namespace panelhost::flightgear {

const char* const kDefaultProtocolText =
#include "flightgear/jetpanel.xml.inc"
    ;

// An empty name selects the built-in text. parseProtocol accepts a protocol that has only an
// <input>, so the demand for an <output> is made here.
Protocol protocolFor(const std::string& file) {
    Protocol p = file.empty() ? parseProtocol(kDefaultProtocolText, kDefaultProtocolName) : loadProtocol(file);
    if (!p.output.present) throw HostError(p.file + ": no <output>: FlightGear writes nothing the panel could read");
    return p;
}

std::string startReport(const Feed& feed, const std::string& what) {
    std::vector<std::string> missing = feed.missingProperties();
    // With no property missing the report is empty, so undriven tokens are named only next to a
    // missing property.
    if (missing.empty()) return {};
    std::string s = what + ": " + std::to_string(missing.size()) +
                    " properties the panel reads have no column and keep their defaults:";
    for (const std::string& m : missing) s += " " + m + ",";
    s.pop_back();
    std::vector<std::string> undriven = feed.undrivenTokens();
    if (!undriven.empty()) {
        s += "; not driven:";
        for (const std::string& t : undriven) s += " " + t + ",";
        s.pop_back();
    }
    return s;
}

namespace {

// What the lines of one update drive: a later value of a token replaces its
// earlier one, so that there is one entry per token however many lines an
// update takes.
class Merged {
public:
    // index_ maps a token to its place in out_, so the order is that of first appearance. Adding
    // {A:1, B:2} and then {A:3} gives A:3, B:2.
    void add(const TokenValues& values) {
        for (const auto& [token, v] : values) {
            const auto [it, fresh] = index_.emplace(token, out_.size());
            if (fresh)
                out_.emplace_back(token, v);
            else
                out_[it->second].second = v;
        }
    }
    // Ends the use of the object: the list is moved out while index_ still holds places in it.
    TokenValues take() { return std::move(out_); }

private:
    TokenValues out_;
    std::unordered_map<std::uint32_t, size_t> index_;
};

}  // namespace

// Replay -------------------------------------------------------------------

namespace {

constexpr double kLineInterval = 0.1;  // without a time column: FlightGear's usual 10 lines a second

// Both paths are normalised, so a leading slash or a [0] in the protocol file makes no difference.
// The first match wins, and -1 means that time has to be counted in lines.
int timeColumn(const Direction& d) {
    for (size_t i = 0; i < d.chunks.size(); ++i)
        if (normalisePath(d.chunks[i].node) == normalisePath(propertyInfo(Property::ElapsedSec).path))
            return static_cast<int>(i);
    return -1;
}

// Why no line of a recording could be taken, as a message ends.
std::string nothingTaken(const Counters& c, const Protocol& p) {
    // Called when no line was accepted, so the dropped lines are the whole recording.
    const std::uint64_t lines = c.droppedTotal();
    if (lines == 0) return "no lines: the recording is empty";
    std::string faults;
    for (size_t f = 0; f < kFaultCount; ++f)
        if (c.dropped[f])
            faults +=
                (faults.empty() ? "" : ", ") + std::to_string(c.dropped[f]) + " " + faultName(static_cast<Fault>(f));
    const std::string counted = std::to_string(lines) + (lines == 1 ? " line" : " lines") + " (" + faults + ")";
    // More than half must be garbage: 3 of 5 lines is (6 > 5), 2 of 4 is not (4 > 4).
    if (c.dropped[static_cast<size_t>(Fault::Garbage)] * 2 > lines)
        return "not a recording: it is not text, and none of its " + counted + " could be taken";
    return "none of its " + counted + " fits the protocol " + p.file +
           ": give the protocol FlightGear wrote it with (--protocol FILE)";
}

}  // namespace

// The members are built from protocol_, not from the parameter, which has been moved from by then.
Replay::Replay(const std::string& file, Protocol protocol)
    : file_(file), protocol_(std::move(protocol)), feed_(protocol_.output), column_(timeColumn(protocol_.output)) {
    if (!protocol_.output.present) throw HostError(protocol_.file + ": no <output> to read the recording with");
    fd_ = openRegularFile(file);  // a directory, FIFO or device is refused unread
    // The length: the last good line's time, from a first pass that takes
    // no line.
    const Chunk* c = column_ >= 0 ? &protocol_.output.chunks[column_] : nullptr;
    Counters scan;
    double first = 0, last = 0;
    auto all = reader();
    while (auto line = all->next()) {
        ParseResult r = parseLine(protocol_.output, *line);
        scan.count(r);
        if (!r.packet) continue;
        // A column carries value * factor + offset, undone here: 1005 with factor 10 and offset 5
        // is 100 s. Without a time column the good lines are numbered from 0, so the third one
        // stands at 0.2 s; dropped lines take no time.
        const double t = c ? (r.packet->values[column_] - c->offset) / c->factor
                           : static_cast<double>(scan.accepted - 1) * kLineInterval;
        if (scan.accepted == 1) first = t;
        // Keeps the largest distance from the first line, so a time that jumps back does not
        // shorten the recording.
        if (t - first > last) last = t - first;
    }
    if (scan.accepted == 0) throw HostError(file + ": " + nothingTaken(scan, protocol_));
    duration_ = last;
    lines_ = reader();
}

Replay::~Replay() {
    if (fd_ >= 0) ::close(fd_);
}

// Makes an independent pass from the start of the file. The offset is shared by the copies of the
// callback, and pread leaves the descriptor's own position alone, so the constructor's scan does
// not move the pass that peek reads.
std::unique_ptr<LineReader> Replay::reader() {
    auto offset = std::make_shared<off_t>(0);
    return std::make_unique<LineReader>(
        protocol_.output, [this, offset](char* buffer, std::size_t size) -> std::size_t {
            for (;;) {
                const ssize_t n = ::pread(fd_, buffer, size, *offset);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) throw HostError(file_ + ": cannot read the recording: " + std::strerror(errno));
                *offset += n;
                return static_cast<std::size_t>(n);
            }
        });
}

// Makes sure that the next good line waits in pending_, and returns false at the end of the
// recording. While a line is waiting, further calls read nothing.
bool Replay::peek() {
    if (pending_) return true;
    const Chunk* c = column_ >= 0 ? &protocol_.output.chunks[column_] : nullptr;
    while (auto line = lines_->next()) {
        ParseResult r = parseLine(protocol_.output, *line);
        counters_.count(r);
        if (!r.packet) continue;
        double t = c ? (r.packet->values[column_] - c->offset) / c->factor
                     : static_cast<double>(counters_.accepted - 1) * kLineInterval;
        // Replay time starts at 0 with the first good line, whatever its time column says.
        if (!origin_) origin_ = t;
        t -= *origin_;
        if (!(t >= last_)) t = last_;  // back in time, or not finite
        last_ = t;
        pending_ = std::move(r.packet);
        pendingTime_ = t;
        return true;
    }
    return false;
}

// Applies the waiting lines up to and including t, in file order. Time only moves forward: a
// smaller t than before returns an empty list.
TokenValues Replay::advanceTo(double t) {
    Merged out;
    while (peek() && pendingTime_ <= t) {
        out.add(feed_.apply(*pending_));
        pending_.reset();
    }
    return out.take();
}

// Endpoints ------------------------------------------------------------------

Endpoint parseEndpoint(const std::string& text, bool addressRequired) {
    const HostPort hp = splitHostPort(text);
    Endpoint e;
    if (!hp.host.empty()) {
        // inet_pton reads dotted addresses and no names, so this one name is translated by hand.
        e.address = hp.host == "localhost" ? "127.0.0.1" : hp.host;
        in_addr a{};
        if (inet_pton(AF_INET, e.address.c_str(), &a) != 1)
            throw std::invalid_argument(doubleQuote(hp.host) + " is not an IPv4 address");
    } else if (addressRequired) {
        throw std::invalid_argument(doubleQuote(text) + " is not ADDRESS:PORT");
    }
    e.port = static_cast<std::uint16_t>(hp.port);
    return e;
}

namespace {

sockaddr_in socketAddress(const Endpoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port);
    inet_pton(AF_INET, e.address.c_str(), &a.sin_addr);
    return a;
}

// A UDP socket bound to (listen) or connected to (send to) an endpoint.
// Throws HostError "what: why".
int openSocket(const Endpoint& e, bool listen, const std::string& what) {
    // The caller owns the returned descriptor. Connecting a UDP socket sends nothing; it fixes the
    // destination, so that send() needs no address.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) throw HostError(what + ": cannot make a UDP socket: " + std::strerror(errno));
    sockaddr_in a = socketAddress(e);
    auto* address = reinterpret_cast<sockaddr*>(&a);
    if ((listen ? ::bind(fd, address, sizeof a) : ::connect(fd, address, sizeof a)) != 0) {
        // Kept before close, which may overwrite errno.
        int error = errno;
        ::close(fd);
        throw HostError(what + ": " + (listen ? "cannot listen there: " : "") + std::strerror(error));
    }
    return fd;
}

}  // namespace

// Live feed ----------------------------------------------------------------

LiveFeed::LiveFeed(const Endpoint& at, Protocol protocol, Clock::time_point now)
    : at_(at), protocol_(std::move(protocol)), feed_(protocol_.output), lastPacket_(now), secondStart_(now) {
    socket_ = openSocket(at_, true, "flightgear " + at_.text());
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Port 0 lets the system choose a free port. Reading it back makes at_ and the reports show
    // the real one.
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &len) == 0) at_.port = ntohs(a.sin_port);
    ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
}

LiveFeed::~LiveFeed() {
    if (socket_ >= 0) ::close(socket_);
}

// Counts and applies line by line, so one datagram may hold several packets and a bad line does
// not spoil its neighbours. An accepted line ends a silence and leaves the report for takeReport.
TokenValues LiveFeed::take(std::string_view datagram, Clock::time_point now) {
    Merged out;
    for (std::string_view line : splitLines(protocol_.output, datagram)) {
        ParseResult r = parseLine(protocol_.output, line);
        counters_.count(r);
        if (!r.packet) continue;
        out.add(feed_.apply(*r.packet));
        lastPacket_ = now;
        everHeard_ = true;
        ++secondPackets_;
        if (silent_) {
            silent_ = false;
            report_ = "flightgear " + at_.text() + ": packets again";
        }
    }
    return out.take();
}

TokenValues LiveFeed::poll(Clock::time_point now) {
    Merged out;
    // A datagram longer than FlightGear's largest message is cut by the
    // buffer's size, and then too long for the parser: dropped.
    static thread_local char buffer[kMaxMessage + 2];
    for (int i = 0; i < 4096; ++i) {  // a bounded drain: a flood cannot hold the panel
        ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n < 0) break;
        // The buffer is two bytes longer than the largest message, so a datagram that was cut
        // still shows as too long.
        if (static_cast<size_t>(n) > kMaxMessage) {
            ++counters_.dropped[static_cast<size_t>(Fault::TooLong)];
            continue;
        }
        out.add(take(std::string_view(buffer, static_cast<size_t>(n)), now));
    }
    // Runs after the drain, so packets that were already queued renew lastPacket_ before silence
    // is judged.
    check(now);
    return out.take();
}

double LiveFeed::silentFor(Clock::time_point now) const {
    return std::chrono::duration<double>(now - lastPacket_).count();
}

void LiveFeed::check(Clock::time_point now) {
    // The count of a second is published once that second is over. Polls 1.2 s apart publish what
    // was counted; 2.5 s apart they publish 0.
    if (now - secondStart_ >= std::chrono::seconds(1)) {
        // A gap of more than a second between polls counts as a quiet second.
        lastSecondPackets_ = now - secondStart_ < std::chrono::seconds(2) ? secondPackets_ : 0;
        secondPackets_ = 0;
        secondStart_ = now;
    }
    // The silent_ flag makes this a single report per silence; take clears it.
    if (!silent_ && now - lastPacket_ > kSilence) {
        silent_ = true;
        report_ = "flightgear " + at_.text() + ": " +
                  (everHeard_ ? "no packets for more than a second; the panel shows the feed as lost"
                              : "no packets yet; the panel shows the feed as lost");
    }
}

// Hands the report over and empties it, so that it is read once.
std::string LiveFeed::takeReport() { return std::exchange(report_, {}); }

// Sender -------------------------------------------------------------------

Sender::Sender(const Endpoint& to) : to_(to) { socket_ = openSocket(to_, false, "flightgear --send " + to_.text()); }

Sender::~Sender() {
    if (socket_ >= 0) ::close(socket_);
}

// Sends the line as one datagram. True means that the system accepted its full length, not that it
// arrived.
bool Sender::send(const std::string& line) {
    ssize_t n = ::send(socket_, line.data(), line.size(), 0);
    if (n == static_cast<ssize_t>(line.size())) {
        ++sent_;
        return true;
    }
    return false;
}

}  // namespace panelhost::flightgear
