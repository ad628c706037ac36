#include "host/flightgear/feed.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace panelhost::flightgear {

const char* const kDefaultProtocolText =
#include "flightgear/jetpanel.xml.inc"
    ;

Protocol protocolFor(const std::string& file) {
    Protocol p = file.empty() ? parseProtocol(kDefaultProtocolText, kDefaultProtocolName) : loadProtocol(file);
    if (!p.output.present) throw HostError(p.file + ": no <output>: FlightGear writes nothing the panel could read");
    return p;
}

std::string startReport(const Feed& feed, const std::string& what) {
    std::vector<std::string> missing = feed.missingProperties();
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

// Replay -------------------------------------------------------------------

namespace {

constexpr std::uintmax_t kMaxRecording = 1ull << 30;

std::string readFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw HostError(file + ": cannot read the recording");
    std::string text;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxRecording) throw HostError(file + ": larger than 1 GiB");
    }
    return text;
}

constexpr double kLineInterval = 0.1;  // without a time column: FlightGear's usual 10 lines a second

int timeColumn(const Direction& d) {
    for (size_t i = 0; i < d.chunks.size(); ++i)
        if (normalisePath(d.chunks[i].node) == normalisePath(propertyInfo(Property::ElapsedSec).path))
            return static_cast<int>(i);
    return -1;
}

}  // namespace

Replay::Replay(const std::string& file, Protocol protocol)
    : text_(readFile(file)), protocol_(std::move(protocol)), feed_(protocol_.output) {
    if (!protocol_.output.present) throw HostError(protocol_.file + ": no <output> to read the recording with");
    lines_ = splitLines(protocol_.output, text_);
}

bool Replay::peek() {
    if (pending_) return true;
    int column = timeColumn(protocol_.output);
    while (next_ < lines_.size()) {
        size_t index = next_++;
        ParseResult r = parseLine(protocol_.output, lines_[index]);
        counters_.count(r);
        if (!r.packet) continue;
        const Chunk* c = column >= 0 ? &protocol_.output.chunks[column] : nullptr;
        double t = c ? (r.packet->values[column] - c->offset) / c->factor
                     : static_cast<double>(counters_.accepted - 1) * kLineInterval;
        if (!origin_) origin_ = t;
        t -= *origin_;
        if (t < last_) t = last_;
        last_ = t;
        pending_ = std::move(r.packet);
        pendingTime_ = t;
        return true;
    }
    return false;
}

TokenValues Replay::advanceTo(double t) {
    TokenValues out;
    while (peek() && pendingTime_ <= t) {
        TokenValues v = feed_.apply(*pending_);
        out.insert(out.end(), v.begin(), v.end());
        pending_.reset();
    }
    return out;
}

std::optional<double> Replay::nextTime() {
    if (!peek()) return std::nullopt;
    return pendingTime_;
}

bool Replay::finished() { return !peek(); }

double Replay::duration() {
    // The last good line's time, read without taking any line.
    int column = timeColumn(protocol_.output);
    double first = 0, last = 0, t = 0;
    std::uint64_t good = 0;
    for (std::string_view line : lines_) {
        ParseResult r = parseLine(protocol_.output, line);
        if (!r.packet) continue;
        const Chunk* c = column >= 0 ? &protocol_.output.chunks[column] : nullptr;
        t = c ? (r.packet->values[column] - c->offset) / c->factor : static_cast<double>(good) * kLineInterval;
        if (good++ == 0) first = t;
        last = std::max(last, t - first);
    }
    return last;
}

// Endpoints ------------------------------------------------------------------

Endpoint parseEndpoint(const std::string& text, bool addressRequired) {
    Endpoint e;
    std::string port = text;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        e.address = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (e.address == "localhost") e.address = "127.0.0.1";
        in_addr a{};
        if (inet_pton(AF_INET, e.address.c_str(), &a) != 1)
            throw std::invalid_argument("\"" + e.address + "\" is not an IPv4 address");
    } else if (addressRequired) {
        throw std::invalid_argument("\"" + text + "\" is not ADDRESS:PORT");
    }
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || ec != std::errc() || p != port.data() + port.size() || value > 65535)
        throw std::invalid_argument("\"" + port + "\" is not a port number (0 to 65535)");
    e.port = static_cast<std::uint16_t>(value);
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
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) throw HostError(what + ": cannot make a UDP socket: " + std::strerror(errno));
    sockaddr_in a = socketAddress(e);
    auto* address = reinterpret_cast<sockaddr*>(&a);
    if ((listen ? ::bind(fd, address, sizeof a) : ::connect(fd, address, sizeof a)) != 0) {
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
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &len) == 0) at_.port = ntohs(a.sin_port);
    ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
}

LiveFeed::~LiveFeed() {
    if (socket_ >= 0) ::close(socket_);
}

TokenValues LiveFeed::take(std::string_view datagram, Clock::time_point now) {
    TokenValues out;
    for (std::string_view line : splitLines(protocol_.output, datagram)) {
        ParseResult r = parseLine(protocol_.output, line);
        counters_.count(r);
        if (!r.packet) continue;
        TokenValues v = feed_.apply(*r.packet);
        out.insert(out.end(), v.begin(), v.end());
        lastPacket_ = now;
        everHeard_ = true;
        ++secondPackets_;
        if (silent_) {
            silent_ = false;
            report_ = "flightgear " + at_.text() + ": packets again";
        }
    }
    return out;
}

TokenValues LiveFeed::poll(Clock::time_point now) {
    TokenValues out;
    // A datagram longer than FlightGear's largest message is cut by the
    // buffer's size, and then too long for the parser: dropped.
    static thread_local char buffer[kMaxMessage + 2];
    for (int i = 0; i < 4096; ++i) {  // a bounded drain: a flood cannot hold the panel
        ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n < 0) break;
        if (static_cast<size_t>(n) > kMaxMessage) {
            ++counters_.dropped[static_cast<size_t>(Fault::TooLong)];
            continue;
        }
        TokenValues v = take(std::string_view(buffer, static_cast<size_t>(n)), now);
        out.insert(out.end(), v.begin(), v.end());
    }
    check(now);
    return out;
}

double LiveFeed::silentFor(Clock::time_point now) const {
    return std::chrono::duration<double>(now - lastPacket_).count();
}

void LiveFeed::check(Clock::time_point now) {
    if (now - secondStart_ >= std::chrono::seconds(1)) {
        // A gap of more than a second between polls counts as a quiet second.
        lastSecondPackets_ = now - secondStart_ < std::chrono::seconds(2) ? secondPackets_ : 0;
        secondPackets_ = 0;
        secondStart_ = now;
    }
    if (!silent_ && now - lastPacket_ > kSilence) {
        silent_ = true;
        report_ = "flightgear " + at_.text() + ": " +
                  (everHeard_ ? "no packets for more than a second; the panel shows the feed as lost"
                              : "no packets yet; the panel shows the feed as lost");
    }
}

std::string LiveFeed::takeReport() { return std::exchange(report_, {}); }

// Sender -------------------------------------------------------------------

Sender::Sender(const Endpoint& to) : to_(to) {
    socket_ = openSocket(to_, false, "flightgear --send " + to_.text());
}

Sender::~Sender() {
    if (socket_ >= 0) ::close(socket_);
}

bool Sender::send(const std::string& line) {
    ssize_t n = ::send(socket_, line.data(), line.size(), 0);
    if (n == static_cast<ssize_t>(line.size())) {
        ++sent_;
        return true;
    }
    return false;
}

}  // namespace panelhost::flightgear
