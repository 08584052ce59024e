#include "PortNames.h"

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

} // namespace

PortNames::PortNames(const Overrides& overrides) {
    for (int n = FirstCandidate; n <= LastCandidate; ++n)
        m_paths[n] = defaultDevicePath(n);
    for (const auto& [key, value] : overrides) {
        const int n = candidateNumber(QString::fromStdString(key).trimmed());
        const QString path = QString::fromStdString(value).trimmed();
        if (n != 0 && !path.isEmpty())
            m_paths[n] = path;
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
    return m_paths[candidateNumber(name)];
#endif
}
