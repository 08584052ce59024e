#include "serial/PortPermission.h"

#include <QFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#endif

namespace port_permission {

bool refused([[maybe_unused]] int error) {
#ifdef Q_OS_UNIX
    return error == EACCES || error == EPERM;
#else
    return false;
#endif
}

QString owningGroup([[maybe_unused]] const QString& devicePath) {
    const QString fallback = QStringLiteral("dialout");
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(devicePath).constData(), &info) != 0)
        return fallback;
    // getgrgid_r would need a buffer sized by guesswork; the scan runs on the
    // one user-interface thread, so the shared record is not raced.
    const group* owner = ::getgrgid(info.st_gid);
    if (owner == nullptr || owner->gr_name == nullptr || *owner->gr_name == '\0')
        return fallback;
    return QString::fromLocal8Bit(owner->gr_name);
#else
    return fallback;
#endif
}

} // namespace port_permission
