// What the port scan costs now that it also looks for other programs that
// have a device open (DeviceHolders: the open files of every process under
// /proc), against the number of processes running.
//
//   bench_port_scan [repetitions]
//
// All 30 names are mapped to free pseudo-terminals, so every name is looked
// for among the holders and then opened and closed: the most a scan can cost.
// The scan runs with 0, 100 and 300 sleeping processes of our own added to
// those the machine runs; each of them holds 8 open files, about what an
// idle process holds. Printed per case, the median wall time and processor
// time of the repetitions: the scan as the window runs it (one survey of the other
// programs' open devices for all 30 names), one survey alone, and as a
// reference the scan with a survey of its own for every name.
#include "Sleepers.h"
#include "serial/BlockSerial.h"
#include "serial/DeviceHolders.h"
#include "serial/PortNames.h"
#include "support/PseudoTerminal.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Wall time, and the processor time of this process (user and system),
// which a loaded machine disturbs far less.
struct Figures {
    double wallMs;
    double cpuMs;
};

double cpuNowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Work> Figures measure(int repetitions, Work work) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int r = 0; r < repetitions; ++r) {
        const auto start = Clock::now();
        const double cpuStart = cpuNowMs();
        work();
        cpu.push_back(cpuNowMs() - cpuStart);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return {median(wall), median(cpu)};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    std::vector<std::unique_ptr<PseudoTerminal>> terminals;
    PortNames::Overrides overrides;
    for (int n = PortNames::FirstCandidate; n <= PortNames::LastCandidate; ++n) {
        terminals.push_back(std::make_unique<PseudoTerminal>());
        overrides.emplace_back(PortNames::candidateName(n).toStdString(),
                               terminals.back()->slavePath());
    }
    const PortNames names(overrides);

    // As the window scans: one port object, 30 attempts, each found port
    // closed again at once. The window's scan looks at the other programs'
    // open devices once; the reference looks afresh at every name.
    int found = 0;
    auto scan = [&](bool oneSurvey) {
        BlockSerial port(names);
        if (oneSurvey)
            port.takeHolderSurvey();
        found = 0;
        for (int n = PortNames::FirstCandidate; n <= PortNames::LastCandidate; ++n) {
            port.Connect(PortNames::candidateName(n));
            if (port.LastError() == 0) {
                ++found;
                port.CloseSocket();
            }
        }
    };
    std::printf("median of %d runs: wall ms / processor ms\n", repetitions);
    std::printf("%-6s %-10s %-18s %-18s %-19s %s\n", "added", "processes", "scan (window)",
                "one survey", "scan, 30 surveys", "found");
    for (int added : {0, 100, 300}) {
        Sleepers sleepers(added);
        const int running = processesRunning();
        const Figures window = measure(repetitions, [&] { scan(true); });
        const int foundByWindow = found;
        const Figures survey = measure(repetitions, [&] {
            if (device_holders::Survey::take().holds(terminals.front()->slavePath()))
                std::abort(); // nobody else has our terminals open
        });
        const Figures perName = measure(repetitions, [&] { scan(false); });
        std::printf("%-6d %-10d %6.1f / %5.1f    %6.1f / %5.1f    %6.1f / %5.1f    %d/%d\n", added,
                    running, window.wallMs, window.cpuMs, survey.wallMs, survey.cpuMs,
                    perName.wallMs, perName.cpuMs, foundByWindow, found);
    }
    return 0;
}
