// The program's command line: help and version, nothing that changes what
// the window does. Texts are English like the rest of the tooling; the
// window's own texts stay German.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class CommandLine {
public:
    enum class Request { Run, Help, Version, Refused };

    CommandLine();

    // Reads the arguments, the program's name first. Help and version win
    // over anything else on the line, so that they can be answered before
    // the toolkit has taken its own options (-platform, -style, ...) out.
    Request read(const QStringList& arguments);

    QString helpText() const;
    static QString versionText();
    // One line that says what was wrong, for stderr.
    QString problem() const { return problem_; }

private:
    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption version_;
    QString problem_;
};
