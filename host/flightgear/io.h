// FlightGear as a source of the panel's variables: a recorded flight read
// from a file FlightGear's generic protocol wrote, or a live feed of its
// packets over UDP; and the sender of the panel's changes back to it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "host/flightgear/mapping.h"
#include "host/flightgear/protocol.h"

namespace panelhost::flightgear {

using TokenValues = std::vector<std::pair<std::uint32_t, double>>;

// The project's own protocol file (flightgear/jetpanel.xml), built in.
extern const char* const kDefaultProtocolText;
constexpr const char* kDefaultProtocolName = "jetpanel.xml";

// The protocol named by --protocol, or the built-in one for "".
Protocol protocolFor(const std::string& file);

// What a feed tells once at its start: the properties it lacks.
std::string startReport(const ReceivedProperties& feed, const std::string& what);

// A recorded flight. Each line takes effect at its own simulated time (the
// /sim/time/elapsed-sec column, counted from the first line; lines 0.1 s
// apart when the protocol has no such column). A time that goes back (or is
// not finite) is taken as the time before it. The file is read as a stream,
// twice (its length first, then as it plays): memory stays bounded whatever
// its size.
class RecordingPlayer {
public:
    // Throws HostError "FILE: why" for a file that is not a regular file or
    // cannot be read, a protocol without an output direction, and a
    // recording of which no line can be taken (saying why: not text, or
    // lines of another protocol).
    RecordingPlayer(const std::string& file, Protocol protocol);
    RecordingPlayer(const RecordingPlayer&) = delete;
    RecordingPlayer& operator=(const RecordingPlayer&) = delete;

    const ReceivedProperties& properties() const { return properties_; }
    const Counters& counters() const { return counters_; }
    const Protocol& protocol() const { return protocol_; }

    // Applies every line up to simulated time t (seconds from the start):
    // the tokens they drive, each once with the last line's value. Dropped
    // lines are counted.
    TokenValues advanceTo(double t);
    // The time of the last line.
    double duration() const { return duration_; }

private:
    bool peek();                           // parses up to the next good line
    std::unique_ptr<LineReader> reader();  // the file's lines from its start
    std::string file_;
    UniqueFd fd_;
    Protocol protocol_;
    ReceivedProperties properties_;
    int column_ = -1;  // the time column, or -1
    double duration_ = 0;
    std::unique_ptr<LineReader> lines_;
    std::optional<Packet> pending_;
    double pendingTime_ = 0;
    std::optional<double> origin_;
    double last_ = 0;
    Counters counters_;
};

// An IPv4 address and port.
struct Endpoint {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
    std::string text() const { return address + ":" + std::to_string(port); }
};
// "[ADDRESS:]PORT" ("localhost" stands for 127.0.0.1). Throws
// std::invalid_argument with the reason.
Endpoint parseEndpoint(const std::string& text, bool addressRequired = false);

// A live feed: FlightGear's output packets received on a UDP port. Each
// datagram holds one or more lines; each line is taken whole or dropped and
// counted. The feed is lost (silent) once no packet has come for longer
// than its limit, until the next one. The limit follows the rate at which
// packets have been arriving: kLostIntervals of their usual interval (the
// mean of the last kIntervals gaps between arrivals, so that a feed that
// comes in bursts counts its pauses too), never less than
// kLostFloor nor more than kLostCeiling; before the first two arrivals it is
// kLostFloor. A feed whose usual interval is longer than kSlowInterval is
// slow: steady, but its limit is stretched.
class UdpReceiver {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kLostIntervals = 4;
    static constexpr std::chrono::milliseconds kLostFloor{1000};
    static constexpr std::chrono::milliseconds kLostCeiling{15000};
    static constexpr std::chrono::milliseconds kSlowInterval{kLostFloor / kLostIntervals};
    static constexpr size_t kIntervals = 16;

    // Binds the port; throws HostError naming the endpoint when it cannot.
    UdpReceiver(const Endpoint& at, Protocol protocol, Clock::time_point now = Clock::now());
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    const ReceivedProperties& properties() const { return properties_; }
    const Counters& counters() const { return counters_; }
    const Endpoint& endpoint() const { return at_; }
    std::uint16_t port() const { return at_.port; }  // the bound port (0 asks the system for one)

    // Takes the datagrams waiting, without blocking, at most kDrainPerPoll
    // of them (FlightGear sends a few per update; a flood leaves the rest
    // for the next poll, or the system drops it): the tokens they drive,
    // each once with its last value.
    static constexpr int kDrainPerPoll = 64;
    TokenValues poll(Clock::time_point now = Clock::now());
    // Datagrams the system dropped because the feed's queue was full (a
    // flood faster than the bounded drains), as far as the last poll saw.
    std::uint64_t systemDropped() const { return systemDropped_; }
    // Takes one datagram's bytes as if it had arrived (and the tests' way in).
    TokenValues take(std::string_view datagram, Clock::time_point now);

    bool silent() const { return silent_; }
    bool everHeard() const { return everHeard_; }
    // Packets come, but their usual interval is longer than kSlowInterval.
    bool slow() const { return slow_; }
    // Seconds since the last packet (since the feed opened, before the first).
    double silentFor(Clock::time_point now = Clock::now()) const;
    // Packets taken in the last whole second.
    int packetsPerSecond() const { return lastSecondPackets_; }
    // Packets a second over the recent arrivals (0 before two of them).
    double packetRate() const;
    // The silence after which the feed counts as lost, in seconds.
    double lostAfter() const { return std::chrono::duration<double>(lostLimit()).count(); }
    // The lines for the log (one a change, newline between) when the feed
    // fell silent, came back, became slow or steady again since the last
    // call; empty otherwise.
    std::string takeReport();

private:
    void check(Clock::time_point now);
    void arrived(Clock::time_point now);
    Clock::duration usualInterval() const;
    Clock::duration lostLimit() const;
    std::string rateText() const;
    Endpoint at_;
    Protocol protocol_;
    ReceivedProperties properties_;
    UniqueFd socket_;
    Counters counters_;
    Clock::time_point lastPacket_;
    bool silent_ = false;
    bool everHeard_ = false;
    bool slow_ = false;
    // The last gaps between arrivals, and the packets each arrival brought.
    std::array<Clock::duration, kIntervals> gaps_{};
    std::array<int, kIntervals> gapPackets_{};
    size_t gapCount_ = 0, gapNext_ = 0;
    int arrivalPackets_ = 0;
    std::string report_;
    Clock::time_point secondStart_;
    int secondPackets_ = 0, lastSecondPackets_ = 0;
    std::uint64_t systemDropped_ = 0;
};

// Sends lines to FlightGear's input port.
class Sender {
public:
    // Throws HostError naming the endpoint when the socket cannot be made.
    explicit Sender(const Endpoint& to);
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    // False when the datagram could not be sent (nothing listens, say).
    bool send(const std::string& line);
    const Endpoint& endpoint() const { return to_; }
    std::uint64_t sent() const { return sent_; }

private:
    Endpoint to_;
    UniqueFd socket_;
    std::uint64_t sent_ = 0;
};

}  // namespace panelhost::flightgear
