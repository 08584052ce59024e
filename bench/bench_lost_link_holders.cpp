// What a tick of a lost link costs while a program holds the device that
// came back (a modem manager probing a replugged adapter), against the
// number of processes running: each try to take the link up again must
// find out whether another program has the device open, and a look through
// the open files of every process grows with their number.
//
//   bench_lost_link_holders [seconds held] [added processes...]
//                           defaults: 8 s; 500 1000 2000 (about 1.5 min)
//
// The link runs on terminal 0 of a devpts instance of its own, so the
// device that comes back is the same one (same number, same path), as a
// replugged adapter in the same socket is. Per number of processes: the link
// is opened, its terminal hung up (the cable pulled) and created again with
// another process holding it open; then the link is ticked as the poll timer
// does, every 400 ms, for the seconds held; the holder lets go and the ticks
// go on until the link is back. Printed: the ticks while held (median and
// longest, wall and processor time), the tick that took the link up again,
// how many ticks that took, and as the reference one whole survey, which
// every lost tick used to run.
#include "Sleepers.h"
#include "serial/ControlUnitLine.h"
#include "serial/DeviceHolders.h"
#include "serial/LinkWatch.h"
#include "support/OtherProcess.h"
#include "support/PrivateMounts.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto TickPeriod = std::chrono::milliseconds(400);

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of this thread: what the work itself costs, without the
// time other programs had the processor meanwhile.
double cpuNowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double loadAverage() {
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Run {
    int processes = 0;
    double surveyMs = 0; // the reference: one whole survey
    double surveyCpuMs = 0;
    std::vector<double> heldTicks;
    std::vector<double> heldTicksCpu;
    double backTickMs = 0;
    int ticksToBack = 0; // after the holder let go
    const char* failure = nullptr;
};

Run lostLinkHeld(int added, std::chrono::seconds held) {
    Run run;
    PrivateDevpts devpts;
    if (!devpts.valid()) {
        run.failure = "cannot mount a devpts instance (needs root)";
        return run;
    }
    Sleepers sleepers(added);
    run.processes = processesRunning();

    int index = -1;
    int master = PrivateDevpts::openMaster(devpts.ptmx(), &index);
    const std::string device = devpts.slave(0);
    BlockSerial port(PortNames({{"COM7", device}}));
    LinkWatch link;
    port.Connect("COM7");
    port.Config(TrackLine);
    if (master < 0 || index != 0 || port.LastError() != 0) {
        run.failure = "the link could not be opened";
        return run;
    }
    link.opened(port, "COM7", TrackLine);

    ::close(master); // the cable is pulled
    if (link.tick(port) != LinkWatch::Step::Lost) {
        run.failure = "the link was not lost";
        return run;
    }
    master = PrivateDevpts::openMaster(devpts.ptmx(), &index); // and plugged in again
    auto holder = std::make_unique<other_process::OpenHolder>(device);
    if (index != 0 || !holder->opened()) {
        run.failure = "the device did not come back held";
        return run;
    }

    std::vector<double> surveys;
    std::vector<double> surveysCpu;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        const double cpuStart = cpuNowMs();
        if (!device_holders::openElsewhere(device))
            std::abort(); // the holder has it open
        surveysCpu.push_back(cpuNowMs() - cpuStart);
        surveys.push_back(msSince(start));
    }
    run.surveyMs = median(surveys);
    run.surveyCpuMs = median(surveysCpu);

    auto next = Clock::now();
    const auto heldUntil = next + held;
    for (int tick = 0;; ++tick) {
        std::this_thread::sleep_until(next);
        next += TickPeriod;
        if (holder && Clock::now() >= heldUntil)
            holder.reset();
        const auto start = Clock::now();
        const double cpuStart = cpuNowMs();
        const LinkWatch::Step step = link.tick(port);
        const double cpuMs = cpuNowMs() - cpuStart;
        const double ms = msSince(start);
        if (holder) {
            run.heldTicks.push_back(ms);
            run.heldTicksCpu.push_back(cpuMs);
            if (step != LinkWatch::Step::StillLost) {
                run.failure = "the link was taken up while held";
                break;
            }
            continue;
        }
        ++run.ticksToBack;
        if (step == LinkWatch::Step::Back) {
            run.backTickMs = ms;
            break;
        }
        run.heldTicks.push_back(ms); // still believed held: a lost tick all the same
        run.heldTicksCpu.push_back(cpuMs);
        if (run.ticksToBack > 50) {
            run.failure = "the link did not come back";
            break;
        }
    }
    port.CloseSocket();
    ::close(master);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::chrono::seconds held(argc > 1 ? std::max(1, std::atoi(argv[1])) : 8);
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(0, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {500, 1000, 2000};

    std::printf("lost link, device back but held for %lld s, a tick every 400 ms; ms\n",
                static_cast<long long>(held.count()));
    std::printf("wall / processor time of this thread, ms; load average %.1f at the start\n",
                loadAverage());
    std::printf("%-6s %-10s %-15s %-6s %-15s %-15s %-9s %s\n", "added", "processes", "whole survey",
                "ticks", "median tick", "longest tick", "back tick", "ticks to back");
    for (const int added : sizes) {
        const Run run = lostLinkHeld(added, held);
        if (run.failure) {
            std::printf("%-6d %s\n", added, run.failure);
            return 1;
        }
        std::printf("%-6d %-10d %6.1f / %-6.1f %-6zu %5.1f / %-7.1f %5.1f / %-7.1f %-9.1f %d\n",
                    added, run.processes, run.surveyMs, run.surveyCpuMs, run.heldTicks.size(),
                    median(run.heldTicks), median(run.heldTicksCpu),
                    *std::max_element(run.heldTicks.begin(), run.heldTicks.end()),
                    *std::max_element(run.heldTicksCpu.begin(), run.heldTicksCpu.end()),
                    run.backTickMs, run.ticksToBack);
    }
    return 0;
}
