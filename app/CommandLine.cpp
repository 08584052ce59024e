/*
 * Sorts the program's arguments into one request and supplies the texts and paths that go with it.
 * withoutToolkitOptions drops what belongs to Qt, read parses a list and answers with a Request,
 * and workFolder then gives the value of --workdir from that same parse. A refused line leaves its
 * reason in problem_. The parser holds the state, so workFolder means something only after read.
 * raceControlAddress stands apart and builds the page's address from the scoreboard's port and
 * listening address.
 */
#include "CommandLine.h"

#include <QDir>
#include <QHostAddress>

#include <algorithm>
#include <array>

namespace {

// QGuiApplication's and QApplication's own options, and those of the xcb
// platform; each is also accepted with two dashes.
constexpr std::array ToolkitOptionsWithValue = {
    "-platform",        "-platformpluginpath", "-platformtheme", "-plugin",
    "-qwindowgeometry", "-qwindowicon",        "-qwindowtitle",  "-session",
    "-display",         "-geometry",           "-title",         "-name",
    "-style",           "-stylesheet",         "-visual"};
constexpr std::array ToolkitFlags = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
// Only ever written with their value after "=".
constexpr std::array ToolkitPrefixes = {
    "-qmljsdebugger=", "-style=", "-stylesheet=", "-fontengine=", "-dialogs="};

// Compares whole arguments, case included: "-style" matches the entry "-style", while
// "-style=fusion" does not and is left to the prefix list.
template <typename List> bool listed(const List& list, const QString& argument) {
    return std::any_of(list.begin(), list.end(),
                       [&](const char* name) { return argument == QLatin1String(name); });
}

} // namespace

CommandLine::CommandLine()
    : help_({QStringLiteral("h"), QStringLiteral("help")},
            QStringLiteral("Shows this help and exits.")),
      version_({QStringLiteral("v"), QStringLiteral("version")},
               QStringLiteral("Shows the version and exits.")),
      workdir_(QStringLiteral("workdir"),
               QStringLiteral("Runs in that folder, made if missing: ovalis.ini and the race "
                              "folder are kept there. A leading ~ is the home folder. The "
                              "desktop entry starts Ovalis with --workdir ~/Ovalis."),
               QStringLiteral("folder")),
      openRaceControl_(QStringLiteral("open-race-control"),
                       QStringLiteral("Opens the race director's page (/rennleitung) of the "
                                      "Ovalis running in the working folder in the browser, "
                                      "at the port of [Scoreboard] in its ovalis.ini, and "
                                      "exits. Refused when the scoreboard is off.")) {
    parser_.setApplicationDescription(QStringLiteral(
        "Lap timer for a digital slot-car track: one window on the serial line to the\n"
        "track's control unit. The driver names and the port list are kept in\n"
        "ovalis.ini in the working directory; its [Ports] section maps port names to\n"
        "devices. The toolkit's own options (-platform, -style, ...) are accepted too."));
    // An option the parser has not been given counts as unknown and makes parse fail, so each one
    // is added here. read and workFolder later ask the parser with these same option objects.
    parser_.addOption(help_);
    parser_.addOption(version_);
    parser_.addOption(workdir_);
    parser_.addOption(openRaceControl_);
}

// Builds a new list and leaves the given one alone. The program's name at index 0 is never tested,
// so it is kept whatever it is. For example "ovalis --platform offscreen --workdir ~/Ovalis"
// becomes "ovalis --workdir ~/Ovalis".
QStringList CommandLine::withoutToolkitOptions(const QStringList& arguments) {
    QStringList ours;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString argument = arguments[i];
        // Only this copy loses a dash, for the comparison with the lists; what is kept further
        // down is the argument as it was written, so "--workdir" still reaches the parser with
        // both dashes.
        if (i > 0 && argument.startsWith(QLatin1String("--")))
            argument.remove(0, 1);
        // As the last argument such an option has no value to take along. It then stays in the
        // list, and the parser gets to see it.
        if (i > 0 && listed(ToolkitOptionsWithValue, argument) && i + 1 < arguments.size()) {
            ++i; // its value goes with it
            continue;
        }
        if (i > 0 &&
            (listed(ToolkitFlags, argument) ||
             std::any_of(ToolkitPrefixes.begin(), ToolkitPrefixes.end(), [&](const char* prefix) {
                 return argument.startsWith(QLatin1String(prefix));
             })))
            continue;
        ours << arguments[i];
    }
    return ours;
}

QString CommandLine::workFolder() const {
    QString folder = parser_.value(workdir_);
    // Only the user's own home is expanded: "~" and "~/Ovalis" match, while "~name/x" and a tilde
    // further inside the path stay as they are.
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        folder.replace(0, 1, QDir::homePath());
    return folder;
}

CommandLine::Request CommandLine::read(const QStringList& arguments) {
    // The result is not acted on at once: options the parser did recognise are set even when parse
    // fails, so "--help --nonsense" still answers with Help.
    const bool understood = parser_.parse(arguments);
    if (parser_.isSet(help_))
        return Request::Help;
    if (parser_.isSet(version_))
        return Request::Version;
    if (!understood) {
        problem_ = QStringLiteral("ovalis: %1 (see ovalis --help)").arg(parser_.errorText());
        return Request::Refused;
    }
    // The program takes no bare arguments. The first one is named in the message, which helps with
    // a folder typed without --workdir.
    if (!parser_.positionalArguments().isEmpty()) {
        problem_ = QStringLiteral("ovalis: unexpected argument '%1' (see ovalis --help)")
                       .arg(parser_.positionalArguments().constFirst());
        return Request::Refused;
    }
    return parser_.isSet(openRaceControl_) ? Request::OpenRaceControl : Request::Run;
}

QString CommandLine::helpText() const {
    // The parser names the program after argv[0] only once an application
    // object exists, and help is answered before one does.
    return QStringLiteral("Usage: ovalis [options]\n") +
           parser_.helpText().section(QLatin1Char('\n'), 1);
}

QString CommandLine::versionText() {
    // OVALIS_VERSION has to be a string literal, because it is joined to the text at compile time.
    return QStringLiteral("ovalis " OVALIS_VERSION);
}

QString raceControlAddress(int port, const QString& listenAddress) {
    if (port <= 0)
        return {};
    QHostAddress host(listenAddress);
    // A text that is no IP address, the empty one included, gives a null host. That and the two
    // "any" addresses name no machine a browser could open, so loopback takes their place.
    if (host.isNull() || host == QHostAddress(QHostAddress::AnyIPv4) ||
        host == QHostAddress(QHostAddress::AnyIPv6))
        host = QHostAddress(QHostAddress::LocalHost);
    // An IPv6 address has colons of its own; the brackets keep them apart from the port, as in
    // [::1]:8080.
    const QString name = host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                             : host.toString();
    return QStringLiteral("http://%1:%2/rennleitung").arg(name).arg(port);
}
