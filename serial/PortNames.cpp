#include "serial/PortNames.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

const QLatin1String ComPrefix("COM");

// The digits after a leading "COM" of any letter case; empty when the name
// does not have that form.
QString digitsAfterComPrefix(const QString& name) {
    if (!name.startsWith(ComPrefix, Qt::CaseInsensitive) || name.size() == ComPrefix.size())
        return {};
    const QString digits = name.mid(ComPrefix.size());
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return {};
    }
    return digits;
}

#ifndef Q_OS_WIN
// What a path stands for right now: a device by its number, another file by
// its inode, and a path with nothing behind it by its cleaned text.
struct DeviceIdentity {
    enum Kind { Device, File, Missing } kind;
    std::uint64_t first;
    std::uint64_t second;
    QString text;

    bool operator==(const DeviceIdentity&) const = default;
};

DeviceIdentity identityOf(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
            return {DeviceIdentity::Device, std::uint64_t(info.st_rdev), 0, {}};
        // Files that are no devices all have device number 0.
        return {DeviceIdentity::File, std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), {}};
    }
#endif
    return {DeviceIdentity::Missing, 0, 0, QDir::cleanPath(QDir::current().absoluteFilePath(path))};
}
#endif

} // namespace

PortNames::PortNames(const Overrides& overrides, const DefaultTable& defaults) {
    for (int n = FirstCandidate; n <= LastCandidate; ++n)
        paths_[n] = defaults(n);
    for (const auto& [key, value] : overrides) {
        const int n = candidateNumber(QString::fromStdString(key).trimmed());
        const QString path = QString::fromStdString(value).trimmed();
        if (n == 0 || path.isEmpty() || overridden_[n])
            continue; // the first line for a name counts
        paths_[n] = path;
        overridden_[n] = true;
    }
}

QString PortNames::candidateName(int n) {
    return ComPrefix + QString::number(n);
}

int PortNames::candidateNumber(const QString& name) {
    const QString digits = digitsAfterComPrefix(name);
    if (digits.isEmpty() || digits.startsWith(u'0') || digits.size() > 2)
        return 0;
    const int n = digits.toInt();
    return (n >= FirstCandidate && n <= LastCandidate) ? n : 0;
}

QString PortNames::defaultDevicePath(int n) {
    struct Range {
        int first;
        int last;
        const char* prefix;
        int firstIndex;
    };
    static constexpr Range table[] = {
        {1, 4, "/dev/ttyS", 0},
        {5, 14, "/dev/ttyUSB", 0},
        {15, 24, "/dev/ttyACM", 0},
        {25, 30, "/dev/ttyS", 4},
    };
    for (const Range& r : table) {
        if (n >= r.first && n <= r.last)
            return QLatin1String(r.prefix) + QString::number(r.firstIndex + n - r.first);
    }
    return {};
}

QString PortNames::windowsDevicePath(const QString& name) {
    QString digits = digitsAfterComPrefix(name);
    while (digits.startsWith(u'0'))
        digits.remove(0, 1);
    if (digits.isEmpty())
        return name;
    return QLatin1String("\\\\.\\COM") + digits;
}

QString PortNames::devicePath(const QString& name) const {
#ifdef Q_OS_WIN
    return windowsDevicePath(name);
#else
    const int n = candidateNumber(name);
    if (paths_[n].isEmpty() || deviceTakenFrom(n))
        return {};
    return paths_[n];
#endif
}

bool PortNames::deviceTakenFrom([[maybe_unused]] int n) const {
#ifdef Q_OS_WIN
    return false;
#else
    // Asked afresh each time: adapters come and go while the program runs.
    std::optional<DeviceIdentity> own;
    for (int other = FirstCandidate; other <= LastCandidate; ++other) {
        // Only overrides take devices: from every default name, and from
        // overrides of higher numbers.
        if (other == n || !overridden_[other] || (overridden_[n] && other > n))
            continue;
        if (!own)
            own = identityOf(paths_[n]);
        if (identityOf(paths_[other]) == *own)
            return true;
    }
    return false;
#endif
}
