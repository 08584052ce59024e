// The window and its standings page: switched on only by a port, and a port
// that cannot be opened costs one status line and nothing else.
#include "FormFixture.h"
#include "LogPane.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Creates the main window once per scoreboard setting and compares two outcomes: the
// "Anzeigetafel" lines in its debug memo and, where it can be told, whether a TCP connect to the
// configured port succeeds. The fixture supplies the environment and owns the window.
class FormScoreboard : public FormFixture {
protected:
    QStringList scoreboardLines() const {
        QStringList lines;
        for (const QString& line : form->MemoDebugOutput->toPlainText().split('\n'))
            if (line.startsWith(QStringLiteral("Anzeigetafel")))
                lines.append(line);
        return lines;
    }
    static bool listens(quint16 port) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        // The kernel completes the connect for a listening socket, so the window, living in this
        // same thread, needs no event loop turn to be found.
        return probe.waitForConnected(1000);
    }
};

TEST_F(FormScoreboard, StatusLinesAtStartUp) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 free = probe.serverPort();
    // The system picked this number for the probe; closing the probe releases it, so the window
    // can bind it in the second case.
    probe.close();
    struct Case {
        const char* what;
        session::ScoreboardSettings settings;
        QStringList lines;
        bool listening;
    };
    const Case cases[] = {
        {"no port: nothing listens, nothing said", {}, {}, false},
        {"a free port",
         {free, "127.0.0.1", ""},
         {QStringLiteral("Anzeigetafel: http://127.0.0.1:%1/").arg(free)},
         true},
        {"a port in use",
         {taken.serverPort(), "127.0.0.1", ""},
         {QStringLiteral("Anzeigetafel: Port %1 ist schon belegt").arg(taken.serverPort())},
         false},
        {"a port the settings could not use",
         {0, "127.0.0.1", "Port=abc ist keine Zahl"},
         {QStringLiteral("Anzeigetafel: Port=abc ist keine Zahl")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormEnvironment env = environment();
        env.scoreboard = c.settings;
        form = std::make_unique<TForm1>(std::move(env));
        EXPECT_EQ(scoreboardLines(), c.lines);
        // Port 0 offers nothing to connect to, and on the taken port the test's own server would
        // answer, which would say nothing about the window.
        if (c.settings.port > 0 && c.settings.port != taken.serverPort()) {
            EXPECT_EQ(listens(quint16(c.settings.port)), c.listening);
        }
        form.reset();
    }
}

} // namespace

OVALIS_QT_TEST_MAIN
