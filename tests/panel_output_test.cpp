// What panelhost writes and what it will not write over: panelcfg copies
// only pictures, under names of their own, never through a link; no output
// replaces the run's own inputs; a file replaced keeps its mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/panel/panel.h"
#include "tests/support.h"

using testing_support::sourcePath;
using testing_support::tempPath;
using testing_support::writeTemp;
namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A 24-bit BMP of 2 x 2 pixels of one colour.
std::string bmp(unsigned char blue) {
    std::string b = "BM";
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
    };
    const auto u16 = [&](std::uint32_t v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); };
    u32(54 + 16), u32(0), u32(54), u32(40), u32(2), u32(2), u16(1), u16(24), u32(0), u32(16), u32(0), u32(0), u32(0),
        u32(0);
    for (int row = 0; row < 2; ++row) b += std::string{char(blue), 0, 0, char(blue), 0, 0, 0, 0};
    return b;
}

const std::string kModules = " --modules " JETPANEL_MODULE_DIR;

}  // namespace

TEST(PanelcfgOutput, CopiesOnlyPicturesUnderNamesOfTheirOwn) {
    writeTemp("cfgout/a/bg.bmp", bmp(0x10));
    writeTemp("cfgout/b/bg.bmp", bmp(0x20));
    const std::string ini = writeTemp("cfgout/panel.ini",
                                      "[panel]\nsize = 100, 100\nbackground = a/bg.bmp\n"
                                      "[window]\nid = 5\nposition = 0, 0\nsize = 50, 50\nbackground = b/bg.bmp\n"
                                      "[window]\nid = 6\nposition = 50, 50\nsize = 50, 50\nbackground = a/bg.bmp\n");
    fs::create_directories(tempPath("cfgout/out"));
    const std::string cfg = tempPath("cfgout/out/panel.cfg");
    auto r = testing_support::panelhost("panelcfg " + ini + " -o " + cfg);
    ASSERT_EQ(r.status, 0) << r.err;
    // One picture each: the clash renamed, the same file used twice copied once.
    EXPECT_EQ(slurp(tempPath("cfgout/out/bg.bmp")), bmp(0x10));
    EXPECT_EQ(slurp(tempPath("cfgout/out/bg_2.bmp")), bmp(0x20));
    EXPECT_FALSE(fs::exists(tempPath("cfgout/out/bg_3.bmp")));
    const std::string text = slurp(cfg);
    EXPECT_NE(text.find("[Window00]\r\nfile=bg.bmp"), std::string::npos) << text;
    EXPECT_NE(text.find("[Window01]\r\nfile=bg_2.bmp"), std::string::npos) << text;
    EXPECT_NE(text.find("[Window02]\r\nfile=bg.bmp"), std::string::npos) << text;

    // A file that is not a picture is not copied, whatever it is, nor one
    // that render cannot read: a bitmap's header followed by text.
    for (const char* file : {"/etc/passwd", "notes.txt", "fake.bmp"}) {
        SCOPED_TRACE(file);
        writeTemp("cfgout/notes.txt", "private\n");
        std::string header = bmp(0x10).substr(0, 54);
        header[18] = header[22] = 100;  // 100 x 100 pixels, none of them there
        writeTemp("cfgout/fake.bmp", header + "private notes, not pixels\n");
        const std::string bad =
            writeTemp("cfgout/bad.ini", std::string("[panel]\nsize = 10, 10\nbackground = ") + file + "\n");
        fs::create_directories(tempPath("cfgout/out2"));
        r = testing_support::panelhost("panelcfg " + bad + " -o " + tempPath("cfgout/out2/panel.cfg"));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("bad.ini: line 3: background: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("panelcfg copies only BMP and PNG pictures"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(tempPath("cfgout/out2/") + fs::path(file).filename().string()));
        EXPECT_FALSE(fs::exists(tempPath("cfgout/out2/panel.cfg")));
    }
}

// The files beside panel.cfg are never written through a symbolic link, nor
// over the panel's own files; a folder that is not there is named.
TEST(PanelcfgOutput, SideFilesAreFilesOfTheirOwn) {
    const std::string ini = writeTemp("side/mine.ini", "[panel]\nsize = 10, 10\n");
    fs::create_directories(tempPath("side/shared"));
    const std::string other = writeTemp("side/other.bmp", "someone else's");
    fs::remove(tempPath("side/shared/mine.bmp"));
    fs::create_symlink(other, tempPath("side/shared/mine.bmp"));
    auto r = testing_support::panelhost("panelcfg " + ini + " -o " + tempPath("side/shared/panel.cfg"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("shared/mine.bmp: it is a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(other), "someone else's");

    r = testing_support::panelhost("panelcfg " + ini + " -o " + ini);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + ini + ": it is the panel file"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(ini), "[panel]\nsize = 10, 10\n");

    r = testing_support::panelhost("panelcfg " + ini + " -o " + tempPath("side/none/panel.cfg"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + tempPath("side/none/panel.cfg") + ": there is no folder"), std::string::npos)
        << r.err;

    // Our TACAN window's title says what it is.
    fs::create_directories(tempPath("side/jet"));
    r = testing_support::panelhost("panelcfg " + sourcePath("panels/jetpanel.ini") + " -o " +
                                   tempPath("side/jet/panel.cfg"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(tempPath("side/jet/panel.cfg")).find("Window01=TACAN\r\n"), std::string::npos);
}

// Every gauge of a window gets a key of its own, past a hundred.
TEST(PanelcfgOutput, GaugeKeysAreUnique) {
    panelhost::PanelLayout layout;
    layout.file = tempPath("keys/many.ini");
    layout.width = layout.height = 100;
    for (int i = 0; i < 101; ++i) {
        panelhost::PanelGauge g;
        g.module = "Vemo.OILP";
        g.name = "vemo.oilp";
        layout.gauges.push_back(g);
    }
    fs::create_directories(tempPath("keys"));
    panelhost::writePanelCfg(layout, tempPath("keys/panel.cfg"));
    const std::string text = slurp(tempPath("keys/panel.cfg"));
    EXPECT_EQ(text.find("\r\ngauge00="), text.rfind("\r\ngauge00="));
    EXPECT_NE(text.find("\r\ngauge99="), std::string::npos);
    EXPECT_NE(text.find("\r\ngauge100="), std::string::npos);
}

// run and render never write their picture over what they read.
TEST(PanelcfgOutput, OutputsRefuseTheRunsInputs) {
    const std::string flight = writeTemp("inputs/short.flight", "0 set TOK_AIRSPEED=100\n1 set TOK_AIRSPEED=120\n");
    const std::string ini =
        writeTemp("inputs/oil.ini", "[panel]\nsize = 200, 200\nmodules = " JETPANEL_MODULE_DIR
                                    "\n"
                                    "[gauge]\nmodule = Vemo.OILP\nname = vemo.oilp\nposition = 0, 0\n");
    // A panel of a module copied for the test: the copy is what is at stake.
    fs::create_directories(tempPath("inputs/modules"));
    const std::string module = tempPath("inputs/modules/Vemo.OILP.so");
    fs::copy_file(testing_support::modulePath("Vemo.OILP"), module, fs::copy_options::overwrite_existing);
    const std::string own = writeTemp("inputs/own.ini",
                                      "[panel]\nsize = 200, 200\nmodules = modules\n"
                                      "[gauge]\nmodule = Vemo.OILP\nname = vemo.oilp\nposition = 0, 0\n");
    const std::string iniText = slurp(ini), flightText = slurp(flight), moduleBytes = slurp(module);
    const struct {
        std::string args, message;
    } cases[] = {
        {"render --panel " + own + " -o " + module, "it is a module file of this run"},
        {"run " + own + " --scenario " + flight + " --at 1 -o " + module, "it is a module file of this run"},
        {"run " + own + " --scenario " + flight + " --video " + module, "it is a module file of this run"},
        {"run " + ini + " --scenario " + flight + " --at 1 -o " + ini, "it is the panel file of this run"},
        {"run " + ini + " --scenario " + flight + " --at 1 -o " + flight, "it is the scenario of this run"},
        {"run " + ini + " --scenario " + flight + " --video " + flight, "it is the scenario of this run"},
        {"render --panel " + ini + " -o " + ini, "it is the panel file of this run"},
        {"render " + testing_support::modulePath("Vemo.OILP") + " -o " + testing_support::modulePath("Vemo.OILP"),
         "it is the module file of this run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = testing_support::panelhost(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(slurp(ini), iniText);
    EXPECT_EQ(slurp(flight), flightText);
    EXPECT_EQ(slurp(module), moduleBytes);
}

// A picture written over a private, hard-linked file keeps its mode.
TEST(PanelcfgOutput, AReplacedFileKeepsItsMode) {
    const std::string png = writeTemp("mode/priv.png", "old");
    ASSERT_EQ(chmod(png.c_str(), 0600), 0);
    fs::remove(tempPath("mode/link.png"));
    fs::create_hard_link(png, tempPath("mode/link.png"));
    const auto r = testing_support::panelhost("render " + testing_support::modulePath("Vemo.OILP") + " -o " + png);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(png.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}
