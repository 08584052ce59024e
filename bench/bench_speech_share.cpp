// How much of an eight-car race the speaker says, and how stale: the real
// window with the system's speech engine against the simulated unit at a
// real pace, into the tests' private sound server, once with every lap
// announced ("[Speech] Announce=all") and once with the best only
// ("Announce=best"). A lap is shown when its car's lap count rises in the
// window's table; it is said when the speaker is handed its words; its wait
// is the time between. Laps replaced or dropped as stale are not said.
//
//   bench_speech_share [SECONDS]     SECONDS=120 per setting by default
//   bench_speech_share --smoke       a few seconds per setting, to show that
//                                    it still runs; its figures mean nothing
#include "speech/Speaker.h"
#include "speech/TextToSpeechSpeaker.h"
#include "support/AudioStack.h"
#include "support/LinkedWindow.h"
#include "support/SimulatedUnit.h"
#include "window/widgets/LabeledEdit.h"

#include <QTimer>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace {

// The engine's speaker, with each text it is handed and each end it reports
// told to the bench.
class WatchedSpeaker : public speech::Speaker {
public:
    WatchedSpeaker(std::unique_ptr<speech::Speaker> engine,
                   std::function<void(const QString&)> handed, std::function<void()> done)
        : engine_(std::move(engine)), handed_(std::move(handed)), done_(std::move(done)) {
        connect(engine_.get(), &Speaker::ready, this, &Speaker::ready);
        connect(engine_.get(), &Speaker::unavailable, this, &Speaker::unavailable);
        connect(engine_.get(), &Speaker::failed, this, &Speaker::failed);
        connect(engine_.get(), &Speaker::spoken, this, [this] {
            done_();
            emit spoken();
        });
    }
    void start() override { engine_->start(); }
    void say(const QString& words) override {
        handed_(words);
        engine_->say(words);
    }

private:
    std::unique_ptr<speech::Speaker> engine_;
    std::function<void(const QString&)> handed_;
    std::function<void()> done_;
};

const QStringList Names = {"Anna", "Ben", "Cleo", "Dora", "Emil", "Finn", "Greta", "Hugo"};

struct Figures {
    int shown = 0;
    int said = 0;
    qint64 soundMs = 0;
    qint64 runMs = 0;
    std::vector<qint64> waits;
};

bool run(bool onlyBest, int seconds, int warmUpSeconds, Figures& figures) {
    QTemporaryDir folder;
    const QString link = folder.filePath(QStringLiteral("track"));
    SimulatedUnit simulator{QStringLiteral(OVALIS_SIM_PATH)};
    // Laps of 8.7 to 11.7 s: eight cars pass about 0.8 times a second.
    QString cars;
    for (int car = 1; car <= 8; ++car)
        cars += QStringLiteral("%1%2:%3:600")
                    .arg(car > 1 ? QStringLiteral(",") : QString())
                    .arg(car)
                    .arg(8400 + 400 * car);
    if (!simulator.start(link, {"--seed", "21", "--cars", cars, "--exit-after",
                                QString::number(seconds + 90)})) {
        std::cerr << "the simulator did not start\n";
        return false;
    }
    FormEnvironment environment;
    environment.portNames = isolatedPortNames({{"COM1", link.toStdString()}});
    environment.wait = [](int) {};
    environment.iniFileName = folder.filePath(QStringLiteral("ovalis.ini")).toStdString();
    environment.speech.enabled = true;
    environment.speech.cars = {1, 2, 3, 4, 5, 6, 7, 8};
    environment.speech.onlyBest = onlyBest;
    for (int car = timing::FirstFileNamedCar; car <= timing::LastFileNamedCar; ++car)
        environment.driverNames[car] = Names[car - 1].toStdString();

    QElapsedTimer clock;
    clock.start();
    bool counting = false;
    std::array<qint64, 9> shownAt{};
    std::array<std::int32_t, 9> laps{};
    qint64 sayingSince = -1;
    TForm1* window = nullptr;
    // Looked at every 5 ms, and again when words are handed over: the tick
    // that shows a lap hands its words over before it returns.
    const auto look = [&] {
        if (!window)
            return;
        for (int car = 1; car <= 8; ++car) {
            const std::int32_t count = window->cars()[car].LapCount;
            if (count != laps[std::size_t(car)] && count >= 1) {
                shownAt[std::size_t(car)] = clock.elapsed();
                if (counting)
                    ++figures.shown;
            }
            laps[std::size_t(car)] = count;
        }
    };
    environment.makeSpeaker = [&]() -> std::unique_ptr<speech::Speaker> {
        return std::make_unique<WatchedSpeaker>(
            std::make_unique<speech::TextToSpeechSpeaker>(speech::EngineChoice{}),
            [&](const QString& words) {
                look();
                sayingSince = clock.elapsed();
                const qsizetype comma = words.indexOf(u',');
                const int car = int(Names.indexOf(words.left(comma))) + 1;
                if (!counting || comma < 0 || car < 1)
                    return; // the link's news, or before the engine was ready
                ++figures.said;
                figures.waits.push_back(sayingSince - shownAt[std::size_t(car)]);
            },
            [&] {
                if (counting && sayingSince >= 0)
                    figures.soundMs += clock.elapsed() - sayingSince;
                sayingSince = -1;
            });
    };
    TForm1 form(std::move(environment));
    window = &form;
    form.ledt1DriverName->setText(Names[0]);
    form.ledt2DriverName->setText(Names[1]);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, look);
    watch.start(5);
    form.show();
    form.setListBoxItemIndex(0);
    form.ButtonConnectSerPort->click();
    const auto statusLog = [&form] { return form.MemoDebugOutput->toPlainText(); };
    if (!QTest::qWaitFor([&] { return statusLog().contains("Sprachausgabe: speechd"); }, 30000)) {
        std::cerr << "the speech engine did not start:\n" << statusLog().toStdString() << '\n';
        return false;
    }
    // Past the first laps, which the unit drives all at once.
    QTest::qWait(warmUpSeconds * 1000);
    counting = true;
    const qint64 from = clock.elapsed();
    QTest::qWait(seconds * 1000);
    counting = false;
    figures.runMs = clock.elapsed() - from;
    simulator.stop();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenUnlessChosen();
    QApplication application(argc, argv);
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int seconds = smoke ? 3 : argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
    const int warmUpSeconds = smoke ? 2 : 15;
    AudioStack audio;
    if (const QString missing = audio.start(); !missing.isEmpty()) {
        std::cerr << "no audio stack: " << missing.toStdString() << '\n';
        return 1;
    }
    for (const bool onlyBest : {false, true}) {
        Figures figures;
        if (!run(onlyBest, seconds, warmUpSeconds, figures))
            return 1;
        std::sort(figures.waits.begin(), figures.waits.end());
        const auto wait = [&](double share) {
            return figures.waits.empty()
                       ? 0
                       : figures.waits[std::size_t(share * double(figures.waits.size() - 1))];
        };
        std::cout << "Announce=" << (onlyBest ? "best" : "all") << ": laps shown " << figures.shown
                  << ", said " << figures.said << " ("
                  << (figures.shown ? 100 * figures.said / figures.shown : 0) << " %), sound "
                  << figures.soundMs / 1000 << " s of " << figures.runMs / 1000
                  << " s; wait from shown to said, ms: median " << wait(0.5) << ", longest "
                  << wait(1.0) << '\n';
    }
    return 0;
}
