// Resident memory over a day of racing: the real window, connected to a
// pseudo-terminal, polled 216,000 times (24 hours at 400 ms) with a telegram
// waiting at every second tick. Neither log pane is trimmed, so this is what
// a day of appending costs.
//
//   bench_memory_day [--ticks N] [--events-every N] [--setup]
//
// The ticks are called directly, as fast as they run; the event loop runs
// every --events-every ticks (default 1, as in the program) so repaints and
// deferred deletions happen as they would.
#include "support/LinkedWindow.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The defaults make one day: 216,000 ticks of 400 ms are 86,400 s, or 24 hours.
struct Options {
    long ticks = 216000;
    long eventsEvery = 1;
    bool setupPage = false;
};

// Returns false on an unknown word or on an option whose value is missing, since `hasValue` then
// fails and the chain falls through to the last branch. `atol` turns text that is no number into
// 0: for --ticks the final check refuses that, while --events-every is raised to 1 because the
// tick loop divides by it.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--ticks") == 0 && hasValue)
            options.ticks = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--events-every") == 0 && hasValue)
            options.eventsEvery = std::max(1L, std::atol(argv[++i]));
        else if (std::strcmp(argv[i], "--setup") == 0)
            options.setupPage = true;
        else
            return false;
    }
    return options.ticks > 0;
}

int lapsOf(const TForm1& form) {
    int laps = 0;
    for (int car = 1; car <= 8; ++car)
        laps += form.cars()[car].LapCount;
    return laps;
}

// Counts line breaks plus one, so an empty pane still counts as one line. The text is copied whole
// for this, which is why main calls it only after the last memory reading.
long long linesOf(const QPlainTextEdit* pane) {
    return pane->toPlainText().count(QLatin1Char('\n')) + 1;
}

double mib(long kib) {
    return double(kib) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--ticks N] [--events-every N] [--setup]\n", argv[0]);
        return 2;
    }
    // Has to come before the QApplication, which settles on its platform plugin while it is
    // constructed.
    useOffscreenUnlessChosen();
    QApplication application(argc, argv);

    LinkedWindow window;
    const long shownKiB = residentKiB();
    window.connectForHandTicks();
    window.showSetupPage(options.setupPage);
    // The baseline for the growth figure: taken after connecting and choosing the page, so neither
    // cost counts as growth.
    const long startKiB = residentKiB();
    std::printf("page shown:            %s\n", options.setupPage ? "Setup" : "Frontpanel");
    std::printf("rss_shown_mib          %.1f\n", mib(shownKiB));
    std::printf("rss_start_mib          %.1f   (connected, before the first tick)\n",
                mib(startKiB));
    std::fflush(stdout);

    TForm1& form = window.form();
    std::int32_t unitClock = 1000;
    unsigned car = 1;
    long peakKiB = startKiB;
    // At least 1, so that a run of fewer than ten ticks does not divide by zero below; the default
    // run reports every 21,600 ticks.
    const long checkpoint = std::max(1L, options.ticks / 10);
    const auto started = std::chrono::steady_clock::now();
    const int lapsAtStart = lapsOf(form); // a reset table counts from -1
    long missed = 0;
    for (long tick = 1; tick <= options.ticks; ++tick) {
        const bool withTelegram = tick % 2 == 0;
        const int lapsBefore = withTelegram ? lapsOf(form) : 0;
        if (withTelegram) {
            // Sent before the tick, so that the telegram is already waiting when the tick reads.
            // The cars take turns, 8 % 8 + 1 leading back to car 1, so each passes again after 8 x
            // 900 = 7200 on the unit's clock.
            window.sendFromUnit(telegramFor(car, unitClock));
            car = car % 8 + 1;
            unitClock += 900;
        }
        form.Timer1Timer();
        // The count goes up only for a telegram that added no lap, and only the first five such
        // ticks are printed.
        if (withTelegram && lapsOf(form) == lapsBefore && ++missed <= 5)
            std::printf("  tick %ld recorded no passage; raw log ends with \"%s\"\n", tick,
                        qPrintable(form.MemoRawData->toPlainText().section(QLatin1Char('\n'), -1)));
        window.takeSent();
        if (tick % options.eventsEvery == 0)
            QApplication::processEvents();
        if (tick % checkpoint == 0) {
            const long now = residentKiB();
            // Sampled only at checkpoints and at the end; a shorter spike between two of them does
            // not show.
            peakKiB = std::max(peakKiB, now);
            std::printf("  after %7ld ticks: rss %.1f MiB\n", tick, mib(now));
            std::fflush(stdout);
        }
    }
    // Handles what is still queued when --events-every does not divide the number of ticks, before
    // the clock stops and the final memory is read.
    QApplication::processEvents();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long endKiB = residentKiB();
    peakKiB = std::max(peakKiB, endKiB);

    // Taking the difference cancels the negative starting counts, so each recorded passage counts
    // as one.
    const int laps = lapsOf(form) - lapsAtStart;
    std::printf("ticks                  %ld (events every %ld)\n", options.ticks,
                options.eventsEvery);
    std::printf("passages_recorded      %d of %ld\n", laps, options.ticks / 2);
    std::printf("raw_log_lines          %lld\n", linesOf(form.MemoRawData));
    std::printf("status_log_lines       %lld\n", linesOf(form.MemoDebugOutput));
    std::printf("rss_end_mib            %.1f\n", mib(endKiB));
    std::printf("rss_peak_mib           %.1f\n", mib(peakKiB));
    std::printf("rss_growth_mib         %.1f\n", mib(endKiB - startKiB));
    std::printf("end_over_start         %.2f\n", double(endKiB) / double(startKiB));
    std::printf("seconds                %.1f\n", seconds);
    std::printf("us_per_tick            %.1f   (tick, line handling and events)\n",
                seconds * 1e6 / double(options.ticks));
    // Succeeds only if every telegram became a passage. Telegrams go out on even ticks, so 5 ticks
    // send 2, as the integer division gives.
    return laps == options.ticks / 2 ? 0 : 1;
}
