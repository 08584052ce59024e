// The race record's cost on this machine's disk: the write of one passage
// line (what a tick pays) and the fdatasync that follows at most once a
// second (what the event loop pays between ticks), with the file already
// holding 0, 10,000 and 100,000 lines.
//
//   bench_record [folder]      default: a temporary folder (its file system
//                              decides the sync cost; tmpfs syncs for free)
//
// Prints median, 99th percentile and largest of each, in microseconds.
#include "record/RaceRecord.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/vfs.h>

namespace {

using Clock = std::chrono::steady_clock;

double quantile(std::vector<double> samples, double q) {
    const auto at = samples.begin() + std::ptrdiff_t(q * double(samples.size() - 1));
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

void print(const char* what, int lines, const std::vector<double>& us) {
    std::printf("%-6s lines_before=%-7d median_us=%8.1f p99_us=%9.1f max_us=%9.1f\n", what, lines,
                quantile(us, 0.5), quantile(us, 0.99), *std::max_element(us.begin(), us.end()));
}

} // namespace

int main(int argc, char** argv) {
    std::string temporary =
        (std::filesystem::temp_directory_path() / "bench-record-XXXXXX").string();
    if (argc <= 1 && ::mkdtemp(temporary.data()) == nullptr)
        return 1;
    const std::string folder = argc > 1 ? argv[1] : temporary;
    struct statfs fs {};
    ::statfs(folder.c_str(), &fs);
    std::printf("folder %s, file system type 0x%lx%s\n", folder.c_str(), long(fs.f_type),
                fs.f_type == 0x01021994 ? " (tmpfs)"
                : fs.f_type == 0xEF53   ? " (ext2/3/4)"
                                        : "");

    constexpr int Samples = 300;
    for (const int before : {0, 10000, 100000}) {
        // No scheduler: the loop below makes the scheduled call itself.
        record::RaceRecord race(
            folder, [](const std::string& reason) { std::fprintf(stderr, "%s\n", reason.c_str()); },
            {});
        race.startRace();
        timing::CarTable cars;
        cars.reset();
        auto pass = [&] {
            timing::TCars& car = cars[1];
            car.PassTime += 6000;
            ++car.LapCount;
            race.passage(1, car, timing::evaluateLap(car), "Smith, \"Ace\"");
        };
        for (int i = 0; i < before; ++i)
            pass();
        race.retry(); // the lines so far on the disk
        std::vector<double> writeUs;
        std::vector<double> syncUs;
        for (int i = 0; i < Samples; ++i) {
            auto start = Clock::now();
            pass();
            writeUs.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            start = Clock::now();
            race.retry(); // the scheduled call: here, the fdatasync of that line
            syncUs.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        print("write", before, writeUs);
        print("sync", before, syncUs);
        race.finish();
    }
    if (argc <= 1)
        std::filesystem::remove_all(temporary);
    return 0;
}
