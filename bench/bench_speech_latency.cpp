// From the window showing a lap to the lap's words coming out of the sound
// system: the real window with the system's speech engine, against the
// simulated control unit, playing into the null sink of a private PulseAudio
// server whose monitor is recorded (tests/app/AudioStack.h). The moment of
// showing is the lap count's field changing; the start of audio is the first
// recorded 10 ms above the noise floor after it.
//
//   bench_speech_latency [LAPS]     LAPS=20 by default; laps of about 3.5 s
#include "support/AudioStack.h"
#include "support/LinkedWindow.h"
#include "support/SimulatedUnit.h"
#include "window/widgets/LabeledEdit.h"

#include <QLineEdit>

#include <algorithm>
#include <iostream>

int main(int argc, char** argv) {
    useOffscreenUnlessChosen();
    QApplication application(argc, argv);
    const int laps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    AudioStack audio;
    if (const QString missing = audio.start(); !missing.isEmpty()) {
        std::cerr << "no audio stack: " << missing.toStdString() << '\n';
        return 1;
    }
    QTemporaryDir folder;
    const QString link = folder.filePath(QStringLiteral("track"));
    SimulatedUnit simulator{QStringLiteral(OVALIS_SIM_PATH)};
    if (!simulator.start(link, {"--seed", "11", "--cars", "1:3500:100", "--exit-after",
                                QString::number(laps * 4 + 60)})) {
        std::cerr << "the simulator did not start\n";
        return 1;
    }

    FormEnvironment environment;
    environment.portNames = isolatedPortNames({{"COM1", link.toStdString()}});
    environment.wait = [](int) {};
    environment.iniFileName = folder.filePath(QStringLiteral("ovalis.ini")).toStdString();
    environment.speech.enabled = true;
    environment.speech.cars = {1};
    TForm1 form(std::move(environment));
    std::vector<qint64> shownAt;
    QObject::connect(form.ledt1Laps, &QLineEdit::textChanged, [&](const QString& count) {
        if (count.toInt() >= 1)
            shownAt.push_back(audio.clock().elapsed());
    });
    form.show();
    form.setListBoxItemIndex(0);
    form.ButtonConnectSerPort->click();
    const auto statusLog = [&form] { return form.MemoDebugOutput->toPlainText(); };
    if (!QTest::qWaitFor([&] { return statusLog().contains("Sprachausgabe: speechd"); }, 20000)) {
        std::cerr << "the speech engine did not start:\n" << statusLog().toStdString() << '\n';
        return 1;
    }
    const qint64 readyAt = audio.clock().elapsed();
    const auto lapsSinceReady = [&] {
        return std::count_if(shownAt.begin(), shownAt.end(),
                             [&](qint64 at) { return at > readyAt; });
    };
    if (!QTest::qWaitFor([&] { return lapsSinceReady() >= laps; }, laps * 5000 + 10000))
        std::cerr << "fewer laps than asked for: " << lapsSinceReady() << '\n';
    QTest::qWait(3000);

    const std::vector<AudioStack::Sound> sounds = audio.sounds();
    std::vector<double> delays;
    for (const qint64 at : shownAt) {
        if (at <= readyAt)
            continue;
        const auto heard =
            std::find_if(sounds.begin(), sounds.end(),
                         [&](const AudioStack::Sound& s) { return s.startMs + 100 >= at; });
        if (heard != sounds.end() && heard->startMs - at < 3000)
            delays.push_back(double(heard->startMs - at));
    }
    if (delays.empty()) {
        std::cerr << "no lap was heard\n";
        return 1;
    }
    std::cout << "window to audio per lap, ms:";
    for (const double delay : delays)
        std::cout << ' ' << delay;
    std::cout << '\n';
    std::sort(delays.begin(), delays.end());
    std::cout << "laps shown " << lapsSinceReady() << ", heard " << delays.size()
              << "; window to audio, ms: median " << delays[delays.size() / 2] << ", min "
              << delays.front() << ", max " << delays.back() << '\n';
    simulator.stop();
    return 0;
}
