// panelhost: loads gauge modules, feeds them variables, delivers clicks and
// shows what they do.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "host/probe.h"
#include "host/report.h"

using namespace panelhost;

namespace {

// Runs install() but neither initialize() nor update(), so the JSON describes the gauge as
// installed, before its first update. A HostError skips kill() and goes up to main.
int info(const std::string& path) {
    Host host(path);
    host.install();
    std::cout << describeGauge(host).dump(2) << "\n";
    host.kill();
    return 0;
}

int probe(const std::string& path) {
    Host host(path);
    // On a terminal the script is an empty stream, so the command prints its output instead of
    // waiting for typed input.
    if (isatty(STDIN_FILENO)) {
        std::istringstream none;
        runProbe(host, none, std::cout);
    } else {
        runProbe(host, std::cin, std::cout);
    }
    return 0;
}

// One line per module: what it is and what it shows after one update.
int summary(const std::vector<std::string>& paths) {
    int failed = 0;
    for (const std::string& path : paths) {
        // The try sits inside the loop so that one failing module is reported and the rest still
        // run; the exit status is then 1.
        try {
            Host host(path);
            host.install();
            host.initialize();
            host.update();
            const Bitmap& bg = host.background();
            std::cout << host.gauge().name << "  (" << path << ")\n"
                      << "  width " << host.gauge().defaultWidth << " mm, background " << bg.width << " x " << bg.height
                      << " pixels, " << host.nodes().size() << " elements, " << host.mouseAreas().size()
                      << " mouse areas\n";
            // Two spaces of base indent plus two per level: an element at depth 2 is indented by
            // 6.
            for (size_t i = 0; i < host.nodes().size(); ++i)
                std::cout << "  " << std::string(2 * host.nodes()[i].depth, ' ') << elementState(host, i).dump() << "\n";
            host.kill();
        } catch (const HostError& e) {
            std::cerr << "panelhost: " << e.what() << "\n";
            ++failed;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"panelhost: the panel host for jetpanel gauge modules"};
    app.require_subcommand(1);

    // info and probe can share this string because exactly one subcommand is accepted per run.
    std::string module;
    auto* infoCmd = app.add_subcommand("info", "Print a module's gauge, element tree and mouse areas as JSON");
    infoCmd->add_option("MODULE_FILE", module, "the module file")->required();

    auto* probeCmd = app.add_subcommand("probe", "Drive a module from a script on standard input; print JSON");
    probeCmd->add_option("MODULE_FILE", module, "the module file")->required();

    std::vector<std::string> modules;
    auto* summaryCmd = app.add_subcommand("summary", "Load modules and print what each shows after one update");
    summaryCmd->add_option("MODULE_FILE", modules, "module files")->required();

    // On a parse error or a help request this macro returns from main with CLI11's own exit code.
    CLI11_PARSE(app, argc, argv);
    try {
        if (*infoCmd) return info(module);
        if (*probeCmd) return probe(module);
        if (*summaryCmd) return summary(modules);
    } catch (const HostError& e) {
        // Pushes out whatever was printed before the failure, so that it comes ahead of the
        // message when both streams share a terminal.
        std::cout.flush();
        std::cerr << "panelhost: " << e.what() << "\n";
        return 1;
    }
    return 2;
}
