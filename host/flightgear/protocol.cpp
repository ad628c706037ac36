/*
 * Turns the XML description of a FlightGear generic protocol into a Protocol, then uses it to read
 * and write the text lines that travel over it. loadProtocol reads the file and hands its text to
 * parseProtocol, where a one-shot Reader collects the directions and chunks from expat's callbacks
 * or throws HostError. Incoming text is cut into lines by splitLines when it is all in memory, or
 * by LineReader when it arrives as a stream, and parseLine then accepts or drops each line whole.
 * formatLine goes the other way, from values to an input line. Column order is the contract
 * throughout: value i belongs to chunk i.
 */
#include "host/flightgear/protocol.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/files.h"
#include "host/core/text.h"

namespace panelhost::flightgear {

namespace {

// 1 MiB also keeps the text length well inside the int that XML_Parse takes.
constexpr std::size_t kMaxFileSize = 1 << 20;
constexpr std::size_t kMaxChunks = 1000;
constexpr std::size_t kMaxDepth = 16;

// FlightGear's unescaping of separators and preambles: C's backslash escapes.
std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == s.size()) {
            out += c;
            continue;
        }
        char e = s[++i];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'x': {
                // Takes at most two hex digits, so \x2C gives 2 * 16 + 12 = 44, a comma, and a
                // third digit is ordinary text. Without a digit the x stands for itself. Setting
                // bit 0x20 folds A-F onto a-f before the subtraction.
                int v = 0, n = 0;
                while (n < 2 && i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
                    char h = s[++i];
                    v = v * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++n;
                }
                if (n == 0)
                    out += 'x';
                else
                    out += static_cast<char>(v);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // Takes at most three octal digits: \054 gives 5 * 8 + 4 = 44, a comma. Three
                    // digits can reach 511, so the mask keeps the low eight bits.
                    int v = e - '0', n = 1;
                    while (n < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7')
                        v = v * 8 + (s[++i] - '0'), ++n;
                    out += static_cast<char>(v & 0xFF);
                } else {
                    out += e;  // \\ \" \' \? and any other character stand for themselves
                }
        }
    }
    return out;
}

// Escapes are resolved before the keywords are compared, and a keyword counts only as the whole
// value: "tab" is a tab character, while "tabs" stays those four letters.
std::string separator(std::string_view raw) {
    std::string s = unescape(raw);
    if (s == "newline") return "\n";
    if (s == "tab") return "\t";
    if (s == "space") return " ";
    if (s == "formfeed") return "\f";
    if (s == "carriagereturn") return "\r";
    if (s == "verticaltab") return "\v";
    return s;
}

// The reader: expat events into a Protocol. Elements are followed by name
// along the path PropertyList/generic/(output|input)/chunk/<field>; the first
// <generic>, <output> and <input> count, as FlightGear takes node index 0.
class Reader {
public:
    // Expat hands this address back to every callback, so the Reader must stay where it is until
    // parsing ends.
    Reader(const std::string& file) : file_(file) {
        protocol_.file = file;
        parser_ = XML_ParserCreate(nullptr);
        if (!parser_) throw HostError(file + ": out of memory");
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &Reader::start, &Reader::end);
        XML_SetCharacterDataHandler(parser_, &Reader::text);
        XML_SetStartDoctypeDeclHandler(parser_, &Reader::doctype);
    }
    ~Reader() { XML_ParserFree(parser_); }

    // Works once per Reader: the whole text goes in as the final block, and the finished protocol
    // is moved out at the end.
    Protocol read(std::string_view text) {
        if (text.size() > kMaxFileSize) throw HostError(file_ + ": larger than 1 MiB, not a protocol file");
        if (XML_Parse(parser_, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_ERROR) {
            // A stop requested by fail() also surfaces as a parse error, but one that says just
            // that parsing was aborted, so the Reader's own message goes first.
            if (!error_.empty()) throw HostError(error_);
            throw HostError(file_ + ":" + std::to_string(XML_GetCurrentLineNumber(parser_)) + ": " +
                            XML_ErrorString(XML_GetErrorCode(parser_)));
        }
        if (!sawRoot_) throw HostError(file_ + ": no <PropertyList>");
        if (!sawGeneric_) throw HostError(file_ + ": no <generic> in <PropertyList>");
        if (!protocol_.output.present && !protocol_.input.present)
            throw HostError(file_ + ":" + std::to_string(genericLine_) +
                            ": <generic> has neither <output> nor <input>");
        return std::move(protocol_);
    }

private:
    // One element that is open at the moment. Its role decides what its children may become;
    // anything under an Other element is Other too, which is how unknown parts of the file are
    // passed over.
    struct Open {
        std::string name;
        int line;
        enum Role { Other, Root, Generic, Direction, Chunk, Field } role = Other;
        bool hasElements = false;
    };

    int line() const { return static_cast<int>(XML_GetCurrentLineNumber(parser_)); }

    // The first error wins. Expat may still deliver a callback or two after being stopped, so the
    // handlers test error_ before they touch any state.
    void fail(int at, const std::string& why) {
        if (error_.empty()) error_ = file_ + ":" + std::to_string(at) + ": " + why;
        XML_StopParser(parser_, XML_FALSE);
    }

    // Stopping at the start of the DOCTYPE means that none of its entity declarations get
    // processed.
    static void doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* r = static_cast<Reader*>(self);
        r->fail(r->line(), "a DOCTYPE is not allowed in a protocol file");
    }

    static void start(void* self, const XML_Char* name, const XML_Char** attrs) {
        static_cast<Reader*>(self)->onStart(name, attrs);
    }
    static void end(void* self, const XML_Char*) { static_cast<Reader*>(self)->onEnd(); }
    // Expat may deliver one value in several pieces, and s has no terminating null, so the pieces
    // are appended by length. Text outside a field, such as indentation, is dropped.
    static void text(void* self, const XML_Char* s, int len) {
        auto* r = static_cast<Reader*>(self);
        if (r->error_.empty() && !r->stack_.empty() && r->stack_.back().role == Open::Field)
            r->text_.append(s, static_cast<size_t>(len));
    }

    void onStart(const char* name, const char** attrs) {
        if (!error_.empty()) return;
        int at = line();
        // attrs alternates names and values and ends with a null, hence the step of two. The test
        // covers every element, also those that are otherwise ignored.
        for (const char** a = attrs; a && *a; a += 2)
            if (std::string_view(*a) == "include")
                return fail(at, std::string("<") + name + " include=...>: includes are not supported; give one file");
        // The stack holds the ancestors, so the sixteenth level is accepted and the seventeenth
        // refused.
        if (stack_.size() == kMaxDepth) return fail(at, "elements nested more than 16 deep");
        Open o{name, at};
        if (!stack_.empty()) {
            Open& parent = stack_.back();
            parent.hasElements = true;
            // A field's text is gathered in the single buffer text_, which a nested element would
            // clear, so a field must be a leaf.
            if (parent.role == Open::Field) return fail(at, "<" + parent.name + "> holds an element, not a value");
        }
        std::string_view n = name;
        if (stack_.empty()) {
            if (n != "PropertyList")
                return fail(at, "the root element is <" + std::string(n) + ">, not <PropertyList>");
            o.role = Open::Root;
            sawRoot_ = true;
        } else if (stack_.back().role == Open::Root && n == "generic") {
            // A second <generic> keeps the role Other, so nothing inside it is matched. The same
            // happens below to a repeated <output> or <input>.
            if (!sawGeneric_) {
                o.role = Open::Generic;
                sawGeneric_ = true;
                genericLine_ = at;
            }
        } else if (stack_.back().role == Open::Generic && (n == "output" || n == "input")) {
            Direction& d = n == "output" ? protocol_.output : protocol_.input;
            if (!d.present) {
                o.role = Open::Direction;
                d.present = true;
                d.line = at;
                current_ = &d;
                // Names seen are tracked per direction, so <input> may have its own separators
                // after <output> has had them.
                seen_.clear();
            }
        } else if (stack_.back().role == Open::Direction) {
            if (n == "chunk") {
                if (current_->chunks.size() == kMaxChunks) return fail(at, "more than 1000 chunks");
                o.role = Open::Chunk;
                // From here to its end tag the chunk is chunks.back() of the current direction. A
                // <chunk> inside a chunk becomes a mere field, so no other one can be added in
                // between.
                current_->chunks.push_back(Chunk{});
                current_->chunks.back().line = at;
                chunkSeen_.clear();
            } else {
                o.role = Open::Field;
            }
        } else if (stack_.back().role == Open::Chunk) {
            o.role = Open::Field;
        }
        text_.clear();
        stack_.push_back(std::move(o));
    }

    // Runs after an element's children are done, so checks that depend on several fields belong
    // here: the fields may come in any order. A Field always has a Chunk or Direction as parent,
    // so stack_.back() is valid after the pop.
    void onEnd() {
        if (!error_.empty() || stack_.empty()) return;
        Open o = std::move(stack_.back());
        stack_.pop_back();
        if (o.role == Open::Field) {
            if (stack_.back().role == Open::Chunk)
                chunkField(o);
            else
                directionField(o);
        } else if (o.role == Open::Chunk) {
            Chunk& c = current_->chunks.back();
            // An empty <node> counts as none. A chunk with a <const> element may do without;
            // chunkField gives that name no meaning, but firstTime has recorded it in chunkSeen_.
            if (c.node.empty() && std::find(chunkSeen_.begin(), chunkSeen_.end(), "const") == chunkSeen_.end())
                return fail(o.line, "<chunk> " + (c.name.empty() ? std::string() : doubleQuote(c.name) + " ") +
                                        "has no <node>");
        } else if (o.role == Open::Direction) {
            Direction& d = *current_;
            if (d.chunks.empty()) return fail(o.line, "<" + o.name + "> has no <chunk>");
            // Without a separator parseLine would take the whole line as one field, and formatLine
            // would run the columns together.
            if (d.chunks.size() > 1 && d.varSeparator.empty())
                return fail(o.line, "<" + o.name + "> has several chunks but no <var_separator>");
            // A separator of ";" becomes ";\n", and an absent one becomes "\n". An output
            // direction is left as written; splitLines and LineReader fall back to "\n" when its
            // separator is empty.
            if (&d == &protocol_.input && (d.lineSeparator.empty() || d.lineSeparator.back() != '\n'))
                d.lineSeparator += '\n';  // as FlightGear does for its input
        }
    }

    // Records every field name, known or not, and returns false for a repeat, which the callers
    // then ignore.
    bool firstTime(std::vector<std::string>& seen, const std::string& name) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) return false;
        seen.push_back(name);
        return true;
    }

    // An empty element means false. On a bad value out is untouched and the error is already
    // recorded, so callers may ignore the result.
    bool boolean(const Open& o, std::string_view v, bool& out) {
        const std::string s = lower(v);
        if (s == "true" || s == "1") {
            out = true;
        } else if (s == "false" || s == "0" || s.empty()) {
            out = false;
        } else {
            fail(o.line, "<" + o.name + "> is " + doubleQuote(v) + ", not true or false");
            return false;
        }
        return true;
    }

    // from_chars accepts neither a leading plus nor trailing text as part of the number, so the
    // plus is skipped and the end compared: "1.5x" fails. It does read "inf" and "nan", which the
    // isfinite test turns away. As with boolean(), a failure is already recorded.
    bool number(const Open& o, std::string_view v, double& out) {
        const char* b = v.data();
        const char* e = b + v.size();
        if (b != e && *b == '+') ++b;
        auto [p, ec] = std::from_chars(b, e, out);
        if (v.empty() || ec != std::errc() || p != e || !std::isfinite(out)) {
            fail(o.line, "<" + o.name + "> is " + doubleQuote(v) + ", not a number");
            return false;
        }
        return true;
    }

    void directionField(const Open& o) {
        if (!firstTime(seen_, o.name)) return;  // FlightGear reads the first of each
        // The separators use the trimmed text, so one made of white space has to be written as a
        // keyword or an escape. Preamble and postamble use text_ untrimmed, because blanks and
        // line breaks around them are part of what is matched.
        std::string_view v = trim(text_);
        Direction& d = *current_;
        if (o.name == "binary_mode") {
            bool binary = false;
            if (boolean(o, v, binary) && binary) fail(o.line, "binary protocols are not read; use the ASCII form");
        } else if (o.name == "line_separator") {
            d.lineSeparator = separator(v);
        } else if (o.name == "var_separator") {
            d.varSeparator = separator(v);
        } else if (o.name == "preamble") {
            d.preamble = unescape(text_);
        } else if (o.name == "postamble") {
            d.postamble = unescape(text_);
        }
    }

    void chunkField(const Open& o) {
        if (!firstTime(chunkSeen_, o.name)) return;
        std::string_view v = trim(text_);
        Chunk& c = current_->chunks.back();
        if (o.name == "name") {
            c.name = v;
        } else if (o.name == "node") {
            c.node = v;
        } else if (o.name == "format") {
            c.format = unescape(v);
        } else if (o.name == "type") {
            // An empty <type> means int, the same as leaving the element out.
            static constexpr std::pair<std::string_view, ChunkType> types[] = {
                {"int", ChunkType::Int},       {"", ChunkType::Int},        {"bool", ChunkType::Bool},
                {"boolean", ChunkType::Bool},  {"float", ChunkType::Float}, {"double", ChunkType::Double},
                {"string", ChunkType::String}, {"byte", ChunkType::Byte},   {"word", ChunkType::Word},
                {"fixed", ChunkType::Fixed}};
            auto t = std::find_if(std::begin(types), std::end(types), [&](auto& p) { return p.first == v; });
            if (t == std::end(types))
                return fail(o.line, "<type> is " + doubleQuote(v) +
                                        ", not one of int, bool, float, double, string, byte, word, fixed");
            c.type = t->second;
        } else if (o.name == "factor") {
            // formatLine divides by the factor, so zero must not get past this point.
            if (number(o, v, c.factor) && c.factor == 0) fail(o.line, "<factor> is 0: the column would carry nothing");
        } else if (o.name == "offset") {
            number(o, v, c.offset);
        } else if (o.name == "min") {
            number(o, v, c.min);
        } else if (o.name == "max") {
            number(o, v, c.max);
        } else if (o.name == "relative") {
            boolean(o, v, c.relative);
        } else if (o.name == "wrap") {
            boolean(o, v, c.wrap);
        }
    }

    std::string file_;
    XML_Parser parser_;
    Protocol protocol_;
    // The path from the root to the innermost open element.
    std::vector<Open> stack_;
    std::string text_;
    std::string error_;
    // The direction being filled. It points into protocol_ and is set before any element with the
    // role Chunk or Field can exist.
    Direction* current_ = nullptr;
    std::vector<std::string> seen_, chunkSeen_;
    bool sawRoot_ = false, sawGeneric_ = false;
    int genericLine_ = 0;
};

bool isInteger(ChunkType t) {
    return t == ChunkType::Int || t == ChunkType::Bool || t == ChunkType::Byte || t == ChunkType::Word;
}

// Parses a field whole or not at all; blanks around it are allowed. A string column yields 0 so
// that later values keep their positions. An integer column refuses "3.0", since parsing stops at
// the point, and a number too large for its type is refused as well. An empty numeric field is an
// error, not 0.
bool parseField(ChunkType type, std::string_view field, double& out) {
    field = trim(field);
    if (type == ChunkType::String) {
        out = 0;
        return true;
    }
    const char* b = field.data();
    const char* e = b + field.size();
    if (b != e && *b == '+') ++b;
    if (b == e) return false;
    if (isInteger(type)) {
        long long v = 0;
        auto [p, ec] = std::from_chars(b, e, v);
        if (ec != std::errc() || p != e) return false;
        out = static_cast<double>(v);
        return true;
    }
    auto [p, ec] = std::from_chars(b, e, out, std::chars_format::general);
    return ec == std::errc() && p == e && std::isfinite(out);
}

}  // namespace

std::size_t Direction::maxLineLength() const {
    size_t n = chunks.size();
    // Three columns with "," and "\n" give 3 * 254 + 2 + 1 = 765 bytes. With 100 columns the sum
    // is 25500, so the 16384 of kMaxMessage applies. The test of n keeps the unsigned n - 1 from
    // wrapping when there are no chunks.
    size_t most = n * kMaxField + (n ? n - 1 : 0) * varSeparator.size() + lineSeparator.size();
    return std::min(most, kMaxMessage);
}

Protocol parseProtocol(std::string_view text, const std::string& file) { return Reader(file).read(text); }

Protocol loadProtocol(const std::string& file) {
    // A directory, FIFO or device is refused unread, as is a file too large.
    const std::vector<unsigned char> bytes = readRegularFile(file, kMaxFileSize);
    // The view borrows bytes, which lives until the return; the Protocol keeps its own strings.
    return parseProtocol(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file);
}

// "//a/b[0]//c/" becomes "a/b/c": empty parts vanish and a trailing "[0]" is cut from each part.
// Other indices stay, as in "b[1]" or "b[10]", and so does a part that is nothing but "[0]".
std::string normalisePath(std::string_view path) {
    std::string out;
    size_t i = 0;
    while (i < path.size() && path[i] == '/') ++i;
    while (i < path.size()) {
        size_t slash = path.find('/', i);
        std::string_view part = path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
        if (part.size() > 3 && part.substr(part.size() - 3) == "[0]") part.remove_suffix(3);
        if (!part.empty()) {
            if (!out.empty()) out += '/';
            out += part;
        }
        if (slash == std::string_view::npos) break;
        i = slash + 1;
    }
    return out;
}

const char* faultName(Fault f) {
    switch (f) {
        case Fault::TooFewFields:
            return "too few fields";
        case Fault::TooManyFields:
            return "too many fields";
        case Fault::NotANumber:
            return "not a number";
        case Fault::TooLong:
            return "too long";
        case Fault::Garbage:
            return "not text";
    }
    return "?";
}

std::uint64_t Counters::droppedTotal() const {
    std::uint64_t n = 0;
    for (auto d : dropped) n += d;
    return n;
}

// fault has meaning only when there is no packet. Its enumerator value is the index into dropped,
// so Fault and kFaultCount have to change together.
void Counters::count(const ParseResult& r) {
    if (r.packet)
        ++accepted;
    else
        ++dropped[static_cast<size_t>(r.fault)];
}

ParseResult parseLine(const Direction& d, std::string_view line) {
    ParseResult r;
    // Accepts lines that end in "\r\n" when the protocol names just "\n". It must come before the
    // control character test, which would reject the "\r".
    if (d.lineSeparator == "\n" && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // maxLineLength counts the separator, which the caller has removed, so its size is added back
    // here.
    if (line.size() + d.lineSeparator.size() > d.maxLineLength()) {
        r.fault = Fault::TooLong;
        return r;
    }
    // The unsigned type matters: as a signed char, bytes from 0x80 up would be negative and count
    // as control characters. Besides tab, a control character passes only if it occurs in the
    // column separator.
    for (unsigned char c : line) {
        bool control = c < 0x20 || c == 0x7F;
        if (control && c != '\t' && d.varSeparator.find(static_cast<char>(c)) == std::string::npos) {
            r.fault = Fault::Garbage;
            return r;
        }
    }
    Packet p;
    p.values.reserve(d.chunks.size());
    size_t pos = 0;
    // Ends after the last field of the line or at the first error. Fields are judged from left to
    // right, so with three number columns "1,x" is NotANumber, not TooFewFields, and "1,2," fails
    // on its empty third field.
    for (size_t i = 0;; ++i) {
        size_t next = d.varSeparator.empty() ? std::string_view::npos : line.find(d.varSeparator, pos);
        std::string_view field = line.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        // Tested before d.chunks[i] is used, so an extra field cannot index past the chunks.
        if (i == d.chunks.size()) {
            r.fault = Fault::TooManyFields;
            return r;
        }
        if (field.size() > kMaxField) {
            r.fault = Fault::TooLong;
            return r;
        }
        double v = 0;
        if (!parseField(d.chunks[i].type, field, v)) {
            r.fault = Fault::NotANumber;
            return r;
        }
        p.values.push_back(v);
        if (next == std::string_view::npos) break;
        pos = next + d.varSeparator.size();
    }
    if (p.values.size() < d.chunks.size()) {
        r.fault = Fault::TooFewFields;
        return r;
    }
    r.packet = std::move(p);
    return r;
}

// The lines are views into text, which must outlive them. The preamble is removed first, so the
// postamble is sought only in what is left and the two cannot share bytes.
std::vector<std::string_view> splitLines(const Direction& d, std::string_view text) {
    if (!d.preamble.empty() && text.substr(0, d.preamble.size()) == d.preamble) text.remove_prefix(d.preamble.size());
    if (!d.postamble.empty() && text.size() >= d.postamble.size() &&
        text.substr(text.size() - d.postamble.size()) == d.postamble)
        text.remove_suffix(d.postamble.size());
    std::vector<std::string_view> lines;
    // Never empty, so each round of the loop moves pos forward.
    const std::string& sep = d.lineSeparator.empty() ? std::string("\n") : d.lineSeparator;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = text.find(sep, pos);
        std::string_view line = text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        if (!line.empty()) lines.push_back(line);
        if (next == std::string_view::npos) break;
        pos = next + sep.size();
    }
    return lines;
}

// The separators are copied, so the Direction need not outlive the reader. The separator is never
// empty; next() relies on that to advance.
LineReader::LineReader(const Direction& d, Read read)
    : separator_(d.lineSeparator.empty() ? std::string("\n") : d.lineSeparator),
      preamble_(d.preamble),
      postamble_(d.postamble),
      read_(std::move(read)) {}

// Drops the bytes already taken, then appends one read. This moves the buffer's contents, which is
// why a line from next() lasts only until the next call. scan_ is never below pos_, so its
// subtraction cannot wrap. end_ needs no shift, since it is set after the last read.
void LineReader::fill() {
    if (pos_ > 0) {
        buffer_.erase(0, pos_);
        scan_ -= pos_;
        pos_ = 0;
    }
    // Read into a block of its own, kept: a short read costs only what it
    // brings.
    if (room_.size() < kBlock) room_.resize(kBlock);
    const std::size_t n = std::min(read_(room_.data(), kBlock), kBlock);
    buffer_.append(room_.data(), n);
    if (n == 0) ended_ = true;
}

// Each round looks for a separator in the part of the buffer known to hold lines, and reads more
// only if there is none. Once the end is reached and the last line is out, further calls keep
// returning nullopt.
std::optional<std::string_view> LineReader::next() {
    if (!started_) {
        started_ = true;
        while (!ended_ && buffer_.size() < preamble_.size()) fill();
        if (!preamble_.empty() && buffer_.compare(0, preamble_.size(), preamble_) == 0) pos_ = scan_ = preamble_.size();
    }
    const std::size_t sep = separator_.size(), post = postamble_.size();
    for (;;) {
        if (ended_ && !endKnown_) {
            // The postamble is cut from the end of what follows the preamble.
            // Until the end the last post bytes were never taken, so they
            // are all still here.
            endKnown_ = true;
            end_ = buffer_.size();
            if (post > 0 && end_ - pos_ >= post && buffer_.compare(end_ - post, post, postamble_) == 0) end_ -= post;
        }
        // Before the end, a line may end only before the last post bytes,
        // which may yet turn out to be the postamble.
        std::size_t limit = ended_ ? end_ : (buffer_.size() > post ? buffer_.size() - post : 0);
        // Right after the preamble, or with few bytes left, pos_ can lie beyond the held-back
        // limit; without this the unsigned limit - pos_ below would wrap.
        limit = std::max(limit, pos_);
        const std::size_t found = buffer_.find(separator_, std::min(scan_, limit));
        // A separator that reaches past limit may belong to the postamble, so it is treated as not
        // found and looked for again after the next read.
        if (found != std::string::npos && found + sep <= limit) {
            const std::string_view line(buffer_.data() + pos_, found - pos_);
            pos_ = scan_ = found + sep;
            // While skipping, this is the tail of a line whose start was already returned, so it
            // is dropped and normal reading resumes.
            if (std::exchange(skipping_, false) || line.empty()) continue;
            return line.substr(0, kMaxMessage + 1);
        }
        // No separator yet: one may still begin in the last sep - 1 bytes.
        scan_ = std::max(pos_, limit + 1 > sep ? limit + 1 - sep : 0);
        if (ended_) {
            const std::string_view line(buffer_.data() + pos_, limit - pos_);
            pos_ = scan_ = limit;
            if (std::exchange(skipping_, false) || line.empty()) return std::nullopt;
            return line.substr(0, kMaxMessage + 1);
        }
        // Up to sep - 1 of the last bytes may begin a separator, so this many bytes prove that at
        // least kMaxMessage + 1 belong to the line. That is enough for parseLine to report
        // TooLong.
        if (!skipping_ && limit - pos_ >= kMaxMessage + sep) {
            // Longer than any line FlightGear writes: its start stands for
            // it, the rest up to the next separator is dropped unread.
            long_.assign(buffer_, pos_, kMaxMessage + 1);
            skipping_ = true;
            pos_ = scan_;
            return std::string_view(long_);
        }
        // Gives up the bytes already searched, so the buffer stays small however long the rest of
        // the line is.
        if (skipping_) pos_ = scan_;
        fill();
    }
}

// Writes one column per chunk in chunk order. A missing or non-finite value counts as 0, and
// surplus values are ignored.
std::string formatLine(const Direction& d, const std::vector<double>& values) {
    std::string out;
    char field[64];
    for (size_t i = 0; i < d.chunks.size(); ++i) {
        if (i) out += d.varSeparator;
        const Chunk& c = d.chunks[i];
        double v = i < values.size() ? values[i] : 0.0;
        if (!std::isfinite(v)) v = 0;
        // The separator is already written, so the empty field still holds its column.
        if (c.type == ChunkType::String) continue;
        if (c.type == ChunkType::Bool) {
            out += v != 0 ? '1' : '0';
            continue;
        }
        // Inverts value = raw * factor + offset: with factor 2 and offset 10, a value of 50 is
        // sent as 20. Bool chunks have been written above without this step.
        double raw = (v - c.offset) / c.factor;
        if (isInteger(c.type)) {
            double whole = std::round(raw);
            // Clamped to the 32-bit range before the cast, because converting a double that does
            // not fit the integer type is undefined. Halves were rounded away from zero, so 2.5 is
            // sent as 3.
            whole = std::clamp(whole, -2147483648.0, 2147483647.0);
            std::snprintf(field, sizeof field, "%lld", static_cast<long long>(whole));
        } else {
            std::snprintf(field, sizeof field, "%.9g", raw);
        }
        out += field;
    }
    out += d.lineSeparator;
    return out;
}

}  // namespace panelhost::flightgear
