// A device that sends garbage as fast as the line takes it: the window on a
// real pseudo-terminal whose far end writes random bytes at up to 1 MB/s (as
// fast as the line takes them) while the poll timer runs in real time. The raw pane shows each
// reply, cut short, and keeps a bounded number of lines, so that the window's memory stays where it
// was; and the polls go out on time.
#include "support/EventLoop.h"
#include "support/FormFixture.h"
#include "support/ResidentMemory.h"
#include "window/widgets/LogPane.h"
#include "window/widgets/RawText.h"

#include <QTabWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto Flood = 8s;
constexpr std::size_t ChunkBytes = 16 * 1024;
constexpr auto ChunkEvery = 16ms; // about 1 MB/s

// The device: random bytes on the line at a steady rate, and every byte
// the window sends read off it (only polls, two bytes each), until told to
// stop.
class GarbageDevice {
public:
    explicit GarbageDevice(int master) : master_(master) {
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~GarbageDevice() { stop(); }

    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    long bytesSent() const { return sent_; }
    long bytesReceived() const { return received_; }

private:
    void run() {
        std::mt19937 random(25);
        std::string chunk(ChunkBytes, '\0');
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            for (char& c : chunk)
                c = char(random());
            const ssize_t written = ::write(master_, chunk.data(), chunk.size());
            if (written > 0)
                sent_ += written;
            char polls[4096];
            for (ssize_t got; (got = ::read(master_, polls, sizeof polls)) > 0;)
                received_ += got;
            next += ChunkEvery;
            std::this_thread::sleep_until(next);
        }
    }

    int master_;
    std::atomic<bool> stop_{false};
    std::atomic<long> sent_{0};
    std::atomic<long> received_{0};
    std::thread thread_;
};

class RawFlood : public TrackFormFixture {};

} // namespace

TEST_F(RawFlood, GarbageAsFastAsTheLineTakesItNeitherGrowsMemoryNorDelaysThePolls) {
    connect(onTrack());
    // The raw pane on screen, as a racer watching the line would have it.
    form->show();
    form->PageControl->setCurrentWidget(form->TabSheetSetup);
    runEventLoop(100ms);
    const long before = residentKiB();
    ASSERT_GT(before, 0) << "no figure of resident memory here";

    form->Timer1->start();
    GarbageDevice device(track.master());
    runEventLoop(Flood);
    device.stop();
    form->Timer1->stop();
    const long after = residentKiB();

    const long expectedPolls = long(Flood / std::chrono::milliseconds(form->Timer1->interval()));
    const long polls = device.bytesReceived() / 2;
    std::printf("[ figures  ] %.1f MB of random bytes in %lld s: resident %ld -> %ld KiB; %ld of "
                "%ld polls\n",
                double(device.bytesSent()) / 1e6, (long long)(Flood / 1s), before, after, polls,
                expectedPolls);
    RecordProperty("resident_growth_kib", int(after - before));
    RecordProperty("polls", int(polls));
    EXPECT_GT(device.bytesSent(), 1'000'000) << "the flood did not reach the window";
    // The panes hold a few thousand short lines at most: some MiB, not the
    // flood's tens.
    EXPECT_LT(after - before, 16 * 1024) << "KiB more resident after the flood";
    EXPECT_GE(polls, expectedPolls * 2 / 3) << "polls sent while the flood came in";

    // Each reply is a line of its own, its start shown and its cut said.
    const QStringList lines = form->MemoRawData->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    const QString reply = lines[lines.size() - 1].startsWith(QLatin1String("\"?"))
                              ? lines[lines.size() - 2]
                              : lines.last();
    EXPECT_LE(reply.size(), LogPane::RawTraffic.lineLength + 40) << reply.left(80).toStdString();
    EXPECT_TRUE(reply.contains(QStringLiteral(" Zeichen)"))) << reply.right(60).toStdString();
}

// The most the raw pane may hold, on screen: as many lines as it keeps,
// each as long as it shows, stays within some MiB.
TEST_F(RawFlood, TheFullestRawPaneStaysWithinSomeMiB) {
    connect(onTrack());
    form->show();
    form->PageControl->setCurrentWidget(form->TabSheetSetup);
    runEventLoop(100ms);
    std::mt19937 random(25);
    QByteArray garbage(4 * LogPane::RawTraffic.lineLength, '\0');
    const long before = residentKiB();
    for (int line = 0; line < 2 * LogPane::RawTraffic.lines; ++line) {
        for (char& c : garbage)
            c = char(random());
        form->MemoRawData->appendLine(rawLine(garbage));
        if (line % 1000 == 0)
            QCoreApplication::processEvents(); // drawn now and then, as the ticks do
    }
    runEventLoop(100ms);
    const long after = residentKiB();
    std::printf("[ figures  ] a full raw pane: resident %ld -> %ld KiB\n", before, after);
    EXPECT_LE(form->MemoRawData->toPlainText().count(QLatin1Char('\n')) + 1,
              LogPane::RawTraffic.lines);
    EXPECT_LT(after - before, 32 * 1024) << "KiB more resident with the pane full";
}

OVALIS_QT_TEST_MAIN
