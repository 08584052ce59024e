// What watching the link costs a tick. A healthy tick now asks the port
// whether its device is still there (a poll of the handle, the driver's
// input queue, and whether the name still leads to the device) on top of the
// count of waiting bytes it always asked for, which is measured beside it as
// the reference. While the link is lost each tick makes one quiet open try:
// measured for a device that is still away and for one that is back (the
// open, the line settings and, outside the timing, the close).
#include "BenchmarkCases.h"
#include "serial/ControlUnitLine.h"
#include "serial/LinkWatch.h"
#include "support/PseudoTerminal.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <unistd.h>

namespace {

struct LinkedPort {
    LinkedPort() {
        if (::symlink(pty.slavePath().c_str(), link.c_str()) != 0)
            std::perror("symlink");
        port.Connect("COM7");
        port.Config(TrackLine);
    }
    QTemporaryDir dir;
    PseudoTerminal pty;
    std::string link = dir.filePath("usb-Track_Adapter-if00-port0").toStdString();
    BlockSerial port{PortNames({{"COM7", link}})};
};

void waitingData(benchmark::State& state) {
    LinkedPort linked;
    for (auto _ : state)
        benchmark::DoNotOptimize(linked.port.WaitingData());
    if (!linked.port.isOpen())
        state.SkipWithError("the port is not open");
}

void deviceStillThere(benchmark::State& state) {
    LinkedPort linked;
    for (auto _ : state)
        benchmark::DoNotOptimize(linked.port.deviceStillThere());
    if (!linked.port.isOpen())
        state.SkipWithError("the port lost its device");
}

void reopenWhileAway(benchmark::State& state) {
    QTemporaryDir dir;
    BlockSerial port(PortNames({{"COM7", dir.filePath("gone").toStdString()}}));
    for (auto _ : state) {
        port.Connect("COM7", BlockSerial::OnOpen::KeepInput);
        benchmark::DoNotOptimize(port.LastError());
    }
}

void reopenWhenBack(benchmark::State& state) {
    PseudoTerminal pty;
    BlockSerial port(PortNames({{"COM7", pty.slavePath()}}));
    for (auto _ : state) {
        port.Connect("COM7", BlockSerial::OnOpen::KeepInput);
        port.Config(TrackLine);
        if (port.LastError() != 0)
            state.SkipWithError("the open failed");
        state.PauseTiming();
        port.CloseSocket();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv) {
    bench::BenchmarkCases cases(argc, argv);
    QCoreApplication application(argc, argv);
    struct Case {
        const char* name;
        void (*run)(benchmark::State&);
    };
    for (const Case& c : {Case{"tick_asks/WaitingData (reference)", waitingData},
                          Case{"tick_asks/deviceStillThere", deviceStillThere},
                          Case{"lost_tick/reopen_device_away", reopenWhileAway},
                          Case{"lost_tick/reopen_device_back", reopenWhenBack}}) {
        benchmark::internal::Benchmark* benchmark = cases.add(c.name, c.run);
        benchmark->Unit(benchmark::kMicrosecond)
            ->Repetitions(cases.repetitions(5))
            ->ReportAggregatesOnly(true);
        if (cases.smoke())
            benchmark->MinTime(0.01);
    }
    return cases.run(argc, argv);
}
