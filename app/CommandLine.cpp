#include "CommandLine.h"

CommandLine::CommandLine()
    : help_({QStringLiteral("h"), QStringLiteral("help")},
            QStringLiteral("Shows this help and exits.")),
      version_({QStringLiteral("v"), QStringLiteral("version")},
               QStringLiteral("Shows the version and exits.")) {
    parser_.setApplicationDescription(QStringLiteral(
        "Lap timer for a digital slot-car track: one window on the serial line to the\n"
        "track's control unit. The driver names and the port list are kept in\n"
        "ovalis.ini in the working directory; its [Ports] section maps port names to\n"
        "devices. The toolkit's own options (-platform, -style, ...) are accepted too."));
    parser_.addOption(help_);
    parser_.addOption(version_);
}

CommandLine::Request CommandLine::read(const QStringList& arguments) {
    const bool understood = parser_.parse(arguments);
    if (parser_.isSet(help_))
        return Request::Help;
    if (parser_.isSet(version_))
        return Request::Version;
    if (!understood) {
        problem_ = QStringLiteral("ovalis: %1 (see ovalis --help)").arg(parser_.errorText());
        return Request::Refused;
    }
    if (!parser_.positionalArguments().isEmpty()) {
        problem_ = QStringLiteral("ovalis: unexpected argument '%1' (see ovalis --help)")
                       .arg(parser_.positionalArguments().constFirst());
        return Request::Refused;
    }
    return Request::Run;
}

QString CommandLine::helpText() const {
    // The parser names the program after argv[0] only once an application
    // object exists, and help is answered before one does.
    return QStringLiteral("Usage: ovalis [options]\n") +
           parser_.helpText().section(QLatin1Char('\n'), 1);
}

QString CommandLine::versionText() {
    return QStringLiteral("ovalis " OVALIS_VERSION);
}
