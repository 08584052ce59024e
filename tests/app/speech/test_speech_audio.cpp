// Sound really comes out: the real window with the system's speech engine
// (Qt TextToSpeech, speech-dispatcher, espeak-ng) plays into a PulseAudio
// null sink of the test's own, against the simulated control unit; the
// sink's monitor is recorded and searched for the spoken lap.
#include "support/AudioStack.h"
#include "support/FormFixture.h"
#include "support/RequiredStacks.h"
#include "support/SimulatedUnit.h"
#include "window/widgets/LabeledEdit.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <sstream>

namespace {

class SpokenAudio : public FormFixture {
protected:
    void SetUp() override {
        const QString missing = audio.start();
        if (!missing.isEmpty() && everyStackRequired())
            FAIL() << "no audio stack can start here: " << missing.toStdString();
        if (!missing.isEmpty())
            GTEST_SKIP() << "no audio stack can start here: " << missing.toStdString();
        link = dir.filePath(QStringLiteral("track"));
        // Laps of about 4 s leave room for each lap's words.
        ASSERT_TRUE(
            simulator.start(link, {"--seed", "3", "--cars", "1:4000:100", "--exit-after", "60"}));
    }
    void TearDown() override {
        form.reset();
        simulator.stop();
        audio.stop();
    }

    QString speechLine() const {
        for (const QString& line : form->MemoDebugOutput->toPlainText().split(u'\n'))
            if (line.startsWith(QStringLiteral("Sprachausgabe: ")))
                return line;
        return {};
    }

    AudioStack audio;
    QString link;
    SimulatedUnit simulator{QStringLiteral(OVALIS_SIM_PATH)};
};

TEST_F(SpokenAudio, ALapOfCarOneIsHeardSoonAfterTheWindowShowsIt) {
    FormEnvironment env = environment({{"COM9", link.toStdString()}});
    env.wait = blockingWait;
    env.speech.enabled = true;
    env.speech.cars = {1};
    form = std::make_unique<TForm1>(std::move(env));
    std::vector<qint64> lapsShownAt;
    QObject::connect(form->ledt1Laps, &QLineEdit::textChanged, [&](const QString& laps) {
        if (laps.toInt() >= 1)
            lapsShownAt.push_back(audio.clock().elapsed());
    });
    form->show();
    form->setListBoxItemIndex(0);
    form->ButtonConnectSerPort->click();
    ASSERT_TRUE(form->isConnected());

    // Spawning speech-dispatcher takes seconds, on a loaded machine over ten.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !speechLine().isEmpty(); }, 30000))
        << form->MemoDebugOutput->toPlainText().toStdString();
    ASSERT_TRUE(speechLine().startsWith("Sprachausgabe: speechd, ")) << speechLine().toStdString();
    const qint64 readyAt = audio.clock().elapsed();

    // Laps shown before the engine was up are said as it comes up, and a lap
    // shown while those words still play waits for them; so the lap measured
    // is the first one shown after the engine was up while the sink was quiet.
    const auto lapsAfterReady = [&] {
        std::vector<qint64> laps;
        std::copy_if(lapsShownAt.begin(), lapsShownAt.end(), std::back_inserter(laps),
                     [&](qint64 at) { return at > readyAt; });
        return laps;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return lapsAfterReady().size() >= 3; }, 25000));
    QTest::qWait(3500);

    const std::vector<AudioStack::Sound> sounds = audio.sounds();
    const auto quietAt = [&](qint64 at) {
        return std::none_of(sounds.begin(), sounds.end(), [&](const AudioStack::Sound& s) {
            return s.startMs <= at && at < s.startMs + s.lengthMs;
        });
    };
    const std::vector<qint64> laps = lapsAfterReady();
    const auto quietLap = std::find_if(laps.begin(), laps.end(), quietAt);
    std::ostringstream trace;
    trace << "ready at " << readyAt << " ms; laps shown at (ms):";
    for (const qint64 at : laps)
        trace << ' ' << at;
    trace << "; sounds (ms):";
    for (const AudioStack::Sound& sound : sounds)
        trace << ' ' << sound.startMs << '+' << sound.lengthMs;
    SCOPED_TRACE(trace.str());
    ASSERT_NE(quietLap, laps.end()) << "no lap was shown while the sink was quiet";
    const qint64 shownAt = *quietLap;
    ASSERT_FALSE(sounds.empty()) << "the sink stayed silent";
    const auto heard = std::find_if(sounds.begin(), sounds.end(), [&](const AudioStack::Sound& s) {
        return s.startMs + 100 >= shownAt; // the recording's stamps are good to a chunk
    });
    ASSERT_NE(heard, sounds.end()) << "nothing heard after the lap was shown";
    // The words follow the lap they tell, well before the next one; how soon
    // is bench_speech_latency's figure.
    EXPECT_LT(heard->startMs - shownAt, 4000) << "the words came too late";
    // "Auto 1, 4,02" and the like: a second or two of speech, not a click.
    EXPECT_GT(heard->lengthMs, 500);
    EXPECT_LT(heard->lengthMs, 4000);
    std::cout << "lap shown at " << shownAt << " ms, speech from " << heard->startMs << " ms for "
              << heard->lengthMs << " ms\n";
}

// A locale no voice speaks is said so, rather than speaking with a voice of
// whatever language the engine takes for a locale it cannot name.
TEST_F(SpokenAudio, ALocaleWithoutAVoiceIsOneLineAndSilence) {
    FormEnvironment env = environment();
    env.speech.enabled = true;
    env.speech.locale = "xx_YY";
    form = std::make_unique<TForm1>(std::move(env));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !speechLine().isEmpty(); }, 30000))
        << "waited 30 s for the engine's answer";
    EXPECT_EQ(speechLine().toStdString(),
              "Sprachausgabe: nicht verfügbar (keine Stimme für xx_YY)");
}

} // namespace

OVALIS_QT_TEST_MAIN
