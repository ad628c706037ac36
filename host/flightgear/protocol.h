// FlightGear's generic protocol: the XML file that describes the columns of
// a line (FlightGear's Protocol/ folder), the lines FlightGear writes with
// it, and the lines we write for its input direction.
//
// Only the ASCII form is read: <generic><output> and <generic><input>, each
// with <line_separator>, <var_separator>, <preamble>, <postamble> and its
// <chunk>s (<name>, <node>, <type>, <format>, <factor>, <offset>, and for
// input <relative>, <min>, <max>, <wrap>).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/module_file.h"

namespace panelhost::flightgear {

// FlightGear reads a line into a buffer of this many bytes, and formats
// each field of a line it writes into 255 bytes (254 characters).
constexpr std::size_t kMaxMessage = 16384;
constexpr std::size_t kMaxField = 254;

enum class ChunkType { Int, Bool, Float, Double, String, Byte, Word, Fixed };

struct Chunk {
    std::string name;
    std::string node;  // the property path as written
    ChunkType type = ChunkType::Int;
    std::string format = "%d";
    double factor = 1.0;
    double offset = 0.0;
    bool relative = false;        // input: the value is added to the property (a bool toggles it)
    double min = 0.0, max = 0.0;  // input: when max > min, the result is kept within (or wrapped into) them
    bool wrap = false;
    int line = 0;  // of the <chunk> in the file
};

// One direction of a protocol file.
struct Direction {
    bool present = false;
    std::string lineSeparator;  // the separators as FlightGear uses them: keywords and escapes resolved
    std::string varSeparator;
    std::string preamble;
    std::string postamble;
    std::vector<Chunk> chunks;
    int line = 0;

    // The longest line FlightGear can write with this direction, separator
    // included.
    std::size_t maxLineLength() const;
};

struct Protocol {
    std::string file;  // as named, for messages
    Direction output;  // what FlightGear writes: our source reads it
    Direction input;   // what FlightGear reads: we write it
};

// Throws HostError "FILE:LINE: why" (or "FILE: why") for a file that cannot
// be read, is not well-formed XML, holds a DOCTYPE or an include, asks for
// the binary form, or has a chunk FlightGear would not accept.
Protocol parseProtocol(std::string_view text, const std::string& file);
Protocol loadProtocol(const std::string& file);

// A property path in one spelling: no leading slash, no "[0]" indices
// (FlightGear's "/a/b[0]/c" and "a/b/c" name the same node).
std::string normalisePath(std::string_view path);

// Why a line was dropped.
enum class Fault { TooFewFields, TooManyFields, NotANumber, TooLong, Garbage };
constexpr std::size_t kFaultCount = 5;
const char* faultName(Fault f);  // "too few fields", ...

// One line's fields, parsed. String chunks give 0.
struct Packet {
    std::vector<double> values;
};

struct ParseResult {
    std::optional<Packet> packet;
    Fault fault = Fault::Garbage;  // when there is no packet
};

// Parses one line of an output direction (its line separator removed). The
// line is taken whole or not at all: a wrong number of fields, a field that
// is not a finite number in its chunk's type (integers for int, bool, byte
// and word; FlightGear's own strtod spelling for the others), bytes that are
// not printable text, or a line or field longer than FlightGear writes drop
// the line.
ParseResult parseLine(const Direction& d, std::string_view line);

// Drop counts by fault, and the lines taken.
struct Counters {
    std::uint64_t accepted = 0;
    std::array<std::uint64_t, kFaultCount> dropped{};
    std::uint64_t droppedTotal() const;
    void count(const ParseResult& r);
};

// Splits a stream (a file's contents, a datagram) into lines at the line
// separator, skipping the direction's preamble at the start and its
// postamble at the end. A last line without a separator is kept. Empty
// lines are skipped.
std::vector<std::string_view> splitLines(const Direction& d, std::string_view text);

// The lines splitLines would give, read from a stream of bytes that
// read(buffer, size) delivers (0 at the end; it throws for a fault), holding
// a few blocks whatever the stream's length and number of lines. A line
// longer than kMaxMessage comes as its first kMaxMessage + 1 bytes: too long
// for parseLine all the same.
class LineReader {
public:
    using Read = std::function<std::size_t(char* buffer, std::size_t size)>;
    static constexpr std::size_t kBlock = 1 << 16;

    LineReader(const Direction& d, Read read);
    // The next line, valid until the next call; nullopt at the end.
    std::optional<std::string_view> next();

private:
    void fill();
    std::string separator_, preamble_, postamble_;
    Read read_;
    std::string buffer_;
    std::size_t pos_ = 0;   // the first byte not taken
    std::size_t scan_ = 0;  // where the search for the next separator goes on
    std::size_t end_ = 0;   // at the end: where the lines end (before the postamble)
    bool started_ = false, ended_ = false, endKnown_ = false, skipping_ = false;
    std::string long_;        // the start of a line too long to keep whole
    std::vector<char> room_;  // what a read fills
};

// One input line: each chunk's value (the change, for a relative chunk) with
// FlightGear's offset and factor undone, so that FlightGear arrives at the
// value given, joined with the separators. The chunks' own formats are not
// used: a format from a file is not handed to printf. Whole numbers for int,
// bool, byte and word chunks (a bool as 0 or 1), up to nine significant
// digits for the others; a string chunk gets an empty field.
std::string formatLine(const Direction& d, const std::vector<double>& values);

}  // namespace panelhost::flightgear
