// Cost of one poll tick in the real window: a telegram waits on the line,
// Timer1Timer sends the poll, reads and decodes the reply, evaluates the lap,
// updates the front panel and appends to both log panes. Measured with the
// raw log already holding 1,000 to 1,000,000 lines, because neither pane is
// ever trimmed and a day of racing fills them.
//
// Only Timer1Timer is timed. Writing the next telegram, taking the poll off
// the line and the event processing between ticks (repaints) happen outside;
// the latter is reported separately as `between_us`. The cases with
// `record:on` keep the race record (one write() per passage in the tick; the
// once-a-second fdatasync runs between ticks, in `between_us`) and with it
// the records across evenings (the passage handed to the database's thread,
// the lap judged against the track's figures in memory); `database:off`
// the race record alone, for the difference. The cases
// with `scoreboard_clients:N` have the standings page on, with N live clients
// in this process: the push to them is in the tick, their reading between.
//
// The case with `session:` has, beside the page and its 50 clients, an
// evening run from the race director's page: paired over HTTP as the page
// pairs, a race of 240 minutes started there and its lights out, so that
// every tick passes through the evening's race control and every push
// carries the session. The page stays open: it asks for the evening's state
// every 250 ticks, between them, as a phone does once a second. Every
// client must have had about one state a tick (`states_per_client_tick`).
//
// The `speech:` pair compares the tick with spoken lap times on and off, in
// the same run: on, with the system's engine (speech-dispatcher) playing into
// a null sink of a private sound server, every tick after a car's first
// passage builds the lap's words and hands them to the speech queue.
#include "BenchmarkCases.h"
#include "app/racecontrol/DeskClient.h"
#include "support/AudioStack.h"
#include "support/FreePort.h"
#include "support/LinkedWindow.h"

#include <QRegularExpression>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A poll and a 13-byte reply on the wire: 15 bytes of 11 bits at 19200 baud.
constexpr double LineTimeSeconds = 15.0 * 11.0 / 19200.0;

// The raw log as a racing day writes it: a poll line, every second one
// followed by a telegram line.
QStringList rawLogOf(int lines) {
    const QString poll = QStringLiteral("\"?");
    const QString reply = QString::fromStdString(sim::EncodePassage({1, 123456}));
    QStringList log;
    log.reserve(lines);
    for (int line = 0; line < lines; ++line)
        log.append((line % 3 == 2) ? reply : poll);
    return log;
}

// CPU time of this thread: unlike the wall clock, it does not count the
// time other processes on a busy machine hold the processor.
double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double quantile(std::vector<double> samples, double q) {
    if (samples.empty())
        return 0;
    const auto at = samples.begin() + std::ptrdiff_t(q * double(samples.size() - 1));
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

// A connected window, the number of lines its raw log holds and the unit's
// clock. The clock goes on across pages and repetitions as the unit's does:
// a passage at or before the car's last one is no lap.
struct SizedWindow {
    std::unique_ptr<LinkedWindow> window;
    int rawLines = 0;
    std::int32_t unitClock = 1000;
    unsigned car = 1;
    std::vector<std::unique_ptr<QWebSocket>> clients;
    // States the clients got, all of them together.
    std::shared_ptr<std::int64_t> received = std::make_shared<std::int64_t>(0);
    // The unit's time from one passage to the next.
    std::int32_t passageStepMs = 3500;
    // Between ticks, outside every figure: what else asks the window.
    std::function<void()> between;
    // After a case: why its figures do not count, empty when they do.
    std::function<QString()> problem;
};

// Live clients of the standings page, each holding its channel open.
void connectClients(SizedWindow& sized, int port, int count) {
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<QWebSocket>();
        QObject::connect(client.get(), &QWebSocket::textMessageReceived,
                         [received = sized.received] { ++*received; });
        client->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
        sized.clients.push_back(std::move(client));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline &&
           std::any_of(sized.clients.begin(), sized.clients.end(),
                       [](const auto& c) { return c->state() != QAbstractSocket::ConnectedState; }))
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One connected window per log size, kept across pages and repetitions:
// filling a million lines takes seconds.
class WindowPool {
public:
    // clients < 0: the standings page off. raceLaps > 0: a lap race.
    SizedWindow& withRawLines(int lines, bool record, int clients = -1, int raceLaps = 0,
                              bool database = true) {
        SizedWindow& sized = windows_[{lines, record, clients, raceLaps, database}];
        if (!sized.window) {
            const int port = clients >= 0 ? int(freeLocalPort()) : 0;
            sized.window = std::make_unique<LinkedWindow>(
                std::function<void(int)>{}, record,
                [port, raceLaps, database](FormEnvironment& environment) {
                    withScoreboard(port)(environment);
                    environment.race.laps = raceLaps;
                    environment.recordsAcrossEvenings = database;
                });
            connectClients(sized, port, std::max(clients, 0));
            sized.window->connectForHandTicks();
        }
        keepNear(sized, lines);
        return sized;
    }

    // Refills the raw log once the ticks have grown it by a tenth, so every
    // tick sees about the size it is measured at.
    static void keepNear(SizedWindow& sized, int lines) {
        if (sized.rawLines >= lines && sized.rawLines <= lines + lines / 10)
            return;
        sized.window->form().MemoRawData->setLines(rawLogOf(lines));
        sized.rawLines = lines;
        QApplication::processEvents();
    }
    void clear() { windows_.clear(); }

private:
    std::map<std::tuple<int, bool, int, int, bool>, SizedWindow> windows_;
};

int lapsOfFirstTwo(const TForm1& form) {
    return form.cars()[1].LapCount + form.cars()[2].LapCount;
}

void tickWithTelegram(benchmark::State& state, SizedWindow& sized, int lines, bool setupPage) {
    LinkedWindow& window = *sized.window;
    window.showSetupPage(setupPage);
    TForm1& form = window.form();

    std::vector<double> tickSeconds;
    std::vector<double> tickCpuSeconds;
    std::vector<double> betweenSeconds;
    tickSeconds.reserve(state.max_iterations);
    tickCpuSeconds.reserve(state.max_iterations);
    betweenSeconds.reserve(state.max_iterations);
    const int lapsBefore = lapsOfFirstTwo(form);
    const std::int64_t receivedBefore = *sized.received;

    for (auto _ : state) {
        window.sendFromUnit(telegramFor(sized.car, sized.unitClock));
        const double cpuStart = threadCpuSeconds();
        const auto start = Clock::now();
        form.Timer1Timer();
        const auto ticked = Clock::now();
        tickCpuSeconds.push_back(threadCpuSeconds() - cpuStart);
        const double tick = std::chrono::duration<double>(ticked - start).count();
        state.SetIterationTime(tick);
        tickSeconds.push_back(tick);

        window.takeSent();
        const auto eventsStart = Clock::now();
        QApplication::processEvents();
        betweenSeconds.push_back(std::chrono::duration<double>(Clock::now() - eventsStart).count());
        if (sized.between)
            sized.between();

        sized.car = 3 - sized.car;
        sized.unitClock += sized.passageStepMs;
        sized.rawLines += 2; // the poll and the telegram
        WindowPool::keepNear(sized, lines);
    }

    const int recorded = lapsOfFirstTwo(form) - lapsBefore;
    if (recorded != int(state.iterations())) {
        state.SkipWithError("a tick missed its telegram");
        return;
    }
    if (const QString problem = sized.problem ? sized.problem() : QString(); !problem.isEmpty()) {
        state.SkipWithError(problem.toUtf8().constData());
        return;
    }
    const double median = quantile(tickSeconds, 0.5);
    state.counters["median_us"] = median * 1e6;
    state.counters["p99_us"] = quantile(tickSeconds, 0.99) * 1e6;
    state.counters["cpu_median_us"] = quantile(tickCpuSeconds, 0.5) * 1e6;
    state.counters["between_us"] = quantile(betweenSeconds, 0.5) * 1e6;
    state.counters["of_line_time_pct"] = 100.0 * median / LineTimeSeconds;
    if (!sized.clients.empty())
        state.counters["states_per_client_tick"] =
            double(*sized.received - receivedBefore) /
            (double(sized.clients.size()) * double(state.iterations()));
    if (!sized.clients.empty())
        state.counters["clients_open"] = double(
            std::count_if(sized.clients.begin(), sized.clients.end(), [](const auto& client) {
                return client->state() == QAbstractSocket::ConnectedState;
            }));
}

// A connected window with spoken lap times of cars 1 and 2 on or off; with
// speech on, once its engine has said that it is ready. Empty when made.
QString speakingWindow(SizedWindow& sized, bool speech, AudioStack& audio) {
    if (speech) {
        const QString missing = audio.start();
        if (!missing.isEmpty())
            return QStringLiteral("no audio stack: ") + missing;
    }
    sized.window = std::make_unique<LinkedWindow>(std::function<void(int)>{}, false,
                                                  [speech](FormEnvironment& environment) {
                                                      environment.speech.enabled = speech;
                                                      environment.speech.cars = {1, 2};
                                                  });
    sized.window->connectForHandTicks();
    TForm1& form = sized.window->form();
    if (!speech)
        return {};
    const auto statusLog = [&form] { return form.MemoDebugOutput->toPlainText(); };
    if (!QTest::qWaitFor([&] { return statusLog().contains("Sprachausgabe: "); }, 20000) ||
        !statusLog().contains("Sprachausgabe: speechd"))
        return QStringLiteral("the speech engine did not start: ") + statusLog();
    return {};
}

// The race director's page's session on the window's server: the code
// from the status log, as a racer reads it.
struct DeskSession {
    quint16 port = 0;
    QByteArray cookie;
    QByteArray token;

    racecontrol_tests::Reply call(const QByteArray& action, const QByteArray& body = "{}",
                                  const QByteArray& method = "POST") const {
        racecontrol_tests::Call request{action, body};
        request.method = method;
        request.cookie = cookie;
        request.token = token;
        return racecontrol_tests::exchange(port, request);
    }
};

// A window with the page and `clients` board clients, a race of 240 minutes
// started from the race director's page and running: passages 2 s apart on
// the unit's clock, so that it runs through 5,000 ticks and more. Empty when made, else
// what went wrong.
QString directedWindow(SizedWindow& sized, int clients) {
    const int port = int(freeLocalPort());
    // The race's clock is the window's steady one, put forward past the
    // lights once they are on.
    auto ahead = std::make_shared<std::int64_t>(0);
    sized.window = std::make_unique<LinkedWindow>(
        std::function<void(int)>{}, false, [port, ahead](FormEnvironment& environment) {
            withScoreboard(port)(environment);
            environment.raceClock = [clock = environment.raceClock, ahead] {
                return clock() + *ahead;
            };
        });
    connectClients(sized, port, clients);
    sized.window->connectForHandTicks();
    TForm1& form = sized.window->form();

    static const QRegularExpression codeLine(QStringLiteral("^Rennleitung: Code (\\d{6})$"),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch code = codeLine.match(form.MemoDebugOutput->toPlainText());
    if (!code.hasMatch())
        return QStringLiteral("no code in the status log");
    auto desk = std::make_shared<DeskSession>();
    desk->port = quint16(port);
    const racecontrol_tests::Reply paired = racecontrol_tests::exchange(
        desk->port,
        racecontrol_tests::Call{"pair", "{\"code\":\"" + code.captured(1).toLatin1() + "\"}"});
    desk->cookie = racecontrol_tests::cookieValueOf(paired);
    desk->token = paired.json.value(QStringLiteral("token")).toString().toLatin1();
    if (paired.status != 200 || desk->token.isEmpty())
        return QStringLiteral("pairing refused: ") + QString::fromLatin1(paired.raw);

    for (const auto& [action, body] :
         {std::pair<QByteArray, QByteArray>{
              "programme", R"({"sessions":[{"kind":"race","minutes":240,"laps":0}]})"},
          {"start", "{}"}}) {
        const racecontrol_tests::Reply reply = desk->call(action, body);
        if (!reply.json.value(QStringLiteral("ok")).toBool())
            return QStringLiteral("%1 refused: %2")
                .arg(QString::fromLatin1(action), QString::fromLatin1(reply.raw));
    }
    // The start's reset of the unit restarted the polls: the benchmark
    // drives every tick again; one tick after the lights puts them out.
    if (const std::string problem =
            takeOverThePolls(form, sized.window->track(), "the page's start");
        !problem.empty())
        return QString::fromStdString(problem);
    *ahead += 6000;
    form.Timer1Timer();
    sized.window->takeSent();
    QApplication::processEvents();
    const QString phase =
        desk->call("state", "", "GET").json.value(QStringLiteral("phase")).toString();
    if (phase != QStringLiteral("running"))
        return QStringLiteral("the race is not running after its lights: ") + phase;

    sized.passageStepMs = 2000;
    sized.between = [desk, ticks = 0]() mutable {
        if (++ticks % 250 == 0)
            desk->call("state", "", "GET");
    };
    sized.problem = [desk] {
        const QString phase =
            desk->call("state", "", "GET").json.value(QStringLiteral("phase")).toString();
        return phase == QStringLiteral("running")
                   ? QString()
                   : QStringLiteral("the race ended during the case: ") + phase;
    };
    return {};
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenUnlessChosen();
    bench::BenchmarkCases cases(argc, argv);
    QApplication application(argc, argv);
    // Each case: a fixed number of ticks, repeated.
    const auto ticked = [&cases](benchmark::internal::Benchmark* benchmark) {
        benchmark->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(cases.iterations(1000))
            ->Repetitions(cases.repetitions(5))
            ->ReportAggregatesOnly(true);
    };
    WindowPool pool;
    auto add = [&](int lines, bool setupPage, bool record, bool database = true) {
        const QString name = QStringLiteral("tick/raw_lines:%1/page:%2%3%4")
                                 .arg(lines)
                                 .arg(setupPage ? "setup" : "front")
                                 .arg(record ? "/record:on" : "")
                                 .arg(record && !database ? "/database:off" : "");
        ticked(cases.add(name.toStdString(), [&pool, lines, setupPage, record,
                                              database](benchmark::State& state) {
            tickWithTelegram(state, pool.withRawLines(lines, record, -1, 0, database), lines,
                             setupPage);
        }));
    };
    for (const int lines : {1000, 100000, 1000000})
        for (const bool setupPage : {true, false})
            add(lines, setupPage, false);
    // The race record on: its cost does not depend on the panes.
    add(1000, false, true);
    add(1000, true, true);
    // The same without the records across evenings: the database's share.
    add(1000, false, true, false);
    add(1000, true, true, false);
    // The standings page on, with none and with 50 live clients; and with 50
    // clients and a race of 10 laps, which the two cars finish within the
    // first 20 ticks: every later state carries the race's classification.
    for (const auto& [clients, raceLaps] : {std::pair{0, 0}, {50, 0}, {50, 10}}) {
        const QString name =
            QStringLiteral("tick/raw_lines:1000/page:front/scoreboard_clients:%1%2")
                .arg(clients)
                .arg(raceLaps > 0 ? QStringLiteral("/race:laps%1").arg(raceLaps) : QString());
        ticked(cases.add(name.toStdString(), [&pool, clients, raceLaps](benchmark::State& state) {
            tickWithTelegram(state, pool.withRawLines(1000, false, clients, raceLaps), 1000, false);
        }));
    }
    // The same page and clients with a race running from the race director's
    // page; the case above without it is its reference.
    SizedWindow directed;
    ticked(cases.add("tick/raw_lines:1000/page:front/scoreboard_clients:50/session:race_minutes240",
                     [&directed](benchmark::State& state) {
                         if (!directed.window) {
                             const QString problem = directedWindow(directed, 50);
                             if (!problem.isEmpty()) {
                                 state.SkipWithError(problem.toUtf8().constData());
                                 return;
                             }
                         }
                         WindowPool::keepNear(directed, 1000);
                         tickWithTelegram(state, directed, 1000, false);
                     }));
    // Spoken lap times off and on, each in a window of its own.
    AudioStack audio;
    std::map<bool, SizedWindow> speechWindows;
    for (const bool speech : {false, true}) {
        const char* name = speech ? "tick/raw_lines:1000/page:front/speech:on"
                                  : "tick/raw_lines:1000/page:front/speech:off";
        ticked(cases.add(name, [&audio, &speechWindows, speech](benchmark::State& state) {
            SizedWindow& sized = speechWindows[speech];
            if (!sized.window) {
                const QString problem = speakingWindow(sized, speech, audio);
                if (!problem.isEmpty()) {
                    state.SkipWithError(problem.toUtf8().constData());
                    return;
                }
            }
            WindowPool::keepNear(sized, 1000);
            tickWithTelegram(state, sized, 1000, false);
        }));
    }
    const int status = cases.run(argc, argv);
    pool.clear();
    directed = {};
    speechWindows.clear();
    return status;
}
