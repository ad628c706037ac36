// The living panel drawn: the demo flight on the whole panel at telling
// moments (gear lamps, the TACAN head, the COM readout), a scenario's
// clicks on the flight instruments, and the same frames from the same run.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "framework/catalogue.h"
#include "host/pipeline/pipeline.h"
#include "host/render/render.h"
#include "tests/support.h"

using namespace panelhost;

namespace {

// Channels run from 0 to 255 and are held as int, so a check such as c.r + 60 cannot wrap.
struct Rgb {
    int r, g, b;
};

// The coordinates are cut down to whole pixels, so 75.9 reads pixel 75. They are not checked: the
// caller keeps them inside the picture. Cairo needs the flush before its pixels are read directly.
Rgb at(cairo_surface_t* s, double x, double y) {
    cairo_surface_flush(s);
    // The stride counts bytes, so the row is found on the byte pointer before it is read as 32-bit
    // pixels.
    const unsigned char* row =
        cairo_image_surface_get_data(s) + static_cast<int>(y) * cairo_image_surface_get_stride(s);
    // Blue is in the lowest byte, then green and red; the top byte is dropped. 0xFF2B2F33 gives
    // 43, 47, 51.
    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[static_cast<int>(x)];
    return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}

// Rgb has no == of its own, so tests compare two colours through this text as well as printing it.
std::string show(Rgb c) {
    return "rgb(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Keeps the panel's picture and its gauges' texts at chosen moments.
class Snapshots : public Sink {
public:
    // Maps each time asked for to the update that shows it, since the pipeline speaks in updates.
    // If two times fall on the same update, the later one in the list takes the entry and the
    // earlier gets no shot.
    explicit Snapshots(std::vector<double> times) {
        for (double t : times) wanted_[updateAt(t)] = t;
    }
    // The renderer needs the panel, which the sink first sees here; frame() uses the renderer
    // unchecked, so begin must have come first.
    void begin(const Panel& panel, std::optional<double>) override {
        renderer_ = std::make_unique<PanelRenderer>(panel);
    }
    // frame() relies on this answer: it looks the update up with at(), which throws for one that
    // was not chosen.
    bool wants(std::int64_t update) const override { return wanted_.count(update) != 0; }
    void frame(const Frame& f) override {
        // Filed under the time the test asked for, not the frame's own time, so a test finds its
        // shot with the same literal it passed in.
        Snapshot& s = shots[wanted_.at(f.update)];
        s.image = renderer_->render();
        for (size_t i = 0; i < f.panel.size(); ++i) {
            const LoadedGauge& h = f.panel.gauge(i);
            // The '|' keeps a search from matching across two elements: "21" and "90" become
            // "21|90|", in which "2190" is not found. Two gauges of one module share a single
            // string.
            for (size_t n = 0; n < h.nodes().size(); ++n)
                if (h.nodes()[n].element->kind == jetpanel::kString)
                    s.texts[f.panel.layout().gauges[i].module] += h.text(n) + "|";
        }
    }
    struct Snapshot {
        Surface image;
        std::map<std::string, std::string> texts;  // by module: every text, '|' after each
    };
    // Looking up a time that was never taken with [] adds an empty Snapshot, with no texts,
    // instead of failing.
    std::map<double, Snapshot> shots;

private:
    std::map<std::int64_t, double> wanted_;
    std::unique_ptr<PanelRenderer> renderer_;
};

// Runs a scenario through a panel to the last of the times.
struct Flight {
    // The whole run happens in the constructor, so a test sees only the finished state. The list
    // of times must not be empty, as its largest element is dereferenced.
    Flight(const std::string& panelFile, Scenario scenario, std::vector<double> times, bool skipMissing = false)
        : source(std::move(scenario)),
          panel(loadPanel(panelFile), aircraft, JETPANEL_MODULE_DIR, {}, skipMissing),
          snapshots(times) {
        Pipeline pipeline(source, aircraft, panel);
        pipeline.addSink(snapshots);
        // The run ends at the last time asked for, not at the scenario's end; the panel and
        // aircraft a test inspects afterwards are as they were at that moment.
        pipeline.run(*std::max_element(times.begin(), times.end()));
    }
    // The order of these members matters: they are built from top to bottom, and the panel takes
    // the aircraft, which must exist by then.
    ScenarioSource source;
    Aircraft aircraft;
    Panel panel;
    Snapshots snapshots;
};

std::string demoPanel() { return testing_support::sourcePath("panels/jetpanel.ini"); }
Scenario demoFlight() { return loadScenario(testing_support::sourcePath("panels/demo-flight.flight")); }

// The modules of the whole panel that are not built.
std::string missingModules() {
    std::string missing;
    // The loop's reference to the gauges member keeps the whole returned layout alive until the
    // loop ends. A missing module used by two gauges is named twice.
    for (const PanelGauge& g : loadPanel(demoPanel()).gauges)
        if (!std::filesystem::exists(moduleFile(JETPANEL_MODULE_DIR, g.module)))
            missing += (missing.empty() ? "" : ", ") + g.module;
    return missing;
}

TEST(DemoFlight, WholePanelAtItsMoments) {
    const std::string missing = missingModules();
    // Checked before the flight is built, so the failure lists every missing module at once.
    ASSERT_TRUE(missing.empty()) << "the whole panel needs modules that are not built: " << missing;
    // 0:49 before the COM knob, 1:00 after it; 2:00 before VOR/TAC, 2:10
    // after it; 5:50 parked after landing.
    Flight f(demoPanel(), demoFlight(), {49, 60, 120, 130, 350});
    auto& shots = f.snapshots.shots;

    // The COM readout: ground 121.90 before, the tower's 118.70 after the
    // clicks on its knobs, in text and in pixels.
    EXPECT_NE(shots[49].texts["vemo.com"].find("2190"), std::string::npos) << shots[49].texts["vemo.com"];
    EXPECT_NE(shots[60].texts["vemo.com"].find("1870"), std::string::npos) << shots[60].texts["vemo.com"];
    // find() gives a negative number for a module that is not on the panel, so it is checked
    // before each cast to size_t.
    const int com = f.panel.find("vemo.com");
    ASSERT_GE(com, 0);
    const PanelBox box = f.panel.gaugeBox(size_t(com));
    const double z = f.panel.zoom(size_t(com));
    // Samples every second pixel of the readout in the gauge's own coordinates, 29 rows of 120
    // points. Zoom and box turn them into panel pixels: with a box at 20 and a zoom of 0.5, x 110
    // reads pixel 75.
    int changed = 0;
    for (int y = 25; y < 83; y += 2)
        for (int x = 110; x < 350; x += 2) {
            const Rgb a = at(shots[49].image.get(), box.x + x * z, box.y + y * z);
            const Rgb b = at(shots[60].image.get(), box.x + x * z, box.y + y * z);
            // Adds one for each point that differs, however many of its channels do.
            changed += a.r != b.r || a.g != b.g || a.b != b.b;
        }
    EXPECT_GT(changed, 20) << "the COM readout's pixels did not change";

    // The TACAN head: hidden until VOR/TAC, then its dark red channel
    // window shows in window 300.
    const PanelBox w = f.panel.windowBox(300);
    const int tacan = f.panel.find("vemo.tacan");
    ASSERT_GE(tacan, 0);
    const double tz = f.panel.zoom(size_t(tacan));
    const PanelBox tb = f.panel.gaugeBox(size_t(tacan));
    const double cx = tb.x + 115 * tz, cy = tb.y + 30 * tz;  // inside the channel window, clear of the digits
    // Without this, a point outside window 300 could show the panel colour at 2:00 for the wrong
    // reason.
    ASSERT_TRUE(w.contains(cx, cy));
    const Rgb hidden = at(shots[120].image.get(), cx, cy), shown = at(shots[130].image.get(), cx, cy);
    // The hidden window must leave exactly the background, rgb(43, 47, 51); the shown one is only
    // held to bounds on each channel.
    EXPECT_EQ(show(hidden), show({0x2B, 0x2F, 0x33})) << "the panel colour where window 300 is hidden";
    EXPECT_TRUE(shown.r > 45 && shown.g < 25 && shown.b < 25) << show(shown);

    // The gear lamps green after landing: each lamp's centre.
    const int gear = f.panel.find("galdo");
    ASSERT_GE(gear, 0);
    const PanelBox gb = f.panel.gaugeBox(size_t(gear));
    const double gz = f.panel.zoom(size_t(gear));
    // Offsets in the gauge's own coordinates: the nose lamp's centre is at 53, 21, the left one's
    // at 31, 46 and the right one's at 77, 46.
    const struct {
        const char* leg;
        int x, y;
    } lamps[] = {{"nose", 35 + 18, 10 + 11}, {"left", 13 + 18, 35 + 11}, {"right", 59 + 18, 35 + 11}};
    for (const auto& l : lamps) {
        const Rgb c = at(shots[350].image.get(), gb.x + l.x * gz, gb.y + l.y * gz);
        // Green must be bright and also well above red, so a yellow lamp of 200, 200, 0 fails.
        EXPECT_TRUE(c.g > 120 && c.g > c.r + 60) << l.leg << " lamp " << show(c);
    }
}

// The landed flight instruments and oil gauges, for what needs no other.
const char* kInstruments =
    "[panel]\nsize = 800, 600\ncolour = 0x2B2F33\n"
    "[gauge]\nmodule = vemo.altimeter\nname = vemo Altimeter\nposition = 10, 10\n"
    "[gauge]\nmodule = Vemo.HSI\nname = vemo.hsi\nposition = 340, 10\n"
    "[gauge]\nmodule = Vemo.OILP\nname = vemo.oilp\nposition = 600, 10\n";

// The temporary stream closes at the end of its statement, so the file is complete before its path
// is returned. The panel text names no module folder; whoever loads it must supply one.
std::string instrumentPanel() {
    const std::string path = testing_support::tempPath("instruments.ini");
    std::ofstream(path) << kInstruments;
    return path;
}

// The baro setting and the course have a keyframe at 0 only. A scenario leaves a variable alone
// after its last keyframe, so the clicks' changes stay. The lines need not be in order of time.
Scenario instrumentFlight() {
    std::istringstream in(
        "0 set TOK_ALTITUDE=500 TOK_BARO_SETTING=1013 TOK_HEADING=90 TOK_NAV1_COURSE=90 TOK_OIL_PRESSURE=0\n"
        "10 set TOK_ALTITUDE=10500 TOK_OIL_PRESSURE=13500\n"
        "4 click vemo.altimeter 30 270 repeat 3\n"  // baro 1013 -> 1010
        "5 click 350 225 repeat 4\n"                // the HSI's course knob, panel pixels: 90 -> 86
        "6 click 370 225\n");                       // its right half: -> 87
    return parseScenario(in, "instruments.flight");
}

// 3.9 s lies just before the first click at 4 s, and 6.5 s after the last one at 6 s. The baro
// goes 1013 - 3 = 1010, the course 90 - 4 + 1 = 87.
TEST(PanelFlight, ClicksChangeTheReadoutsAtTheNextUpdate) {
    Flight f(instrumentPanel(), instrumentFlight(), {3.9, 6.5});
    auto& s = f.snapshots.shots;
    EXPECT_NE(s[3.9].texts["vemo.altimeter"].find("1013"), std::string::npos) << s[3.9].texts["vemo.altimeter"];
    EXPECT_NE(s[6.5].texts["vemo.altimeter"].find("1010"), std::string::npos) << s[6.5].texts["vemo.altimeter"];
    EXPECT_NE(s[3.9].texts["Vemo.HSI"].find("090"), std::string::npos) << s[3.9].texts["Vemo.HSI"];
    EXPECT_NE(s[6.5].texts["Vemo.HSI"].find("087"), std::string::npos) << s[6.5].texts["Vemo.HSI"];
    // The run stopped at 6.5 s, so this is the aircraft's value behind the last readout.
    EXPECT_EQ(f.aircraft.variables().number(jetpanel::TOK_NAV1_COURSE), 87);
}

// Each flight has its own aircraft, panel and renderer, so nothing carries over from one to the
// other. The shot at 7.5 s comes after the clicks, which puts them under the comparison too.
TEST(PanelFlight, SameScenarioGivesTheSamePixels) {
    Flight a(instrumentPanel(), instrumentFlight(), {2, 7.5});
    Flight b(instrumentPanel(), instrumentFlight(), {2, 7.5});
    for (double t : {2.0, 7.5}) {
        cairo_surface_t* x = a.snapshots.shots[t].image.get();
        cairo_surface_t* y = b.snapshots.shots[t].image.get();
        // The size is taken from the first picture and used for both, which holds because both
        // flights draw the same panel.
        const size_t bytes = size_t(cairo_image_surface_get_stride(x)) * cairo_image_surface_get_height(x);
        EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(x), cairo_image_surface_get_data(y), bytes), 0) << t;
    }
    // And the needles moved between the two moments.
    cairo_surface_t* early = a.snapshots.shots[2.0].image.get();
    cairo_surface_t* late = a.snapshots.shots[7.5].image.get();
    EXPECT_NE(std::memcmp(cairo_image_surface_get_data(early), cairo_image_surface_get_data(late),
                          size_t(cairo_image_surface_get_stride(early)) * cairo_image_surface_get_height(early)),
              0);
}

}  // namespace

namespace {

// Runs from 0 to 10 s with a single click at 4 s. Each call writes the same text to the same path,
// so calling it again within a test changes nothing.
std::string scenarioFile() {
    const std::string path = testing_support::tempPath("instruments.flight");
    std::ofstream(path)
        << "0 set TOK_ALTITUDE=500 TOK_BARO_SETTING=1013\n4 click vemo.altimeter 30 270\n10 set TOK_ALTITUDE=900\n";
    return path;
}

// 5 s is after the click at 4 s. All of standard output is parsed, so the command may print
// nothing there besides the JSON.
TEST(RunCommand, JsonStateOfEveryGaugeInFileOrder) {
    const auto r = testing_support::panelhost("run " + instrumentPanel() + " --scenario " + scenarioFile() +
                                              " --modules " JETPANEL_MODULE_DIR " --json --at 5");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = Json::parse(r.out);
    EXPECT_EQ(j["time"], 5.0);
    ASSERT_EQ(j["gauges"].size(), 3u);
    const char* modules[] = {"vemo.altimeter", "Vemo.HSI", "Vemo.OILP"};
    for (size_t i = 0; i < 3; ++i) {
        const Json& g = j["gauges"][i];
        EXPECT_EQ(g["module"], modules[i]);
        // The panel file declares no window, so each gauge sits on the panel itself, which is
        // window 0.
        EXPECT_EQ(g["window"], 0);
        EXPECT_EQ(g["visible"], true);
        for (const char* key : {"elements", "events", "windows", "calls", "clicks", "violations"})
            EXPECT_TRUE(g["show"].contains(key)) << key;
    }
    EXPECT_EQ(j["gauges"][0]["gauge"], "vemo Altimeter");
}

// --fail fails a system from the start: the altimeter reads the static
// system (its readout blanks, its drums read 0), the oil gauge the
// electrical one; the other gauge is untouched.
TEST(RunCommand, FailedSystemsFromTheStart) {
    for (const char* system : {"static", "electrical"}) {
        SCOPED_TRACE(system);
        const auto r = testing_support::panelhost("run " + instrumentPanel() + " --scenario " + scenarioFile() +
                                                  " --modules " JETPANEL_MODULE_DIR " --json --at 5 --fail " + system);
        ASSERT_EQ(r.status, 0) << r.err;
        const Json j = Json::parse(r.out);
        const bool staticFailed = std::string(system) == "static";
        const Json& altimeter = j["gauges"][0]["show"]["elements"];
        // An element that does not carry the key counts as not failed, so the check works in both
        // rounds of the loop.
        EXPECT_EQ(altimeter[4].value("failed", false), staticFailed) << altimeter[4];
        EXPECT_EQ(altimeter[0].value("visible", false), true) << "the face stays";
        const Json& oil = j["gauges"][2]["show"]["elements"];
        // Holds for either failed system: no element of the oil gauge may report itself hidden,
        // and one that says nothing counts as visible.
        for (const Json& e : oil) EXPECT_EQ(e.value("visible", true), true) << e;
    }
    const auto bad = testing_support::panelhost("run " + instrumentPanel() + " --scenario " + scenarioFile() +
                                                " --modules " JETPANEL_MODULE_DIR " --json --at 5 --fail pitot");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "panelhost: --fail 'pitot': no such system; the systems are electrical, static\n");
}

// The whole of standard error is compared, so a second line or a different wording fails. The
// table covers a missing time, no output, two outputs, a time past the scenario's 10 s, an unknown
// video type and a time given with --video.
TEST(RunCommand, FaultsAreOneLineAndWriteNothing) {
    const std::string base =
        "run " + instrumentPanel() + " --scenario " + scenarioFile() + " --modules " JETPANEL_MODULE_DIR;
    const std::string out = testing_support::tempPath("run_fault");
    const struct {
        std::string args, message;
    } cases[] = {
        {base + " --json", "panelhost: run needs --at SECONDS with -o or --json\n"},
        {base + " --at 3", "panelhost: run needs exactly one of -o FILE.png, --json, --video FILE or --serve PORT\n"},
        {base + " --at 3 --json -o " + out + ".png",
         "panelhost: run needs exactly one of -o FILE.png, --json, --video FILE or --serve PORT\n"},
        {base + " --at 11 --json",
         "panelhost: " + scenarioFile() + ": --at 11 is outside the scenario, which runs from 0 to 10 seconds\n"},
        {base + " --video " + out + ".avi",
         "panelhost: " + out + ".avi: a video is written as .mp4 or .webm, not '.avi'\n"},
        {base + " --video " + out + ".mp4 --at 2",
         "panelhost: --video takes the whole scenario; --at does not go with it\n"},
    };
    for (const auto& c : cases) {
        const auto r = testing_support::panelhost(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
        EXPECT_FALSE(std::filesystem::exists(out + ".avi"));
        EXPECT_FALSE(std::filesystem::exists(out + ".png"));
    }
}

// The PSNR of the luma of two pictures (ffmpeg's psnr filter), or -1.
double lumaPsnr(const std::string& a, const std::string& b) {
    // ffmpeg reports the result on standard error, which popen does not read, hence 2>&1. The
    // paths stand in single quotes, so they must not contain one.
    const std::string command = "ffmpeg -hide_banner -nostdin -i '" + a + "' -i '" + b +
                                "' -lavfi '[0]format=gray[x];[1]format=gray[y];[x][y]psnr' -f null - 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buf[4096];
    // Reads until ffmpeg closes its end, so it cannot stall on a full pipe.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    const size_t at = out.find("average:");
    if (at == std::string::npos) return -1;
    // "average:" is 8 characters long, so the number starts at at + 8; atof stops at the space
    // after it. Equal pictures give "inf", returned as 1000 to pass a minimum, while the -1 of a
    // failure passes none.
    return out.compare(at + 8, 3, "inf") == 0 ? 1000 : std::atof(out.c_str() + at + 8);
}

// Each frame of the video is the panel at its moment: the kept yuv frame
// brought up to date from the changed rectangles only, as the picture of
// that moment drawn whole (luma, so 4:2:0 colour does not count).
TEST(RunCommand, VideoFramesAreThePanelAtTheirMoments) {
    const std::string out = testing_support::tempPath("frames.mp4");
    std::filesystem::remove(out);
    const std::string run =
        "run " + instrumentPanel() + " --scenario " + scenarioFile() + " --modules " JETPANEL_MODULE_DIR;
    const auto r = testing_support::panelhost(run + " --video " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    // The first update, one at 3.33 s before the click at 4 s, and one at 9.5 s, long after it.
    // The video has one frame for each update, so the same number picks the frame.
    for (int update : {0, 60, 171}) {
        SCOPED_TRACE("update " + std::to_string(update));
        const std::string png = testing_support::tempPath("frame_at.png"),
                          frame = testing_support::tempPath("frame.png");
        // Removed on each round, so an extraction that yields no frame cannot leave the previous
        // one to be compared.
        std::filesystem::remove(frame);
        // The time is printed with six decimals: update 60 becomes 3.333333, which times 18 is
        // 59.999994. The match needs --at to take the nearest update, not the one below.
        ASSERT_EQ(testing_support::panelhost(run + " --at " + std::to_string(update / 18.0) + " -o " + png).status, 0);
        // The comma inside eq() would end the filter, so ffmpeg must see a backslash before it;
        // the single quotes keep the shell from removing that backslash.
        const std::string extract = "ffmpeg -hide_banner -nostdin -loglevel error -y -i '" + out +
                                    "' -vf 'select=eq(n\\," + std::to_string(update) + ")' -frames:v 1 '" + frame + "'";
        ASSERT_EQ(std::system(extract.c_str()), 0);
        // About 40 dB from the encoder; a stale rectangle makes it 28.
        EXPECT_GT(lumaPsnr(frame, png), 35.0);
    }
}

TEST(RunCommand, VideoOfTheWholeRun) {
    const std::string out = testing_support::tempPath("run_video.webm");
    // A video left by an earlier run would otherwise satisfy the size check below.
    std::filesystem::remove(out);
    const auto r = testing_support::panelhost("run " + instrumentPanel() + " --scenario " + scenarioFile() +
                                              " --modules " JETPANEL_MODULE_DIR " --scale 0.25 --video " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    // Progress goes to standard error, and its last report must reach the scenario's full 10 s.
    EXPECT_NE(r.err.find("video: 0:10 of 0:10 (100 %)"), std::string::npos) << r.err;
    EXPECT_GT(std::filesystem::file_size(out), 1000u);
    // The name with .part added must be gone once the run has succeeded, leaving only the finished
    // video.
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));
}

}  // namespace
