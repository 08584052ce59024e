/*
 * Finds out whether a display answers and returns either an empty string or one line for stderr. A
 * platform chosen by hand ends the check at once. Otherwise the Wayland socket is tried first and
 * the X server second, and one that answers is enough. On macOS and outside Unix the result is
 * always empty.
 */
#include "DisplayCheck.h"

#include <QByteArray>
#include <QStringList>

#include <cstring>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#ifdef OVALIS_HAVE_XCB
#include <xcb/xcb.h>
#endif
#endif

namespace {

bool platformGiven(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)

// The display server's own handshake, with its authorisation: a socket that
// answers is not yet a display that lets us in.
bool xReachable(const QByteArray& display) {
#ifdef OVALIS_HAVE_XCB
    // xcb_connect returns an object even when it fails, so the error has to be asked for
    // separately and the object released in both cases.
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reached;
#else
    Q_UNUSED(display);
    return true; // cannot tell; the toolkit will
#endif
}

// A Wayland compositor listens on a socket, named absolutely or inside
// XDG_RUNTIME_DIR; a connect that is accepted is all the check asks.
bool waylandReachable(const QByteArray& name) {
    // "wayland-0" with XDG_RUNTIME_DIR=/run/user/1000 gives /run/user/1000/wayland-0.
    const QByteArray path = name.startsWith('/') ? name : qgetenv("XDG_RUNTIME_DIR") + '/' + name;
    sockaddr_un address{};
    // The >= keeps one byte free for the closing zero, which the zeroed address already holds
    // because memcpy copies the path without it. A longer path is refused rather than cut.
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const bool reached =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return reached;
}

#endif

const char* const Remedy =
    ": start it on a desktop, or under a virtual display with: xvfb-run -a ovalis";

} // namespace

QString displayProblem(int argc, char* argv[]) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || platformGiven(argc, argv))
        return {};
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (x.isEmpty() && wayland.isEmpty())
        return QStringLiteral("Ovalis needs a graphical display, and none is set (DISPLAY and "
                              "WAYLAND_DISPLAY are empty)") +
               QLatin1String(Remedy);
    // The empty checks keep an unset variable from being tried as a name, and X is not contacted
    // once Wayland has answered.
    if ((!wayland.isEmpty() && waylandReachable(wayland)) || (!x.isEmpty() && xReachable(x)))
        return {};
    // Names just the variables that are set, for example "DISPLAY=:0, WAYLAND_DISPLAY=wayland-0".
    QStringList set;
    if (!x.isEmpty())
        set << QStringLiteral("DISPLAY=") + QString::fromLocal8Bit(x);
    if (!wayland.isEmpty())
        set << QStringLiteral("WAYLAND_DISPLAY=") + QString::fromLocal8Bit(wayland);
    return QStringLiteral("Ovalis needs a graphical display, and the one set cannot be reached (") +
           set.join(QStringLiteral(", ")) + QLatin1Char(')') + QLatin1String(Remedy);
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return {};
#endif
}
