// jetpanel-art [--density=D] ARTSET OUTDIR MODULE ID...
//
// Draws the bitmaps of one art set and writes OUTDIR/MODULE.res (the
// resource container the module carries), OUTDIR/bitmap_XXXX.bmp for the
// Windows resource compiler and OUTDIR/bitmap_XXXX.png previews. The ids the
// set draws must be exactly the ids the module declares.
//
// With --density=D (2, 3 or 4) it draws the same set at D times the 1x size
// instead and writes OUTDIR/MODULE.resDx, the compressed container of the
// native module's section .jetpanel.resDx, and OUTDIR/bitmap_XXXX@Dx.png previews.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "art/artset.h"

namespace {

// Carries a message complete in itself. It does not derive from std::exception, so main needs a
// separate handler for it.
struct Failure {
    std::string message;
};

std::string hexId(art::u32 id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", id);
    return text;
}

std::string list(const std::set<art::u32>& ids) {
    std::string s;
    for (art::u32 id : ids) s += (s.empty() ? "" : ", ") + hexId(id);
    return s.empty() ? "nothing" : s;
}

// Base 0 takes decimal, 0x hexadecimal and leading-zero octal alike, so 101 and 0x65 are the same
// id. errno is cleared first because strtoul sets it on overflow but never resets it. Empty text,
// trailing characters and values above 0xFFFF are refused.
art::u32 parseId(const char* text) {
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (errno || end == text || *end || v > 0xFFFF) throw Failure{"bad bitmap id '" + std::string(text) + "'"};
    return art::u32(v);
}

int run(int argc, char** argv) {
    int density = 1;
    if (argc > 1 && std::string(argv[1]).rfind("--density=", 0) == 0) {
        const std::string d = std::string(argv[1]).substr(10);
        if (d != "1" && d != "2" && d != "3" && d != "4") throw Failure{"bad density '" + d + "' (1 to 4)"};
        density = std::stoi(d);
        --argc;
        ++argv;
    }
    if (argc < 5) throw Failure{"usage: jetpanel-art [--density=D] ARTSET OUTDIR MODULE ID..."};
    const std::string setName = argv[1];
    const std::filesystem::path outDir = argv[2];
    const std::string module = argv[3];

    std::set<art::u32> declared;
    for (int i = 4; i < argc; ++i)
        if (!declared.insert(parseId(argv[i])).second)
            throw Failure{"the module declares " + std::string(argv[i]) + " twice"};

    const art::ArtSet* set = nullptr;
    for (const art::ArtSet& s : art::artSets())
        if (setName == s.name) set = &s;
    if (!set) {
        std::string known;
        for (const art::ArtSet& s : art::artSets()) known += (known.empty() ? "" : ", ") + std::string(s.name);
        throw Failure{"unknown art set '" + setName + "' (known: " + known + ")"};
    }

    std::vector<art::Piece> pieces;
    art::setDensity(density);
    set->draw(pieces);

    std::set<art::u32> drawn;
    for (const art::Piece& p : pieces) {
        if (!drawn.insert(p.id).second) throw Failure{setName + " drew " + hexId(p.id) + " twice"};
        if (p.bitmap.width != p.size.width * density || p.bitmap.height != p.size.height * density)
            throw Failure{setName + " drew " + hexId(p.id) + " at " + std::to_string(p.bitmap.width) + " x " +
                          std::to_string(p.bitmap.height) + " but its geometry is " + std::to_string(p.size.width) +
                          " x " + std::to_string(p.size.height) +
                          (density > 1 ? " at density " + std::to_string(density) : std::string())};
    }
    if (drawn != declared)
        throw Failure{setName + " drew " + list(drawn) + " but the module declares " + list(declared)};

    std::filesystem::create_directories(outDir);
    const std::string suffix = density > 1 ? "@" + std::to_string(density) + "x" : "";
    for (const art::Piece& p : pieces) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "bitmap_%04X", p.id);
        // The Windows files get the 1x bitmaps only.
        if (density == 1) art::writeFileAtomic(outDir / (std::string(stem) + ".bmp"), art::encodeBmpFile(p.bitmap));
        art::writeFileAtomic(outDir / (std::string(stem) + suffix + ".png"), art::encodePng(p.bitmap));
    }
    // Last, so that the build's output exists only when everything else does.
    const std::string container = density > 1 ? ".res" + std::to_string(density) + "x" : ".res";
    art::writeFileAtomic(outDir / (module + container),
                         density > 1 ? art::encodeDenseContainer(pieces) : art::encodeContainer(pieces));
    return 0;
}

}  // namespace

// The caches are released here only after a run that succeeds; both handlers fall through to exit
// status 1.
int main(int argc, char** argv) {
    try {
        const int status = run(argc, argv);
        art::releaseCaches();
        return status;
    } catch (const Failure& f) {
        std::fprintf(stderr, "jetpanel-art: %s\n", f.message.c_str());
    } catch (const std::exception& e) {
        // These messages need not mention the art set, so the first argument is put in front.
        std::fprintf(stderr, "jetpanel-art: %s: %s\n", argc > 1 ? argv[1] : "?", e.what());
    }
    return 1;
}
