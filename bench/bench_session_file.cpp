// Cost of the session file against its size: the "[Ports]" read before the
// window is built, the restore at the end of its creation and the save when
// it closes, each on a real file, at 10^3, 10^4 and 10^5 lines of two
// shapes a damaged or hand-grown file takes:
//
//   keys      one "[Ports]" section with that many keys
//   sections  that many sections of one key each
//
// beside the window's own two sections. Prints the least time of each step
// and its growth per tenfold of lines: about 10x where the cost is linear,
// about 100x where it is quadratic. Processor time is taken for the ratios
// (a busy machine does not disturb it); the real time of the start (read and
// restore) and of the close (save, with its sync) is shown beside.
//
//   bench_session_file [--max-lines N] [--lines N] [--shape keys|sections]
//                      [--folder DIR] [--once]
//
// --lines measures one size only; --once runs each step once, for counting
// its instructions under valgrind (the steps are the functions readPorts,
// restoreSession and saveSession):
//
//   valgrind --tool=callgrind --callgrind-out-file=cg
//       bench_session_file --once --lines 100000 --shape keys
//   callgrind_annotate --inclusive=yes cg | grep -E 'readPorts|restoreSession|saveSession'
//
// The files are written in DIR (default: the system's temporary folder);
// the save syncs its file, so the folder's file system shows in the figures.
#include "session/IniFile.h"
#include "session/Placement.h"
#include "session/PropStorage.h"
#include "support/FirstRunFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const SessionProperties = "ledt1DriverName.Text;ledt2DriverName.Text;"
                                      "ListBoxComPorts.ItemIndex;Position;ListBoxComPorts.Items";

// The window's values as the storage sees them, without any widgets.
struct StandInWindow {
    std::string driver1 = "Name_Car_1";
    std::string driver2 = "Name_Car_2";
    std::vector<std::string> ports = {"COM1", "COM3"};
    int itemIndex = -1;
    std::string position = "poScreenCenter";

    static session::Property text(std::string& field) {
        session::Property property;
        property.name = "Text";
        property.getText = [&field] { return field; };
        property.setText = [&field](const std::string& value) { field = value; };
        return property;
    }

    std::vector<session::Component> components() {
        session::Property index;
        index.name = "ItemIndex";
        index.kind = session::ValueKind::Integer;
        index.getInt = [this] { return itemIndex; };
        index.setInt = [this](int value) { itemIndex = value; };
        session::Property items;
        items.name = "Items";
        items.kind = session::ValueKind::TextList;
        items.getList = [this] { return ports; };
        items.setList = [this](const std::vector<std::string>& value) { ports = value; };
        session::Property placement;
        placement.name = "Position";
        placement.kind = session::ValueKind::Enumeration;
        placement.identifiers.assign(session::PositionIdentifiers.begin(),
                                     session::PositionIdentifiers.end());
        placement.getText = [this] { return position; };
        placement.setText = [this](const std::string& value) { position = value; };
        return {{"Form1", {placement}},
                {"ledt1DriverName", {text(driver1)}},
                {"ledt2DriverName", {text(driver2)}},
                {"ListBoxComPorts", {index, items}}};
    }
};

std::string fileOf(const std::string& shape, int lines) {
    // The window's own sections as a first run leaves them.
    std::string bytes = FirstRunFile;
    if (shape == "keys") {
        bytes += "\r\n[Ports]\r\n";
        for (int n = 0; n < lines; ++n)
            bytes += "COM" + std::to_string(n + 31) + "=/dev/ttyUSB" + std::to_string(n) + "\r\n";
    } else {
        for (int n = 0; n < lines; ++n)
            bytes += "\r\n[Board" + std::to_string(n) + "]\r\nlap=" + std::to_string(n) + "\r\n";
    }
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// CPU time of this thread: unlike the wall clock, it does not count the
// time other processes on a busy machine hold the processor.
double threadCpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

struct Cost {
    double cpu = 0;  // ms of processor time
    double wall = 0; // ms of real time, waits for the disk included
};

// The least of repeated runs, at least 5 and until about a second is spent:
// on a machine shared with other work (here a virtual machine, where even
// the processor time of a thread grows when the host is busy) the least
// disturbed run is the cost of the step itself.
template <typename Step> Cost leastCost(bool once, Step step) {
    std::vector<double> cpu;
    std::vector<double> wall;
    const Clock::time_point begin = Clock::now();
    while ((!once && cpu.size() < 5) || cpu.empty() ||
           (!once && cpu.size() < 200 && Clock::now() - begin < std::chrono::seconds(1))) {
        const Clock::time_point start = Clock::now();
        const double startCpu = threadCpuMilliseconds();
        step();
        cpu.push_back(threadCpuMilliseconds() - startCpu);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return {*std::min_element(cpu.begin(), cpu.end()), *std::min_element(wall.begin(), wall.end())};
}

struct Figures {
    Cost read;
    Cost restore;
    Cost save;
};

// The three steps, each a function of its own so that an instruction count
// (valgrind --tool=callgrind, see --once) can name it.

// What main() does before the window is built: the port names.
[[gnu::noinline]] std::size_t readPorts(const std::string& path) {
    session::IniFile ini;
    if (ini.load(path) != session::IniFile::LoadResult::Loaded)
        return 0;
    return ini.readSection("Ports").size();
}

[[gnu::noinline]] void restoreSession(session::PropStorage& storage) {
    storage.Restore();
}

[[gnu::noinline]] bool saveSession(session::PropStorage& storage) {
    return storage.Save().saved;
}

Figures measure(const std::string& path, bool once) {
    Figures figures;
    std::size_t overrides = 0;
    figures.read = leastCost(once, [&] { overrides += readPorts(path); });
    StandInWindow window;
    session::PropStorage storage(path, "TApplication.Form1", "Form1", window.components(),
                                 SessionProperties);
    figures.restore = leastCost(once, [&] { restoreSession(storage); });
    figures.save = leastCost(once, [&] {
        if (!saveSession(storage))
            std::fprintf(stderr, "save failed: %s\n", path.c_str());
    });
    if (overrides == 0 && path.find("keys") != std::string::npos)
        std::fprintf(stderr, "no [Ports] keys read from %s\n", path.c_str());
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    int minLines = 1000;
    int maxLines = 100000;
    bool once = false;
    std::vector<std::string> shapes = {"keys", "sections"};
    std::string folder = std::filesystem::temp_directory_path().string();
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--once") == 0)
            once = true;
        else if (valued && std::strcmp(argv[i], "--max-lines") == 0)
            maxLines = std::atoi(argv[++i]);
        else if (valued && std::strcmp(argv[i], "--lines") == 0)
            minLines = maxLines = std::atoi(argv[++i]);
        else if (valued && std::strcmp(argv[i], "--shape") == 0)
            shapes = {argv[++i]};
        else if (valued && std::strcmp(argv[i], "--folder") == 0)
            folder = argv[++i];
    }
    std::string scratch = folder + "/ovalis-bench-XXXXXX";
    if (::mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }

    // The table first, then one line per figure for scripts: "<name> <value>".
    std::printf(
        "processor time, least (ms)                       per tenfold        real time (ms)\n");
    std::printf("%-9s %7s %9s %8s %8s %8s %6s %6s %6s %8s %8s\n", "shape", "lines", "bytes", "read",
                "restore", "save", "read", "rest.", "save", "start", "close");
    std::string figures;
    const auto figure = [&figures](const std::string& name, double value) {
        figures += name + " " + std::to_string(value) + "\n";
    };
    for (const std::string& shape : shapes) {
        Figures previous;
        for (int lines = minLines; lines <= maxLines; lines *= 10) {
            const std::string path = scratch + "/" + shape + std::to_string(lines) + ".ini";
            const std::string bytes = fileOf(shape, lines);
            writeFile(path, bytes);
            const Figures now = measure(path, once);
            std::filesystem::remove(path);
            const double start = now.read.wall + now.restore.wall;
            std::printf("%-9s %7d %9zu %8.3f %8.3f %8.3f", shape.c_str(), lines, bytes.size(),
                        now.read.cpu, now.restore.cpu, now.save.cpu);
            const std::string name = shape + "_" + std::to_string(lines);
            figure(name + "_read_ms", now.read.cpu);
            figure(name + "_restore_ms", now.restore.cpu);
            figure(name + "_save_ms", now.save.cpu);
            figure(name + "_start_wall_ms", start);
            figure(name + "_close_wall_ms", now.save.wall);
            if (lines > minLines) {
                const double ratios[] = {now.read.cpu / previous.read.cpu,
                                         now.restore.cpu / previous.restore.cpu,
                                         now.save.cpu / previous.save.cpu};
                std::printf(" %5.1fx %5.1fx %5.1fx", ratios[0], ratios[1], ratios[2]);
                figure(name + "_read_ratio", ratios[0]);
                figure(name + "_restore_ratio", ratios[1]);
                figure(name + "_save_ratio", ratios[2]);
            } else {
                std::printf(" %6s %6s %6s", "", "", "");
            }
            std::printf(" %8.2f %8.2f\n", start, now.save.wall);
            std::fflush(stdout);
            previous = now;
        }
    }
    std::printf("\n%s", figures.c_str());
    std::filesystem::remove_all(scratch);
    return 0;
}
