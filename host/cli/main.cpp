// panelhost: loads gauge modules, feeds them variables, delivers clicks and
// shows what they do.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>

#if !defined(_WIN32)
#include "host/cli/gau_info.h"
#endif
#include "base/files.h"
#include "host/cli/check_command.h"
#include "host/cli/inputs_command.h"
#include "host/cli/probe.h"
#include "host/cli/render_command.h"
#include "host/cli/run_command.h"
#include "host/core/limits.h"
#include "host/core/text.h"
#include "host/json/report.h"
#include "host/panel/panel.h"
#if !defined(_WIN32)
#include "host/render/image.h"
#endif

using namespace panelhost;

namespace {

// Everything written so far reached standard output, or HostError.
void checkOutput() {
    // Output is buffered, so a full disk may show only at this flush. A stream that failed in an
    // earlier write stays failed and is caught here too.
    if (!std::cout.flush()) throw HostError("cannot write the output: " + systemReason(errno));
}

int info(const std::string& path) {
#if !defined(_WIN32)
    // A .gau is read, not run: this build cannot load a Windows module.
    const std::vector<unsigned char> bytes = readRegularFile(path, kMaxModuleFileSize);
    // The first bytes decide, not the file name: a native module with a .gau extension is still
    // loaded and run below.
    if (isWindowsModule(bytes)) {
        std::cout << gauFileInfo(path, bytes).dump(2) << "\n";
        checkOutput();
        return 0;
    }
#endif
    LoadedGauge host(path);
    // The module is installed but neither initialized nor updated, so the JSON shows its state
    // right after install. It is written before kill, while the gauge is still there to describe.
    host.install();
    std::cout << describeGauge(host).dump(2) << "\n";
    host.kill();
    checkOutput();
    return 0;
}

// No standard input at all: a terminal, or a closed descriptor.
bool noScript() {
    struct stat st {};
    // A failed fstat with EBADF means the descriptor is closed. A pipe, a file or /dev/null passes
    // fstat and counts as a script, even when it is empty.
    return isatty(STDIN_FILENO) || (fstat(STDIN_FILENO, &st) != 0 && errno == EBADF);
}

int probe(const std::string& path) {
    // The gauge is handed on just as loaded: install is not called here, unlike in info and
    // summary.
    LoadedGauge host(path);
    if (noScript())
        runDefaultProbe(host, std::cout);
    else
        runProbe(host, std::cin, std::cout);
    checkOutput();
    return 0;
}

// One line per module: what it is and what it shows after one update.
int summary(const std::vector<std::string>& paths) {
    int failed = 0;
    for (const std::string& path : paths) {
        // The try is inside the loop, so a module that fails with HostError is reported and the
        // next one still gets its turn. Other exceptions end the command and are reported by main.
        try {
            LoadedGauge host(path);
            // Install, initialize and update run in this order before anything is read from the
            // host, so the values printed are those after one update.
            host.install();
            host.initialize();
            host.update();
            const Bitmap& bg = host.background();
            std::cout << westernToUtf8(host.gauge().name) << "  (" << escapedName(path) << ")\n"
                      << "  width " << host.gauge().defaultWidth << " mm, background " << bg.width << " x " << bg.height
                      << " pixels, " << host.nodes().size() << " elements, " << host.mouseAreas().size()
                      << " mouse areas\n";
            // Each element is indented two spaces plus two per level: one at depth 2 starts after
            // six spaces.
            for (size_t i = 0; i < host.nodes().size(); ++i)
                std::cout << "  " << std::string(2 * host.nodes()[i].depth, ' ') << elementState(host, i).dump()
                          << "\n";
            host.kill();
        } catch (const HostError& e) {
            // The two streams are buffered separately; flushing first keeps the error after the
            // lines already printed when both go to the same place.
            std::cout.flush();
            std::cerr << "panelhost: " << e.what() << "\n";
            ++failed;
        }
        // Outside the try, so that lost output ends the whole command instead of counting as one
        // failed module.
        checkOutput();
    }
    // One failed module is enough for status 1, even when the others were printed.
    return failed ? 1 : 0;
}

// A usage error of the command line as one line.
std::string oneLine(std::string text) {
    // Line breaks become spaces one for one, and trailing spaces are then cut: "a\nb\n" becomes "a
    // b".
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Stricter than strtod, which also takes leading blanks, hexadecimal, "nan" and "inf". The text is
// kept as a string until the command runs, so a fault here is a HostError with this wording and
// not a usage error.
double scaleValue(const std::string& text) {
    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it, so an older error would otherwise be
    // taken for its own.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The letters rule out "nan", "inf" and "0x1", while "5e-1" passes as 0.5. Empty text needs
    // its own test, because strtod then leaves end on the terminating zero and *end looks fine.
    const bool plain = !text.empty() && text.find_first_of(" \t\n\v\f\rnNiIpPxX") == std::string::npos;
    // *end catches trailing text such as "2x". The range is tested as a negated "within", so a NaN
    // would fail it too.
    if (!plain || *end || errno || !(v >= 0.01 && v <= 8))
        throw HostError("the scale must be from 0.01 to 8, not " + quote(text));
    return v;
}

// A moment or a length of a run in seconds, checked as CLI11 parses it:
// a finite number from 0 to the longest run (a NaN or a huge value would
// make a run that never ends).
CLI::Validator runTime() {
    // A validator of CLI11 returns an empty string to accept the text and a message to refuse it;
    // a refusal then surfaces as a usage error from the parse in main.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            // Empty text is tested by itself, since strtod stops at its terminating zero and *end
            // alone would accept it as 0.
            if (text.empty() || *end) return quote(text) + " is not a number of seconds";
            const std::string fault = runTimeFault(v);
            return fault.empty() ? "" : quote(text) + " " + fault;
        },
        "SECONDS");
}

// The x87 control word the process runs the module under: precision control
// (24, 53 or 64 bits) and rounding mode, every exception masked. The default
// is what the simulator's process has: 53 bits, round to nearest.
std::optional<std::uint16_t> x87ControlWord(const std::string& setting) {
    struct Named {
        const char* name;
        std::uint16_t bits;
    };
    // Precision sits in bits 8 and 9 and rounding in bits 10 and 11, so the two can be joined with
    // OR without touching each other.
    static constexpr Named precisions[] = {{"24", 0x0000}, {"53", 0x0200}, {"64", 0x0300}};
    static constexpr Named roundings[] = {{"nearest", 0x0000}, {"down", 0x0400}, {"up", 0x0800}, {"zero", 0x0C00}};
    // An exact match only: a name with blanks or capitals, such as "Nearest", gives nullopt.
    const auto find = [](const auto& table, const std::string& name) -> std::optional<std::uint16_t> {
        for (const Named& n : table)
            if (name == n.name) return n.bits;
        return std::nullopt;
    };
    const size_t comma = setting.find(',');
    // Without a comma, substr(0, npos) is the whole setting.
    const auto precision = find(precisions, setting.substr(0, comma));
    const auto rounding =
        comma == std::string::npos ? std::optional<std::uint16_t>(0) : find(roundings, setting.substr(comma + 1));
    // A missing rounding means nearest, but an empty one is refused: "64" is accepted and "64," is
    // not, because the empty name is in no table.
    if (!precision || !rounding) return std::nullopt;
    // 0x007F holds the mask bits of the exceptions. "53,nearest" gives 0x027F, "64" gives 0x037F
    // and "24,zero" gives 0x0C7F.
    return std::uint16_t(0x007F | *precision | *rounding);
}

#if defined(__i386__)
// The instruction only stores the control word and leaves it unchanged. volatile keeps the
// compiler from reusing an earlier read, which matters because the module may have changed the
// word in between.
std::uint16_t x87Get() {
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
// Applies to the calling thread only, as each thread has its own x87 state.
void x87Set(std::uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }
#endif

// A subcommand: its options, read into its own state, and what it does.
struct Command {
    // Owned by the CLI::App it was added to, so it is valid only while that lives. After the parse
    // it converts to true if the subcommand was named.
    CLI::App* app;
    // Called after the parse, when the options have their values; returns the exit status.
    std::function<int()> run;
};

Command infoCommand(CLI::App& app) {
    // CLI11 keeps a reference to this string and fills it in during the parse, long after this
    // function has returned. The copy of the shared pointer in the returned lambda keeps it alive;
    // a local string would dangle. The other subcommands hold their options in the same way.
    auto module = std::make_shared<std::string>();
    auto* cmd = app.add_subcommand("info", "Print a module's gauge, element tree and mouse areas as JSON");
    cmd->add_option("MODULE_FILE", *module, "the module file")->required();
    return {cmd, [=]() -> int { return info(*module); }};
}

Command probeCommand(CLI::App& app) {
    auto module = std::make_shared<std::string>();
    auto* cmd = app.add_subcommand("probe", "Drive a module from a script on standard input; print JSON");
    cmd->add_option("MODULE_FILE", *module, "the module file")->required();
    return {cmd, [=]() -> int { return probe(*module); }};
}

Command summaryCommand(CLI::App& app) {
    // Bound to a vector, so one use of the command takes several files; required() asks for at
    // least one.
    auto modules = std::make_shared<std::vector<std::string>>();
    auto* cmd = app.add_subcommand("summary", "Load modules and print what each shows after one update");
    cmd->add_option("MODULE_FILE", *modules, "module files")->required();
    return {cmd, [=]() -> int { return summary(*modules); }};
}

Command renderCommand(CLI::App& app) {
    auto ro = std::make_shared<RenderOptions>();
    auto scale = std::make_shared<std::string>();
    auto* renderCmd = app.add_subcommand("render", "Draw a gauge, or a panel of gauges, to a PNG file");
    auto* moduleOpt = renderCmd->add_option("MODULE_FILE", ro->module, "the module file");
    auto* panelOpt = renderCmd->add_option("--panel", ro->panel, "a panel file instead of one module");
    // Both at once is a usage error. Neither can be marked required because either will do, so
    // having neither is checked when the command runs.
    moduleOpt->excludes(panelOpt);
    auto* setOpt = renderCmd->add_option("--set", ro->settings, "TOKEN=VALUE, set before install (repeatable)");
    auto* selectOpt = renderCmd->add_option("--select", ro->selection, "the highlight selection id");
    auto* modulesOpt =
        renderCmd->add_option("--modules", ro->modules, "the panel's module folder, overriding the file's");
    // Tokens and the selection apply to a single module, while --modules and --skip-missing make
    // sense only with a panel.
    setOpt->excludes(panelOpt);
    selectOpt->excludes(panelOpt);
    modulesOpt->needs(panelOpt);
    renderCmd->add_flag("--skip-missing", ro->skipMissing, "leave out the panel's gauges whose module is not built")
        ->needs(panelOpt);
    auto* scaleOpt =
        renderCmd->add_option("--scale", *scale, "output pixels per gauge or panel pixel, 0.01 to 8 (default 1)");
    renderCmd->add_option("-o,--output", ro->out, "the PNG file to write")->required();
    return {renderCmd, [=]() -> int {
                // The lambda is no template, so the branch not taken is still compiled and render
                // must be declared in every build; it is not called there, so it need not be
                // linked.
                if constexpr (!PANELHOST_RENDER) {
                    // A build without cairo (Windows) has no renderer to call.
                    throw HostError("render is not available in this build");
                } else {
                    if (ro->module.empty() && ro->panel.empty())
                        throw HostError("render needs a MODULE_FILE or --panel FILE");
                    // Parsed only when the option was given; otherwise the scale that
                    // RenderOptions starts with stays.
                    if (*scaleOpt) ro->scale = scaleValue(*scale);
                    return render(*ro);
                }
            }};
}

Command panelCfgCommand(CLI::App& app) {
    auto cfgPanel = std::make_shared<std::string>(), cfgOut = std::make_shared<std::string>();
    auto* cfgCmd = app.add_subcommand(
        "panelcfg", "Write a panel file as the simulator's panel.cfg, with the background bitmaps it names beside it");
    cfgCmd->add_option("PANEL_FILE", *cfgPanel, "the panel file")->required();
    cfgCmd->add_option("-o,--output", *cfgOut, "the panel.cfg to write")->required();
    return {cfgCmd, [=]() -> int {
#if defined(_WIN32)
                throw HostError("panelcfg is not available in this build");
                return 1;
#else
                // The panel is loaded and its pictures are tried before writePanelCfg is called,
                // so an unreadable picture is refused before any output is written.
                const PanelLayout layout = loadPanel(*cfgPanel);
                // Only pictures that render reads are copied.
                std::vector<std::pair<std::string, int>> pictures = {{layout.background, layout.backgroundLine}};
                // Each picture keeps the line that names it, so that the error can point there in
                // the panel file.
                for (const PanelWindow& w : layout.windows) pictures.push_back({w.background, w.backgroundLine});
                for (const auto& [picture, line] : pictures) try {
                        // Loaded only to see whether it can be read; the result is dropped. An
                        // empty name means no background and is skipped.
                        if (!picture.empty()) (void)loadBackground(picture);
                    } catch (const HostError& e) {
                        throw HostError(layout.file + ": line " + std::to_string(line) + ": background: " + e.what() +
                                        "; panelcfg copies only BMP and PNG pictures that render reads");
                    }
                const std::vector<std::string> files = writePanelCfg(layout, *cfgOut);
                std::string list;
                // Starts at 1 because files[0] is the panel.cfg itself. With a.bmp and b.bmp after
                // it, the list reads "a.bmp, b.bmp".
                for (size_t i = 1; i < files.size(); ++i) list += (i > 1 ? ", " : "") + files[i];
                std::cout << "panelhost: wrote " << files[0] << (list.empty() ? "" : " and its bitmaps " + list)
                          << "\n";
                return 0;
#endif
            }};
}

#if PANELHOST_RENDER
// Without the renderer this subcommand is not registered at all, whereas render, check and run
// stay listed and refuse when called.
Command inputsCommand(CLI::App& app) {
    auto inputs = std::make_shared<InputsOptions>();
    auto* inputsCmd = app.add_subcommand(
        "inputs", "List the input devices (knobs, switches, joysticks) with the names that bind them in [inputs]");
    inputsCmd->add_flag("--learn", inputs->learn,
                        "print, for each control pressed or turned, the [inputs] line that binds it");
    inputsCmd->add_option("--action", inputs->action, "with --learn: the action the lines bind (default step com-mhz)");
    inputsCmd->add_option("--device", inputs->devices,
                          "with --learn: read only this device or recording of input_event records (repeatable)");
    // The range keeps 0 from being typed; it stays the value for "no limit" when the option is
    // absent.
    inputsCmd->add_option("--count", inputs->count, "with --learn: stop after this many lines")
        ->check(CLI::Range(1, 1000000));
    return {inputsCmd, [=]() -> int {
                // Qualified to name the function that does the work, not this one of the same
                // name.
                const int status = panelhost::inputsCommand(*inputs, std::cout, std::cerr);
                checkOutput();
                return status;
            }};
}
#endif

Command checkCommand(CLI::App& app) {
    auto check = std::make_shared<CheckOptions>();
    auto* checkCmd = app.add_subcommand(
        "check",
        "List every problem of a panel file (a simulator's panel.cfg), its [inputs] included, as "
        "FILE:LINE: level: message lines (level: error, warning or note), then a line that sums them up");
    checkCmd->add_option("PANEL_FILE", check->panel, "the panel file")->required();
    checkCmd->add_option("--modules", check->modules, "the module folder, overriding the file's");
    checkCmd->add_flag("--strict", check->strict, "count warnings as errors");
    return {checkCmd, [=]() -> int {
                if constexpr (!PANELHOST_RENDER)
                    throw HostError("check is not available in this build");
                else {
                    // The status is checkPanel's own, and it counts only if the report could be
                    // written: checkOutput throws otherwise.
                    const int status = checkPanel(*check, std::cout);
                    checkOutput();
                    return status;
                }
            }};
}

Command runCommand(CLI::App& app) {
    auto run = std::make_shared<RunOptions>();
    auto runScale = std::make_shared<std::string>();
    auto* runCmd = app.add_subcommand(
        "run", "Play a scenario or FlightGear through a panel: a picture or the state at a moment, or a video");
    runCmd->add_option("PANEL_FILE", run->panel, "the panel file")->required();
    runCmd->add_option("--scenario", run->scenario, "the scenario file");
    runCmd->add_option("--flightgear", run->flightgear,
                       "take FlightGear's packets on UDP [ADDRESS:]PORT (127.0.0.1 by default)");
    runCmd->add_option("--flightgear-replay", run->flightgearReplay,
                       "replay a file FlightGear's generic protocol wrote");
    runCmd->add_option("--protocol", run->protocol,
                       "the FlightGear protocol file of the feed (default: the built-in jetpanel.xml)");
    runCmd->add_option("--speed", run->speed,
                       "replay at this factor of real time (paced), or max: as fast as the output takes it (default)");
    runCmd->add_option("--send", run->send, "send the panel's changes to FlightGear's input port ADDRESS:PORT");
    // Checked during the parse, as --at is, so a bad time is a usage error and nothing has been
    // loaded yet.
    runCmd->add_option("--for", run->runFor, "the length in seconds of a live feed's --video")->check(runTime());
    runCmd->add_option("--feed-lost", run->feedLost,
                       "what a lost FlightGear feed does: hold (the instruments keep their last values; the default) "
                       "or fail (every system fails)");
    runCmd->add_option("--fail", run->fail, "fail this system from the start (repeatable): electrical or static");
    runCmd->add_option("--at", run->at, "the moment, in seconds, for -o and --json")->check(runTime());
    runCmd->add_option("-o,--output", run->png, "write the panel at --at as this PNG file");
    runCmd->add_flag("--json", run->json, "print the panel's state at --at as one JSON line");
    runCmd->add_option("--video", run->video, "write the whole run as a video (.mp4 or .webm), 18 frames per second");
    runCmd->add_option("--modules", run->modules, "the panel's module folder, overriding the file's");
    runCmd->add_option("--serve", run->serve,
                       "serve the live panel to browsers at [ADDRESS:]PORT (127.0.0.1 unless an address is given) "
                       "until Ctrl-C");
    runCmd->add_option("--allow-host", run->allowHosts,
                       "with --serve: one more name (or NAME:PORT) the live panel answers to, as a tablet's browser "
                       "names it (repeatable)");
    // expected(0, 1) lets --window stand alone or take one view, and TakeAll keeps the value of
    // every use instead of only one.
    runCmd
        ->add_option("--window", run->windows,
                     "show the panel in a window on this machine's screen (or its console), live until closed; "
                     "--window VIEW shows one of the panel's views, VIEW@N (or @N) on SDL's display N "
                     "(repeatable: one window each)")
        ->expected(0, 1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->default_str("");
    runCmd->add_flag("--fullscreen", run->fullscreen,
                     "with --window: every window full screen on its display, the cursor hidden until the mouse moves");
    runCmd->add_flag("--skip-missing", run->skipMissing, "leave out the panel's gauges whose module is not built");
    // The check refuses an empty name, as a shell passes for "$FILE" with FILE unset; it would
    // otherwise look as if no file had been given.
    runCmd
        ->add_option("--state", run->state,
                     "with --serve (free play or --flightgear): keep the cockpit's radios, bugs, switches, "
                     "battery and failures in this file across runs (default: one file per mode, "
                     "$XDG_STATE_HOME/jetpanel/cockpit-free-play.json or cockpit-flightgear.json)")
        ->check([](const std::string& file) { return file.empty() ? std::string("the file name is empty") : ""; });
    runCmd->add_flag("--fresh", run->fresh, "with --serve: start with a clean cockpit, not the saved state");
    auto* runScaleOpt =
        runCmd->add_option("--scale", *runScale, "output pixels per panel pixel, 0.01 to 8 (default 1)");
    return {runCmd, [=]() -> int {
                if constexpr (!PANELHOST_RENDER)
                    throw HostError("run is not available in this build");
                else {
                    // As in render, the default of the options stays unless --scale was given.
                    if (*runScaleOpt) run->scale = scaleValue(*runScale);
                    const int status = runScenario(*run);
                    checkOutput();
                    return status;
                }
            }};
}

}  // namespace

// Registers the subcommands, parses, fixes the x87 setting and then runs the one command named.
// Status 1 covers usage errors, exceptions and, on a 32-bit build, a control word that was
// changed; otherwise the status is the command's.
int main(int argc, char** argv) {
    CLI::App app{"panelhost: the panel host for jetpanel gauge modules", "panelhost"};
    app.set_version_flag("--version", std::string("panelhost ") + JETPANEL_VERSION, "Print the version and exit");
    // Exactly one subcommand, which the loop that runs them relies on: with two, the later status
    // would replace the earlier.
    app.require_subcommand(1);
    // Paths that begin with '/' are paths, not Windows-style options (CLI11
    // takes them as options on Windows by default); subcommands inherit this,
    // and take the global options after their own.
    app.allow_windows_style_options(false);
    // Both settings have to come before the subcommands are added, because a subcommand copies
    // them from its parent when it is created.
    app.fallthrough();
    // Present in every build, though only a 32-bit one has the option to change it; elsewhere this
    // default passes the check after the parse.
    std::string x87 = "53,nearest";
#if defined(__i386__)
    // Only a 32-bit host runs the module's arithmetic on the x87.
    app.add_option("--x87", x87,
                   "PRECISION[,ROUNDING]: the x87 precision (24, 53 or 64 bits) and rounding (nearest, down, up, "
                   "zero) set before the module is loaded (default 53,nearest)");
#endif

    // In the order --help lists them.
    const std::vector<Command> commands = {
        infoCommand(app),
        probeCommand(app),
        summaryCommand(app),
        renderCommand(app),
        panelCfgCommand(app),
#if PANELHOST_RENDER
        inputsCommand(app),
#endif
        checkCommand(app),
        runCommand(app)
    };

    // Has to come before the first input or output. From here std::cout has its own buffer, hence
    // the flushes before messages to std::cerr.
    std::ios::sync_with_stdio(false);  // the streams then report the system's read and write errors
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Help and version arrive as exceptions too. They derive from ParseError, so they are
        // caught ahead of it; exit prints their text and gives status 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Not passed to app.exit, whose message can span lines and whose status varies with the
        // kind of error.
        std::cerr << "panelhost: " << oneLine(e.what()) << " (panelhost --help lists the commands)\n";
        return 1;
    }
    // Settled before any command runs, so a bad setting ends the program without a module having
    // been loaded.
    const std::optional<std::uint16_t> cw = x87ControlWord(x87);
    if (!cw) {
        std::cerr << "panelhost: --x87 takes 24, 53 or 64 bits and optionally ,nearest ,down ,up or ,zero, not "
                  << quote(x87) << "\n";
        return 1;
    }
#if defined(__i386__)
    // The module computes under the control word a simulator's process
    // leaves in force; panelhost's own arithmetic is SSE2 and does not
    // depend on it. A native module computes in SSE2: nothing to set.
    x87Set(*cw);
#endif
    // Stays 1 unless a command returns a status of its own.
    int status = 1;
    try {
        for (const Command& c : commands)
            if (*c.app) status = c.run();
    } catch (const std::exception& e) {
        // HostError, and what the system refuses (memory): one line each.
        std::cout.flush();
        // A message with line breaks is joined, so that one failure is one line.
        std::cerr << "panelhost: " << oneLine(e.what()) << "\n";
        status = 1;
    }
#if defined(__i386__)
    // Checked even after a command threw. A module that changed the word may have computed later
    // values with another precision, so a run that succeeded still ends with 1: 0x037F against the
    // default 0x027F, for instance.
    if (x87Get() != *cw) {
        // The finished message is about 70 characters, with four hexadecimal digits for each
        // 16-bit word, so 96 bytes are enough.
        char message[96];
        std::snprintf(message, sizeof message,
                      "panelhost: the module left the x87 control word at 0x%04X, not 0x%04X\n", unsigned(x87Get()),
                      unsigned(*cw));
        std::cout.flush();
        std::cerr << message;
        status = 1;
    }
#endif
    return status;
}
