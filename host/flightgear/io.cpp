/*
 * Turns lines of FlightGear's generic protocol into token values for the panel, from a recording
 * or from UDP, and sends lines out over UDP. Both sources share one path: text is split into
 * lines, parseLine makes a packet of a line or counts its fault, properties_.apply turns the
 * packet into token values, and Merged keeps the latest value per token. RecordingPlayer scans the
 * recording once for its length, then replays it by time through peek and advanceTo. UdpReceiver
 * drains its socket in poll, times the arrivals, and then lets check decide whether the feed is
 * lost. State changes of the feed gather as text until takeReport collects them.
 */
#include "host/flightgear/io.h"

#include "host/core/net_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "base/files.h"
#include "host/core/net_address.h"
#include "host/core/text.h"

namespace panelhost::flightgear {

// The included file must expand to a string literal, so the default protocol is part of the
// program and needs no file at run time.
const char* const kDefaultProtocolText =
#include "flightgear/jetpanel.xml.inc"
    ;

// An empty file name selects the built-in protocol. Either way a protocol without an output
// section is refused here, before a source is built on it.
Protocol protocolFor(const std::string& file) {
    Protocol p = file.empty() ? parseProtocol(kDefaultProtocolText, kDefaultProtocolName) : loadProtocol(file);
    if (!p.output.present) throw HostError(p.file + ": no <output>: FlightGear writes nothing the panel could read");
    return p;
}

// Returns an empty string when no property is missing, even if some tokens are undriven; those are
// named only as an addition to the missing properties.
std::string startReport(const ReceivedProperties& feed, const std::string& what) {
    std::vector<std::string> missing = feed.missingProperties();
    if (missing.empty()) return {};
    std::string s = what + ": " + std::to_string(missing.size()) +
                    " properties the panel reads have no column and keep their defaults:";
    for (const std::string& m : missing) s += " " + m + ",";
    // Drops the comma after the last name. The early return guarantees at least one name, so the
    // character removed is never the colon of the heading.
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
    void add(const TokenValues& values) {
        for (const auto& [token, v] : values) {
            // The index stored is the position the new entry is about to get. With tokens 7, 9, 7
            // the third emplace fails and returns position 0, so the entry for 7 is overwritten in
            // place and the order of first appearance stays.
            const auto [it, fresh] = index_.emplace(token, out_.size());
            if (fresh)
                out_.emplace_back(token, v);
            else
                out_[it->second].second = v;
        }
    }
    // Ends the object's use: index_ still holds positions in the vector that was moved away, so no
    // add may follow.
    TokenValues take() { return std::move(out_); }

private:
    TokenValues out_;
    std::unordered_map<std::uint32_t, size_t> index_;
};

}  // namespace

// Recording player ---------------------------------------------------------

namespace {

constexpr double kLineInterval = 0.1;  // without a time column: FlightGear's usual 10 lines a second

// Gives the index of the first chunk bound to the elapsed time property, or -1 if there is none.
// Paths are normalised on both sides so that different spellings of the same path match. The index
// also serves for the values of a packet.
int timeColumn(const Direction& d) {
    for (size_t i = 0; i < d.chunks.size(); ++i)
        if (normalisePath(d.chunks[i].node) == normalisePath(propertyInfo(Property::ElapsedSec).path))
            return static_cast<int>(i);
    return -1;
}

// Why no line of a recording could be taken, as a message ends.
std::string nothingTaken(const Counters& c, const Protocol& p) {
    const std::uint64_t lines = c.droppedTotal();
    if (lines == 0) return "no lines: the recording is empty";
    std::string faults;
    for (size_t f = 0; f < kFaultCount; ++f)
        if (c.dropped[f])
            faults +=
                (faults.empty() ? "" : ", ") + std::to_string(c.dropped[f]) + " " + faultName(static_cast<Fault>(f));
    const std::string counted = std::to_string(lines) + (lines == 1 ? " line" : " lines") + " (" + faults + ")";
    // Garbage must make up more than half of the dropped lines: 6 of 10 gives 12 > 10 and is
    // called no recording, while 5 of 10 gives 10 > 10, which fails, and the protocol is blamed
    // instead.
    if (c.dropped[static_cast<size_t>(Fault::Garbage)] * 2 > lines)
        return "not a recording: it is not text, and none of its " + counted + " could be taken";
    return "none of its " + counted + " fits the protocol " + p.file +
           ": give the protocol FlightGear wrote it with (--protocol FILE)";
}

}  // namespace

// The protocol parameter is moved from, so the later initialisers read the member protocol_.
// Members are initialised in the order of their declaration, so protocol_ has to be declared
// before properties_ and column_.
RecordingPlayer::RecordingPlayer(const std::string& file, Protocol protocol)
    : file_(file),
      protocol_(std::move(protocol)),
      properties_(protocol_.output),
      column_(timeColumn(protocol_.output)) {
    if (!protocol_.output.present) throw HostError(protocol_.file + ": no <output> to read the recording with");
    fd_ = openRegularFile(file);  // a directory, FIFO or device is refused unread
    // The length: the last good line's time, from a first pass that takes
    // no line.
    const Chunk* c = column_ >= 0 ? &protocol_.output.chunks[column_] : nullptr;
    Counters scan;
    // Times count from the first accepted line, and the greatest distance from it is kept. Times
    // 5, 8, 6 give 0, 3, 1 and a length of 3, which agrees with peek, where the third line is held
    // at 3.
    double first = 0, last = 0;
    auto all = reader();
    while (auto line = all->next()) {
        ParseResult r = parseLine(protocol_.output, *line);
        scan.count(r);
        if (!r.packet) continue;
        // Undoes the scaling of the column to get seconds back: with offset 10 and factor 2, a
        // written 30 means (30 - 10) / 2 = 10. Without a column the first accepted line is at 0,
        // the second at 0.1, and dropped lines take no time.
        const double t = c ? (r.packet->values[column_] - c->offset) / c->factor
                           : static_cast<double>(scan.accepted - 1) * kLineInterval;
        if (scan.accepted == 1) first = t;
        if (t - first > last) last = t - first;
    }
    if (scan.accepted == 0) throw HostError(file + ": " + nothingTaken(scan, protocol_));
    duration_ = last;
    // A new reader starts at the beginning again, so playing sees the lines the scan has used up.
    lines_ = reader();
}

// Each reader has an offset of its own and reads with pread, which leaves the descriptor's
// position alone, so several readers can share fd_. The offset is behind a shared_ptr so that
// copies of the callback go on from the same place. The callback holds this, so the player must
// stay at its address while a reader is in use.
std::unique_ptr<LineReader> RecordingPlayer::reader() {
    auto offset = std::make_shared<off_t>(0);
    return std::make_unique<LineReader>(
        protocol_.output, [this, offset](char* buffer, std::size_t size) -> std::size_t {
            for (;;) {
                const ssize_t n = ::pread(fd_.get(), buffer, size, *offset);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) throw HostError(file_ + ": cannot read the recording: " + std::strerror(errno));
                *offset += n;
                // Zero is what pread returns at the end of the file.
                return static_cast<std::size_t>(n);
            }
        });
}

// Makes sure the next good packet waits in pending_, and returns false at the end of the
// recording. Repeated calls do not read on until advanceTo has taken the packet, so each line is
// counted once in counters_.
bool RecordingPlayer::peek() {
    if (pending_) return true;
    const Chunk* c = column_ >= 0 ? &protocol_.output.chunks[column_] : nullptr;
    while (auto line = lines_->next()) {
        ParseResult r = parseLine(protocol_.output, *line);
        counters_.count(r);
        if (!r.packet) continue;
        double t = c ? (r.packet->values[column_] - c->offset) / c->factor
                     : static_cast<double>(counters_.accepted - 1) * kLineInterval;
        if (!origin_) origin_ = t;
        t -= *origin_;
        // Written as a negation because a comparison with NaN is false: such a time then falls
        // into this branch too, and pendingTime_ never decreases.
        if (!(t >= last_)) t = last_;  // back in time, or not finite
        last_ = t;
        pending_ = std::move(r.packet);
        pendingTime_ = t;
        return true;
    }
    return false;
}

// Applies the packets due up to and including t and merges them into one update. A t earlier than
// the last one yields nothing, as there is no rewinding here. pendingTime_ is meaningful only
// after peek has returned true, hence the order of the condition.
TokenValues RecordingPlayer::advanceTo(double t) {
    Merged out;
    while (peek() && pendingTime_ <= t) {
        out.add(properties_.apply(*pending_));
        pending_.reset();
    }
    return out.take();
}

// Endpoints ------------------------------------------------------------------

Endpoint parseEndpoint(const std::string& text, bool addressRequired) {
    const HostPort hp = splitHostPort(text);
    Endpoint e;
    if (!hp.host.empty()) {
        // inet_pton takes numeric addresses only, so this one name is translated by hand; other
        // host names are rejected below.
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
UniqueFd openSocket(const Endpoint& e, bool listen, const std::string& what) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!fd) throw HostError(what + ": cannot make a UDP socket: " + std::strerror(errno));
    sockaddr_in a = socketAddress(e);
    auto* address = reinterpret_cast<sockaddr*>(&a);
    // For UDP, connect sends nothing; it fixes the destination so that send needs no address.
    if ((listen ? ::bind(fd.get(), address, sizeof a) : ::connect(fd.get(), address, sizeof a)) != 0) {
        // Saved first, because building the message may allocate and change errno.
        const int error = errno;
        throw HostError(what + ": " + (listen ? "cannot listen there: " : "") + std::strerror(error));
    }
    return fd;
}

}  // namespace

// UDP receiver -------------------------------------------------------------

UdpReceiver::UdpReceiver(const Endpoint& at, Protocol protocol, Clock::time_point now)
    : at_(at), protocol_(std::move(protocol)), properties_(protocol_.output), lastPacket_(now), secondStart_(now) {
    socket_ = openSocket(at_, true, "flightgear " + at_.text());
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // With port 0 the system picks a free port; reading it back lets at_, and so the reports, name
    // the real one.
    if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&a), &len) == 0) at_.port = ntohs(a.sin_port);
    ::fcntl(socket_.get(), F_SETFL, ::fcntl(socket_.get(), F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
}

// Works per line, not per datagram: a datagram with three good lines counts as three packets.
// Lines that fail to parse are counted as faults but do not reach arrived, so unusable data does
// not keep the feed alive.
TokenValues UdpReceiver::take(std::string_view datagram, Clock::time_point now) {
    Merged out;
    for (std::string_view line : splitLines(protocol_.output, datagram)) {
        ParseResult r = parseLine(protocol_.output, line);
        counters_.count(r);
        if (!r.packet) continue;
        out.add(properties_.apply(*r.packet));
        arrived(now);
        ++secondPackets_;
    }
    return out.take();
}

// Keeps a ring of the last kIntervals gaps between arrivals, with the packets that came at the end
// of each. Packets taken in the same poll carry the same time and so form one arrival. The very
// first packet records no gap, since lastPacket_ then holds the construction time.
void UdpReceiver::arrived(Clock::time_point now) {
    const bool first = !everHeard_;
    if (everHeard_ && now > lastPacket_) {
        gaps_[gapNext_] = now - lastPacket_;
        gapPackets_[gapNext_] = 1;
        gapNext_ = (gapNext_ + 1) % kIntervals;
        gapCount_ = std::min(gapCount_ + 1, kIntervals);
    } else if (gapCount_ > 0) {
        // The slot written last is the one before gapNext_; adding kIntervals first keeps the
        // unsigned subtraction from wrapping when gapNext_ is 0.
        ++gapPackets_[(gapNext_ + kIntervals - 1) % kIntervals];  // another packet of the same arrival
    }
    lastPacket_ = now;
    everHeard_ = true;
    const std::string name = "flightgear " + at_.text() + ": ";
    if (silent_) {
        silent_ = false;
        report_ += std::string(report_.empty() ? "" : "\n") + name + (first ? "the first packets" : "packets again") +
                   rateText();
    }
    // Slow from a usual interval above kSlowInterval; steady again below
    // three fifths of it, so that a rate near the line does not flap.
    const Clock::duration usual = usualInterval();
    // Needs three gaps before judging, so that one late packet at the start does not call the feed
    // slow.
    const bool slow = gapCount_ >= 3 && (slow_ ? usual * 5 >= kSlowInterval * 3 : usual > kSlowInterval);
    if (slow != slow_) {
        slow_ = slow;
        char limit[32];
        std::snprintf(limit, sizeof limit, "%.1f s", lostAfter());
        report_ += std::string(report_.empty() ? "" : "\n") + name +
                   (slow ? std::string("slow") + rateText() + "; it counts as lost after " + limit + " without a packet"
                         : "steady again" + rateText());
    }
}

UdpReceiver::Clock::duration UdpReceiver::usualInterval() const {
    Clock::duration total{};
    // Slots fill from 0, so the first gapCount_ are the valid ones both while the ring fills and
    // once it is full; their order does not matter for a sum.
    for (size_t k = 0; k < gapCount_; ++k) total += gaps_[k];
    return gapCount_ ? total / static_cast<Clock::rep>(gapCount_) : Clock::duration::zero();
}

// A slower feed is given more time before it counts as lost, within the two bounds. With no gap
// measured the usual interval is zero and the floor applies.
UdpReceiver::Clock::duration UdpReceiver::lostLimit() const {
    return std::clamp<Clock::duration>(usualInterval() * kLostIntervals, kLostFloor, kLostCeiling);
}

// Counts packets rather than arrivals: two gaps of 0.5 s with 1 and 3 packets give 4 / 1.0 = 4
// packets/s.
double UdpReceiver::packetRate() const {
    Clock::duration time{};
    int packets = 0;
    for (size_t i = 0; i < gapCount_; ++i) {
        time += gaps_[i];
        packets += gapPackets_[i];
    }
    return time > Clock::duration::zero() ? packets / std::chrono::duration<double>(time).count() : 0.0;
}

// ", 0.2 packets/s", or nothing before the rate is known.
std::string UdpReceiver::rateText() const {
    if (gapCount_ == 0) return {};
    char text[48];
    std::snprintf(text, sizeof text, ", %.1f packets/s", packetRate());
    return text;
}

TokenValues UdpReceiver::poll(Clock::time_point now) {
    Merged out;
    // A datagram longer than FlightGear's largest message is cut by the
    // buffer's size, and then too long for the parser: dropped.
    static thread_local char buffer[kMaxMessage + 2];
    // A bounded drain: a flood of datagrams costs an update a few
    // milliseconds at most, and what is left waits for the next update.
    for (int i = 0; i < kDrainPerPoll; ++i) {
        // With each datagram the system says how many it has dropped so
        // far, its queue full (SO_RXQ_OVFL): counted, not lost unseen.
        iovec part{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
        // Built anew for each datagram, because recvmsg overwrites msg_controllen with the length
        // it used.
        msghdr m{};
        m.msg_iov = &part;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(socket_.get(), &m, 0);
        // The socket is non-blocking, so an empty queue ends the drain here, as does an error.
        if (n < 0) break;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                std::uint32_t dropped;
                std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
                // Assigned, not added, because the system reports a running total.
                systemDropped_ = dropped;
            }
        // The buffer has two bytes more than the limit, so even a truncated datagram returns a
        // length above kMaxMessage and is recognised.
        if (static_cast<size_t>(n) > kMaxMessage) {
            ++counters_.dropped[static_cast<size_t>(Fault::TooLong)];
            continue;
        }
        out.add(take(std::string_view(buffer, static_cast<size_t>(n)), now));
    }
    // Comes after the drain, so that packets which waited in the queue during a long pause between
    // polls refresh lastPacket_ before the silence is judged.
    check(now);
    return out.take();
}

// Until the first packet this counts from the construction of the receiver.
double UdpReceiver::silentFor(Clock::time_point now) const {
    return std::chrono::duration<double>(now - lastPacket_).count();
}

void UdpReceiver::check(Clock::time_point now) {
    if (now - secondStart_ >= std::chrono::seconds(1)) {
        // A gap of more than a second between polls counts as a quiet second.
        lastSecondPackets_ = now - secondStart_ < std::chrono::seconds(2) ? secondPackets_ : 0;
        secondPackets_ = 0;
        secondStart_ = now;
    }
    // silent_ makes this one report per silence; arrived clears it with the next good line.
    if (!silent_ && now - lastPacket_ > lostLimit()) {
        silent_ = true;
        char gap[96];
        std::snprintf(gap, sizeof gap, "no packets for more than %.1f s", lostAfter());
        report_ +=
            std::string(report_.empty() ? "" : "\n") + "flightgear " + at_.text() + ": " +
            (everHeard_ ? std::string(gap) + (gapCount_ ? " (it sent" + rateText().substr(1) + ")" : std::string()) +
                              "; the panel shows the feed as lost"
                        : "no packets yet; the panel shows the feed as lost");
    }
}

// Hands the gathered text over and empties it, so a change is reported once.
std::string UdpReceiver::takeReport() { return std::exchange(report_, {}); }

// Sender -------------------------------------------------------------------

Sender::Sender(const Endpoint& to) : to_(to) { socket_ = openSocket(to_, false, "flightgear --send " + to_.text()); }

// True means the system accepted the whole line, not that anyone received it. On a connected UDP
// socket a failure can also stem from an earlier datagram that the other side refused. Failed
// lines are not counted or kept for another try.
bool Sender::send(const std::string& line) {
    ssize_t n = ::send(socket_.get(), line.data(), line.size(), 0);
    if (n == static_cast<ssize_t>(line.size())) {
        ++sent_;
        return true;
    }
    return false;
}

}  // namespace panelhost::flightgear
