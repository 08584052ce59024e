// The program's command line: help, version, the working folder and the
// race director's page opened in the browser, nothing that changes what the
// window does. Texts are English like the rest of the tooling; the
// window's own texts stay German.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class CommandLine {
public:
    enum class Request { Run, Help, Version, OpenRaceControl, Refused };

    CommandLine();

    // Reads the arguments, the program's name first. Help and version win
    // over anything else on the line, so that they can be answered before
    // the toolkit has taken its own options (-platform, -style, ...) out.
    Request read(const QStringList& arguments);

    // The toolkit's own options (-platform, -style, ...) with their values
    // taken out, so that ours can be read before the toolkit has seen the
    // line: an unknown option is refused even where no display is.
    static QStringList withoutToolkitOptions(const QStringList& arguments);

    // The folder to run in (--workdir), a leading "~" standing for the
    // home folder; empty: the folder the program was started in.
    QString workFolder() const;

    QString helpText() const;
    static QString versionText();
    // One line that says what was wrong, for stderr.
    QString problem() const { return problem_; }

private:
    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption version_;
    QCommandLineOption workdir_;
    QCommandLineOption openRaceControl_;
    QString problem_;
};

// The race director's page on this machine for the board's settings: port
// and listening address as "[Scoreboard]" gives them. Any address of this
// machine's own (the default, 0.0.0.0, ::) is reached at loopback; another
// at that address. Empty when the board is off (port 0).
QString raceControlAddress(int port, const QString& listenAddress);
