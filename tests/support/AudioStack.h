// A sound system of the test's own: PulseAudio with a null sink in a private
// runtime folder, and parec recording the sink's monitor, every chunk stamped
// with the time it arrived. Speech-dispatcher, spawned by the speech client
// of the process that sets this up, finds the server through the same folder.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <vector>

class AudioStack {
public:
    static constexpr int Rate = 16000; // samples a second, mono, 16 bit
    static constexpr const char* Sink = "ovalis_speech_test";

    // A stretch of sound, on clock(): when it began and how long it lasted.
    struct Sound {
        qint64 startMs;
        qint64 lengthMs;
    };

    ~AudioStack() { stop(); }

    // Starts the server and the recording; empty when both run, else why not.
    // Sets XDG_RUNTIME_DIR of this process, so that a speech client started
    // after it plays into the null sink.
    QString start() {
        clock_.start();
        for (const char* program : {"pulseaudio", "parec", "speech-dispatcher"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program));
        if (!runtime_.isValid())
            return QStringLiteral("no temporary folder");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        qunsetenv("PULSE_SERVER");
        QFile script(runtime_.filePath(QStringLiteral("null-sink.pa")));
        if (!script.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the server's script");
        script.write(QByteArrayLiteral("load-module module-native-protocol-unix auth-anonymous=1\n"
                                       "load-module module-null-sink sink_name=") +
                     Sink + "\nset-default-sink " + Sink + "\n");
        script.close();
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(QStringLiteral("pulseaudio"),
                      {"--daemonize=no", "--exit-idle-time=-1", "-n", "-F", script.fileName()});
        const QString socket = runtime_.filePath(QStringLiteral("pulse/native"));
        if (!server_.waitForStarted() ||
            !QTest::qWaitFor(
                [&] { return QFile::exists(socket) || server_.state() != QProcess::Running; },
                10000) ||
            server_.state() != QProcess::Running)
            return QStringLiteral("pulseaudio did not start: ") +
                   QString::fromLocal8Bit(server_.readAll()).trimmed();
        QObject::connect(&recorder_, &QProcess::readyReadStandardOutput, [this] { take(); });
        recorder_.start(QStringLiteral("parec"),
                        {"-d", QString::fromLatin1(Sink) + ".monitor", "--format=s16le",
                         QStringLiteral("--rate=%1").arg(Rate), "--channels=1",
                         "--latency-msec=20"});
        if (!recorder_.waitForStarted() ||
            !QTest::qWaitFor([&] { return !samples_.isEmpty(); }, 5000))
            return QStringLiteral("parec records nothing: ") +
                   QString::fromLocal8Bit(recorder_.readAllStandardError()).trimmed();
        return {};
    }

    void stop() {
        // The speech server spawned by the client outlives it by a few
        // seconds; its folder goes with this stack, so it goes now.
        QFile pidFile(
            runtime_.filePath(QStringLiteral("speech-dispatcher/pid/speech-dispatcher.pid")));
        if (pidFile.open(QIODevice::ReadOnly)) {
            const int pid = pidFile.readAll().trimmed().toInt();
            if (pid > 1)
                ::kill(pid, SIGTERM);
        }
        for (QProcess* process : {&recorder_, &server_})
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000))
                    process->kill();
                process->waitForFinished(1000);
            }
    }

    const QElapsedTimer& clock() const { return clock_; }

    // The sounds recorded so far: stretches with any sample above the
    // threshold, apart from the next by at least quietMs of near silence.
    std::vector<Sound> sounds(qint64 quietMs = 300) const {
        constexpr int FrameSamples = Rate / 100; // 10 ms
        constexpr int Threshold = 300;           // of 32767; the null sink's silence is 0
        std::vector<Sound> found;
        const auto* data = reinterpret_cast<const qint16*>(samples_.constData());
        const qsizetype count = samples_.size() / 2;
        qint64 lastLoudMs = -1;
        for (qsizetype frame = 0; frame + FrameSamples <= count; frame += FrameSamples) {
            int peak = 0;
            for (qsizetype i = frame; i < frame + FrameSamples; ++i)
                peak = std::max(peak, std::abs(int(data[i])));
            if (peak < Threshold)
                continue;
            const qint64 at = timeOfSample(frame);
            if (found.empty() || at - lastLoudMs > quietMs)
                found.push_back({at, 0});
            lastLoudMs = at + 10;
            found.back().lengthMs = lastLoudMs - found.back().startMs;
        }
        return found;
    }

private:
    void take() {
        const qint64 now = clock_.elapsed();
        const QByteArray chunk = recorder_.readAllStandardOutput();
        // The chunk's last sample arrived now; the earlier ones before it.
        chunks_.push_back({samples_.size() / 2, now - (chunk.size() / 2) * 1000 / Rate});
        samples_.append(chunk);
    }

    qint64 timeOfSample(qsizetype sample) const {
        auto chunk = chunks_.begin();
        for (auto next = chunk; next != chunks_.end() && next->firstSample <= sample; ++next)
            chunk = next;
        return chunk->firstMs + (sample - chunk->firstSample) * 1000 / Rate;
    }

    struct Chunk {
        qsizetype firstSample;
        qint64 firstMs;
    };
    QTemporaryDir runtime_;
    QElapsedTimer clock_;
    QProcess server_;
    QProcess recorder_;
    QByteArray samples_;
    std::vector<Chunk> chunks_;
};
