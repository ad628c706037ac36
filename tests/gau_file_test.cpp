// The Windows gauge files in dist/gauges, read byte by byte as the
// simulator's loader will meet them: a 32-bit relocatable DLL exporting only
// ImportTable and Linkage, importing from the three system DLLs only,
// without TLS, for subsystem 4.0, small, with its version resource and its
// 8-bit bitmaps exactly as jetpanel-art drew them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "host/core/pe_file.h"

namespace {

// What each module's file must be (from jetpanel_add_module).
struct GauModule {
    // The module name locates the art directory and the native .so and must equal the version's
    // InternalName; file is the name in dist and must equal OriginalFilename; description must
    // equal FileDescription.
    std::string module, file, description;
    // May be listed in any order, because the tests sort a copy before they compare.
    std::vector<std::uint32_t> bitmaps;
    std::uint32_t background;          // the root element's bitmap
    bool threadCallsOff;               // the entry point calls DisableThreadLibraryCalls
    // Written as "dll!function", in the order pe::importedFunctions reports them, since the lists
    // are compared element by element. DisableThreadLibraryCalls is left to threadCallsOff, which
    // puts it in front.
    std::vector<std::string> imports;  // its declaration's IMPORTS
};
// GoogleTest finds this by argument-dependent lookup and prints the file name for a parameter
// instead of its raw bytes.
void PrintTo(const GauModule& m, std::ostream* os) { *os << m.file; }
// The included lines are aggregate initialisers, so their values must follow the field order of
// GauModule. PeReader takes the front element, so the list must not be empty.
const std::vector<GauModule> kModules = {
#include "gau_modules.inc"
};

// A file that cannot be opened gives an empty vector, not an exception, so callers check for empty
// before they trust the bytes. Stream buffer iterators keep whitespace bytes, which formatted
// reading would skip.
std::vector<std::uint8_t> slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string gauPath(const GauModule& m) { return std::string(JETPANEL_DIST_DIR) + "/" + m.file; }

// The .bmp that jetpanel-art drew for the bitmap.
std::string artPath(const GauModule& m, std::uint32_t id) {
    // The longest name is 8 characters of "/bitmap_", 8 hex digits, 4 of ".bmp" and the
    // terminator: 21 bytes of the 32.
    char name[32];
    // Pads to at least four upper-case digits, so id 0x1A gives /bitmap_001A.bmp.
    std::snprintf(name, sizeof name, "/bitmap_%04X.bmp", id);
    return std::string(JETPANEL_ART_DIR) + "/" + m.module + name;
}

// For failure messages: 523 becomes "0x20B". Eight digits, the prefix and the terminator need 11
// of the 16 bytes.
std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Show turns one element into a std::string. The ids 1 and 2 shown with hex give "[0x1, 0x2]", and
// an empty list gives "[]".
template <class List, class Show>
std::string join(const List& list, Show show) {
    std::string s;
    for (const auto& v : list) s += (s.empty() ? "" : ", ") + show(v);
    return "[" + s + "]";
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative, hence the cast to unsigned char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class GauFile : public testing::TestWithParam<GauModule> {};

// Parses the file once, then checks headers, exports, imports, sections and resources in turn.
// Only a missing or unreadable file ends the test early; the other checks are EXPECTs, so one run
// reports every departure from the contract.
TEST_P(GauFile, MeetsTheLoadersContract) {
    const GauModule& m = GetParam();
    const std::string path = gauPath(m);
    const std::vector<std::uint8_t> bytes = slurp(path);
    ASSERT_FALSE(bytes.empty()) << path << ": missing or empty";
    pe::Image im;
    try {
        im = pe::read(bytes);
    } catch (const pe::Error& e) {
        FAIL() << path << ": " << e.what();
    }

    // A 32-bit i386 DLL that loads at whatever address it is given.
    EXPECT_EQ(im.machine, pe::kMachineI386) << path << ": machine " << hex(im.machine) << ", not i386";
    // All three bits must be set; masking with kinds lets other characteristics bits be present
    // without failing.
    const std::uint16_t kinds = pe::kExecutable | pe::kMachine32Bit | pe::kDll;
    EXPECT_EQ(im.characteristics & kinds, kinds)
        << path << ": characteristics " << hex(im.characteristics) << " do not make it a 32-bit DLL";
    // The flag and the directory are checked separately: a file could leave the stripped flag
    // clear and still carry no relocation data, and then it could not be moved from its preferred
    // address.
    EXPECT_FALSE(im.characteristics & pe::kRelocsStripped) << path << ": its relocations are stripped";
    EXPECT_NE(im.directories[pe::kRelocationDir].size, 0u) << path << ": no base relocations";
    EXPECT_TRUE(im.dllCharacteristics & pe::kDynamicBase)
        << path << ": DLL characteristics " << hex(im.dllCharacteristics) << " lack DYNAMIC_BASE";
    EXPECT_EQ(std::make_pair(im.subsystemMajor, im.subsystemMinor), std::make_pair(std::uint16_t{4}, std::uint16_t{0}))
        << path << ": subsystem version " << im.subsystemMajor << "." << im.subsystemMinor << ", not 4.0";

    // Sorted so that the comparison depends on the set of names, not on the order in the export
    // table.
    std::vector<std::string> exports = im.exportNames;
    std::sort(exports.begin(), exports.end());
    EXPECT_EQ(exports, (std::vector<std::string>{"ImportTable", "Linkage"}))
        << path << ": exports " << join(exports, [](const std::string& s) { return s; });
    // A function exported by ordinal alone has no name and would not show in the list above, so
    // the functions are counted as well.
    EXPECT_EQ(im.exportedFunctions, 2u) << path << ": " << im.exportedFunctions << " exported functions, not 2";

    // Kept in lower case because Windows ignores case in DLL names; each import is lowered before
    // the lookup, so KERNEL32.dll matches.
    const std::set<std::string> allowed = {"kernel32.dll", "user32.dll", "msvcrt.dll"};
    for (const std::string& dll : im.importDlls)
        EXPECT_TRUE(allowed.count(lower(dll))) << path << ": imports from " << dll;

    const pe::Directory tls = im.directories[pe::kTlsDir];
    EXPECT_TRUE(tls.rva == 0 && tls.size == 0) << path << ": has a TLS directory";
    // Sixty-four bits wide, so that adding several 32-bit section sizes cannot wrap round to a
    // small total and pass the limit.
    std::uint64_t codeAndData = 0;
    for (const pe::Section& s : im.sections) {
        EXPECT_NE(s.name, ".tls") << path << ": has a .tls section";
        // The larger size counts: uninitialised data takes memory but no file bytes, while file
        // alignment can make the stored size the larger. A section of 0x120 bytes stored in 0x200
        // adds 512. Resources and relocations are left out.
        if (s.name != ".rsrc" && s.name != ".reloc") codeAndData += std::max(s.virtualSize, s.rawSize);
    }
    EXPECT_LT(codeAndData, 16384u) << path << ": " << codeAndData << " bytes of code and data, not under 16 KiB";

    // Resources: one version, and exactly the declared bitmaps.
    int versions = 0;
    // Keyed by id, so walking it yields ascending ids. The pointers refer to elements of
    // im.resources, which must not be changed while the map is in use.
    std::map<std::uint32_t, const pe::Resource*> bitmaps;
    for (const pe::Resource& r : im.resources) {
        if (r.type == pe::kRtVersion) {
            ++versions;
            // Caught here inside the loop, so a garbled version resource is reported and the
            // remaining resources are still examined.
            try {
                const auto strings = pe::versionStrings(r.data);
                const auto d = strings.find("FileDescription");
                EXPECT_TRUE(d != strings.end() && d->second == m.description)
                    << path << ": file description '" << (d == strings.end() ? "(none)" : d->second) << "', not '"
                    << m.description << "'";
            } catch (const pe::Error& e) {
                ADD_FAILURE() << path << ": " << e.what();
            }
        }
        if (r.type == pe::kRtBitmap) {
            EXPECT_TRUE(r.name.empty()) << path << ": bitmap named '" << r.name << "', not numbered";
            // emplace refuses an id that is already there and returns false; the first bitmap
            // stays in the map and the repeat is reported.
            EXPECT_TRUE(bitmaps.emplace(r.id, &r).second) << path << ": bitmap " << hex(r.id) << " more than once";
        }
    }
    EXPECT_EQ(versions, 1) << path << ": " << versions << " version resources, not 1";

    // ids comes out of the map already in order, so only the declared copy needs sorting.
    // Comparing whole vectors catches both missing and extra bitmaps.
    std::vector<std::uint32_t> ids, declared = m.bitmaps;
    for (const auto& [id, r] : bitmaps) ids.push_back(id);
    std::sort(declared.begin(), declared.end());
    EXPECT_EQ(ids, declared) << path << ": bitmaps " << join(ids, hex) << ", declared " << join(declared, hex);

    for (const auto& [id, r] : bitmaps) {
        const std::string bitmap = path + ": bitmap " + hex(id);
        const std::string art = artPath(m, id);
        const std::vector<std::uint8_t> drawn = slurp(art);
        // One try for each bitmap: a fault in one is recorded and the loop goes on to the next.
        try {
            const pe::Dib dib = pe::readDib(r->data);
            EXPECT_EQ(dib.bitCount, 8) << bitmap << ": " << dib.bitCount << " bits per pixel, not 8";
            EXPECT_EQ(dib.compression, 0u) << bitmap << ": compressed (" << dib.compression << ")";
            // A missing drawing arrives here as an empty vector. The size is tested first, so
            // memcmp and the later subspan(14) never reach past the end.
            if (drawn.size() < 14 || std::memcmp(drawn.data(), "BM", 2) != 0) {
                ADD_FAILURE() << bitmap << ": no drawn bitmap " << art << " to compare with";
                continue;
            }
            // A .bmp file starts with a 14-byte file header that a bitmap resource does not have.
            // Without it both sides start at the DIB header and can be compared directly.
            const std::span<const std::uint8_t> drawnDib = std::span(drawn).subspan(14);
            const pe::Dib want = pe::readDib(drawnDib);
            EXPECT_TRUE(dib.width == want.width && dib.height == want.height)
                << bitmap << ": " << dib.width << " x " << dib.height << " pixels, drawn " << want.width << " x "
                << want.height;
            // Compares header, palette and pixels byte for byte. The size check before it is there
            // to give a clearer message when the dimensions are what differs.
            EXPECT_TRUE(std::ranges::equal(r->data, drawnDib)) << bitmap << ": differs from " << art;
        } catch (const pe::Error& e) {
            ADD_FAILURE() << bitmap << ": " << e.what();
        }
    }
}

// The file's name exactly as declared (Harlex_pk_b.GAU keeps its capitals),
// its version names, the records the loader reaches through Linkage down to
// the root's bitmap, and an entry point that imports what it calls.
TEST_P(GauFile, NameRecordsAndEntryAsDeclared) {
    const GauModule& m = GetParam();
    const std::string path = gauPath(m);
    // The directory's own entries are compared, because opening the path would also succeed with
    // different capitals on a file system that ignores case.
    bool listed = false;
    for (const auto& e : std::filesystem::directory_iterator(JETPANEL_DIST_DIR))
        listed = listed || e.path().filename().string() == m.file;
    EXPECT_TRUE(listed) << m.file << " is not in " << JETPANEL_DIST_DIR << " under that exact name";

    const std::vector<std::uint8_t> bytes = slurp(path);
    ASSERT_FALSE(bytes.empty()) << path << ": missing or empty";
    try {
        const pe::Image im = pe::read(bytes);
        for (const pe::Resource& r : im.resources) {
            if (r.type != pe::kRtVersion) continue;
            const auto strings = pe::versionStrings(r.data);
            // A missing key is read as an empty string, so it fails the comparison with a readable
            // message instead of making at() throw.
            EXPECT_EQ(strings.count("OriginalFilename") ? strings.at("OriginalFilename") : "", m.file) << path;
            EXPECT_EQ(strings.count("InternalName") ? strings.at("InternalName") : "", m.module) << path;
        }

        // Linkage, its one gauge, the gauge's element list, the root.
        ASSERT_TRUE(im.exports.count("Linkage")) << path << ": no Linkage";
        // Reads a 32-bit value at an RVA; the field name is passed along for the reader's fault
        // message. A pointer stored in the file is an absolute address, so each one goes through
        // pe::rvaOf before it is followed.
        const auto word = [&](std::uint32_t rva, const char* field) { return pe::u32At(bytes, im, rva, field); };
        const std::uint32_t linkage = im.exports.at("Linkage");
        EXPECT_EQ(word(linkage, "Linkage"), 0x13u) << path << ": module identifier";
        // The chain runs from Linkage to the gauge header, to its element list, to the root. With
        // an image base of 0x10000000, a stored pointer 0x10003010 becomes RVA 0x3010. A bad link
        // throws pe::Error, which ends the test at the catch below.
        const std::uint32_t gauge = pe::rvaOf(im, word(linkage + 24, "Linkage gauge table"), "gauge header");
        EXPECT_EQ(word(gauge, "GaugeHeader"), 610u) << path << ": header version";
        const std::string name =
            pe::stringAt(bytes, im, pe::rvaOf(im, word(gauge + 4, "GaugeHeader"), "gauge name"), "gauge name");
        EXPECT_FALSE(name.empty()) << path << ": no gauge name";
        const std::uint32_t list = pe::rvaOf(im, word(gauge + 8, "GaugeHeader"), "element list");
        // The first pointer in the list is taken as the root, whose second word holds the bitmap
        // id.
        const std::uint32_t root = pe::rvaOf(im, word(list, "element list"), "root element");
        EXPECT_EQ(word(root, "root element"), 0u) << path << ": the root is not a static element";
        EXPECT_EQ(word(root + 4, "root element"), m.background)
            << path << ": gauge '" << name << "' has background " << hex(word(root + 4, "root element"))
            << ", declared " << hex(m.background);

        // The entry point is code, and DisableThreadLibraryCalls is imported
        // exactly where it is declared.
        bool inCode = false;
        // The lower bound is tested first, so the unsigned subtraction cannot wrap, and no sum of
        // address and size can overflow. With .text at 0x1000 and a size of 0x800, entry points
        // 0x1000 to 0x17FF pass.
        for (const pe::Section& s : im.sections)
            inCode = inCode || (s.name == ".text" && im.entryPoint >= s.virtualAddress &&
                                im.entryPoint - s.virtualAddress < std::max(s.virtualSize, s.rawSize));
        EXPECT_TRUE(inCode) << path << ": entry point " << hex(im.entryPoint) << " is not in .text";
        bool disables = false;
        for (const auto& [dll, functions] : im.imports)
            if (lower(dll) == "kernel32.dll")
                disables =
                    std::find(functions.begin(), functions.end(), "DisableThreadLibraryCalls") != functions.end();
        // Equality checks both directions: a declared call that is absent fails, and so does an
        // import nobody declared.
        EXPECT_EQ(disables, m.threadCallsOff)
            << path
            << (m.threadCallsOff ? ": its entry point does not switch off thread notifications"
                                 : ": its entry point switches off thread notifications");
    } catch (const pe::Error& e) {
        FAIL() << path << ": " << e.what();
    }
}

// What each module imports, function by function, is what its declaration
// says (jetpanel_add_module's THREAD_CALLS_OFF and IMPORTS): the readouts
// formatted with USER32's wsprintfA or msvcrt's _vsnprintf, the entry point
// that switches off thread notifications; the rest import nothing.
TEST_P(GauFile, ImportsExactlyWhatItCalls) {
    const GauModule& m = GetParam();
    std::vector<std::string> want;
    // Goes in first because the comparison below is ordered, and the declared imports follow it.
    if (m.threadCallsOff) want.push_back("kernel32.dll!DisableThreadLibraryCalls");
    want.insert(want.end(), m.imports.begin(), m.imports.end());
    const std::string path = gauPath(m);
    const std::vector<std::uint8_t> bytes = slurp(path);
    ASSERT_FALSE(bytes.empty()) << path << ": missing or empty";
    try {
        const std::vector<std::string> got = pe::importedFunctions(pe::read(bytes));
        const auto show = [](const std::string& s) { return s; };
        EXPECT_EQ(got, want) << path << ": imports " << join(got, show) << ", not " << join(want, show)
                             << " (its jetpanel_add_module declares THREAD_CALLS_OFF and IMPORTS)";
    } catch (const pe::Error& e) {
        FAIL() << path << ": " << e.what();
    }
}

// The simulator's generation of processors has an x87 and no SSE: the code
// uses no xmm register and none of SSE's other instructions (objdump's
// disassembly, one instruction a line).
TEST_P(GauFile, RunsWithoutSse) {
    // Leaving out the raw instruction bytes keeps the listing to addresses, symbols and mnemonics,
    // which is the text searched below.
    const std::string command = std::string(JETPANEL_OBJDUMP) + " -d --no-show-raw-insn '" + gauPath(GetParam()) + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::string listing;
    char chunk[4096];
    // Reads until end of file before pclose, so objdump is not stopped by a full or closed pipe
    // while it is still writing.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) listing.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0) << command;
    // An empty listing would pass the search below without having looked at any code, so a .text
    // heading is required first.
    ASSERT_NE(listing.find("<.text>:"), std::string::npos) << command << ": no code listed";
    std::istringstream lines(listing);
    // Matches parts of words, so "fence" covers lfence, mfence and sfence, and "mxcsr" covers
    // ldmxcsr and stmxcsr. fisttp is listed because it works on the x87 stack and would not show
    // an xmm register.
    for (std::string line; std::getline(lines, line);)
        for (const char* sse : {"%xmm", "mxcsr", "fence", "movnti", "prefetch", "fisttp", "clflush"})
            EXPECT_EQ(line.find(sse), std::string::npos) << line;
}

// The native panelhost's output and exit status for its arguments.
std::pair<int, std::string> panelhost(const std::string& arguments) {
    // Standard error is merged into the output, so a failed run's message reaches the caller and
    // can be shown or checked.
    const std::string command = std::string(PANELHOST_BIN) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "cannot run " + command};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    // A process ended by a signal has no exit status and gives -1, which matches neither the 0 nor
    // the 1 the tests expect.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// panelhost info of the .gau, read without running it, says what the native
// module's info says of the same gauge, and lists the file's own bitmaps,
// imports and exports.
TEST_P(GauFile, InfoReadsTheFileLikeTheModule) {
    const GauModule& m = GetParam();
    // The status is asserted before parsing, so a failure shows panelhost's own message instead of
    // a JSON syntax error.
    const auto [gauStatus, gauOut] = panelhost("info '" + gauPath(m) + "'");
    ASSERT_EQ(gauStatus, 0) << gauOut;
    const auto [soStatus, soOut] = panelhost("info '" + std::string(JETPANEL_MODULE_DIR) + "/" + m.module + ".so'");
    ASSERT_EQ(soStatus, 0) << soOut;
    const auto gau = nlohmann::json::parse(gauOut), so = nlohmann::json::parse(soOut);
    for (const char* key : {"gauge", "width", "background"}) EXPECT_EQ(gau[key], so[key]) << m.file << ": " << key;

    // The test reads the same file with pe::read, so the imports that info prints are checked
    // against the reader's result as well as the ids against the declaration.
    const pe::Image im = pe::read(slurp(gauPath(m)));
    std::vector<std::uint32_t> ids;
    for (const auto& b : gau["bitmaps"]) ids.push_back(b["id"]);
    std::vector<std::uint32_t> declared = m.bitmaps;
    std::sort(declared.begin(), declared.end());
    // Both lists are sorted, so the order in which info prints the bitmaps does not matter; the
    // imports and exports below are compared in order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, declared) << m.file;
    EXPECT_EQ(gau["imports"].get<std::vector<std::string>>(), pe::importedFunctions(im)) << m.file;
    EXPECT_EQ(gau["exports"], nlohmann::json({"ImportTable", "Linkage"})) << m.file;
    EXPECT_EQ(gau["version"]["InternalName"], m.module) << m.file;
}

// GoogleTest allows only letters, digits and underscores in these names, so "a-b" becomes "a_b".
// Names must stay unique: two modules that differ only in such a character would collide.
INSTANTIATE_TEST_SUITE_P(Dist, GauFile, testing::ValuesIn(kModules), [](const auto& info) {
    std::string name = info.param.module;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// The reader itself, on damaged copies of a real gauge file: every fault is
// a pe::Error that says what is wrong.
class PeReader : public testing::Test {
protected:
    // Runs before each test, so each starts from an undamaged file. A failed assertion here keeps
    // the test body from running.
    void SetUp() override {
        good_ = slurp(gauPath(kModules.front()));
        ASSERT_FALSE(good_.empty()) << gauPath(kModules.front()) << ": missing or empty";
        image_ = pe::read(good_);
    }

    // The file offset of an RVA inside a section of the good file.
    std::size_t fileOffset(std::uint32_t rva) const {
        // Only bytes stored in the file count, hence rawSize alone. For a section at RVA 0x2000
        // stored at 0x600, RVA 0x2010 gives offset 0x610.
        for (const pe::Section& s : image_.sections)
            if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize)
                return s.rawOffset + (rva - s.virtualAddress);
        // ADD_FAILURE marks the test as failed but does not stop it, so a value must still be
        // returned.
        ADD_FAILURE() << "RVA " << hex(rva) << " in no section";
        return 0;
    }
    // Writes the low byte first, as PE files store numbers: 0xFFFFFFF0 becomes F0 FF FF FF. at()
    // throws if the position lies outside the buffer.
    static void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> 8 * i);
    }
    // The DOS header keeps the PE header's offset at 0x3C, low byte first. It is read from good_,
    // so it holds for a damaged copy too.
    std::uint32_t peAt() const { return good_[0x3C] | good_[0x3D] << 8 | good_[0x3E] << 16 | good_[0x3F] << 24; }

    // Catches pe::Error alone; another exception type escapes and fails the test. The text
    // returned when nothing is thrown contains none of the expected faults, so a read that
    // succeeds fails the caller's search.
    static std::string faultOf(const std::function<void()>& read) {
        try {
            read();
        } catch (const pe::Error& e) {
            return e.what();
        }
        return "(read without a fault)";
    }

    // Tests damage copies of this and leave it as it is, because image_ and peAt() describe these
    // bytes.
    std::vector<std::uint8_t> good_;
    pe::Image image_;
};

TEST_F(PeReader, RefusesGarbledFiles) {
    using Bytes = std::vector<std::uint8_t>;
    // File offset of the resource tree's root directory. Its header is 16 bytes with the count of
    // numbered entries at 14, so the first entry's target is at 20.
    const std::size_t resources = fileOffset(image_.directories[pe::kResourceDir].rva);
    // Offsets from the PE header: the section count is at 6, the optional header starts at 24
    // after signature and file header, its data directories follow 96 bytes later at 8 bytes each,
    // and the section table comes after its 224 bytes. Cutting 20 bytes into that table splits the
    // first 40-byte entry.
    const struct {
        const char* what;
        // Changing the byte at 25 turns magic 0x10B into 0x20B. In a resource entry the top bit of
        // the target means a subdirectory: writing 0 makes it data where a directory belongs, and
        // 0x80000000 makes it a directory at offset 0, the root itself.
        std::function<void(Bytes&)> damage;
        const char* fault;
    } cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "DOS header at 0x0 runs past the end of the file"},
        {"cut in the DOS header", [](Bytes& b) { b.resize(0x3E); }, "PE header offset"},
        {"not MZ", [](Bytes& b) { b[0] = 'X'; }, "no MZ signature"},
        {"PE header far away", [](Bytes& b) { put32(b, 0x3C, 0xFFFFFFF0); }, "PE signature at 0xFFFFFFF0 runs past"},
        {"no PE signature", [&](Bytes& b) { b[peAt()] = 'Q'; }, "no PE signature"},
        {"64-bit optional header", [&](Bytes& b) { b[peAt() + 25] = 0x02; }, "magic 0x20B, not PE32"},
        {"cut in the section table", [&](Bytes& b) { b.resize(peAt() + 24 + 224 + 20); }, "section table"},
        {"65535 sections", [&](Bytes& b) { b[peAt() + 6] = b[peAt() + 7] = 0xFF; }, "section table"},
        {"one byte short", [](Bytes& b) { b.pop_back(); }, "runs past the end of the file"},
        {"resources in no section", [&](Bytes& b) { put32(b, peAt() + 24 + 96 + 8 * pe::kResourceDir, 0x7FFF0000); },
         "resource directory at RVA 0x7FFF0000 is in no section"},
        {"resource type is data", [&](Bytes& b) { put32(b, resources + 20, 0); }, "type entry points at data"},
        {"resource tree loops to its root", [&](Bytes& b) { put32(b, resources + 20, 0x80000000); },
         "resource directory at 0x0 is reached twice"},
        {"resource entries past the tree", [&](Bytes& b) { b[resources + 14] = b[resources + 15] = 0xFF; },
         "resource directory entries"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so one kind of damage cannot hide or cause the fault of the
        // next.
        Bytes b = good_;
        c.damage(b);
        const std::string fault = faultOf([&] { pe::read(b); });
        EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
    }
}

TEST_F(PeReader, EveryCutFileIsAFault) {
    for (int k = 0; k < 64; ++k) {
        // Multiplies before dividing to keep the steps even: 6400 bytes with k = 1 leaves 100. k
        // stops at 63, so the cut is always shorter than the file, and k = 0 tests an empty one.
        const std::vector<std::uint8_t> cut(good_.begin(), good_.begin() + good_.size() * k / 64);
        EXPECT_NE(faultOf([&] { pe::read(cut); }).find("runs past"), std::string::npos) << cut.size() << " bytes";
    }
}

// panelhost info of a damaged .gau: exit 1 and one line naming the fault.
TEST_F(PeReader, InfoOfADamagedFileIsOneLineOfError) {
    std::vector<std::uint8_t> renamed = good_;
    // The length 8 keeps the terminating zero in the search, so a longer word that begins with
    // Linkage does not match.
    const std::string linkage("Linkage\0", 8);
    const auto at = std::search(renamed.begin(), renamed.end(), linkage.begin(), linkage.end());
    ASSERT_NE(at, renamed.end());
    // Makes the name "Linkagf". The length stays the same, so every offset in the file still holds
    // and the missing export is the only difference.
    at[6] = 'f';
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* fault;
    } cases[] = {
        {"cut in half", {good_.begin(), good_.begin() + good_.size() / 2}, "runs past the end of the file"},
        {"no Linkage", renamed, "not a gauge module: it exports no Linkage\n"},
        {"only MZ", {'M', 'Z'}, "runs past the end of the file"},
    };
    const std::string path = testing::TempDir() + "damaged.gau";
    for (const auto& c : cases) {
        // Opening truncates the file left by the previous case. The temporary stream closes at the
        // end of this statement, so the bytes are on file before panelhost reads them.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
        const auto [status, out] = panelhost("info '" + path + "'");
        EXPECT_EQ(status, 1) << c.what << ": " << out;
        // rfind with position 0 can match only at the very start, so this tests that the output
        // begins with the prefix.
        EXPECT_EQ(out.rfind("panelhost: " + path + ": not a gauge module: ", 0), 0u) << c.what << ": " << out;
        EXPECT_NE(out.find(c.fault), std::string::npos) << c.what << ": " << out;
        // The first and last occurrence are the same position only if the phrase appears once, so
        // the fault is not wrapped in the same message twice.
        EXPECT_EQ(out.find("gauge module"), out.rfind("gauge module")) << c.what << ", said twice: " << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.what << ": " << out;
    }
    std::filesystem::remove(path);
}

TEST_F(PeReader, RefusesCutResources) {
    std::span<const std::uint8_t> version, bitmap;
    // The largest bitmap, the background: its palette runs past the first 60 bytes.
    for (const pe::Resource& r : image_.resources)
        if (r.type == pe::kRtVersion)
            version = r.data;
        else if (r.data.size() > bitmap.size())
            bitmap = r.data;
    ASSERT_FALSE(version.empty() || bitmap.empty());
    // Half the resource is shorter than the length its own header states.
    EXPECT_NE(faultOf([&] { pe::versionStrings(version.first(version.size() / 2)); }).find("bad length"),
              std::string::npos);
    EXPECT_NE(faultOf([&] { pe::versionStrings(bitmap); }).find("version"), std::string::npos);
    // Sixty bytes hold the 40-byte header and 20 bytes of palette, which is five colours of four
    // bytes, so the header is read and the palette is where it fails.
    EXPECT_NE(faultOf([&] { pe::readDib(bitmap.first(60)); }).find("bitmap palette"), std::string::npos);
    // One byte less leaves header and palette whole, so the fault has to come from the pixel data.
    EXPECT_NE(faultOf([&] { pe::readDib(bitmap.first(bitmap.size() - 1)); }).find("bitmap pixels"), std::string::npos);
}

}  // namespace
