// A device tree of the system's shape (sysfs and /dev/serial/by-id) in a
// folder of the test's own, describing pseudo-terminals as the adapters a
// track may use: a USB adapter with or without a serial number, a name that
// udev gave it, a plain serial port with its driver.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

class FakeDeviceTree {
public:
    explicit FakeDeviceTree(QString root) : root_(std::move(root)) {}

    QByteArray root() const { return QFile::encodeName(root_); }

    // A USB adapter on its own hub port; a serial of nullptr: it has none.
    // The root hub above it always has one, as in a real system.
    bool usbAdapter(const std::string& slavePath, const char* vendor, const char* product,
                    const char* serial, const char* driver) {
        const int n = ++devices_;
        const QString hub = QStringLiteral("sys/devices/pci0000:00/usb1");
        const QString adapter = hub + QStringLiteral("/1-%1").arg(n);
        const QString port = adapter + QStringLiteral("/1-%1:1.0/ttyUSB%1").arg(n);
        const QString tty = port + QStringLiteral("/tty/ttyUSB%1").arg(n);
        bool made = device(port, tty, driver) && write(hub + "/idVendor", "1d6b") &&
                    write(hub + "/serial", "0000:00:14.0") &&
                    write(adapter + "/idVendor", vendor) && write(adapter + "/idProduct", product);
        if (serial)
            made = made && write(adapter + "/serial", serial);
        return made && point(slavePath, tty);
    }

    // A serial port that only its driver tells apart.
    bool serialPort(const std::string& slavePath, const char* driver) {
        const int n = ++devices_;
        const QString port = QStringLiteral("sys/devices/platform/serial%1").arg(n);
        const QString tty = port + QStringLiteral("/tty/ttyS%1").arg(n);
        return device(port, tty, driver) && point(slavePath, tty);
    }

    // The name udev gives the device in /dev/serial/by-id.
    bool byId(const std::string& slavePath, const QString& name) {
        return QDir(root_).mkpath("dev/serial/by-id") &&
               ::symlink(slavePath.c_str(), path("dev/serial/by-id/" + name).c_str()) == 0;
    }

    // The device is gone, and with it what the system said about it: the
    // next terminal may get its number.
    void unplug(const std::string& slavePath) {
        struct stat info {};
        if (::stat(slavePath.c_str(), &info) == 0)
            ::unlink(path(number(info)).c_str());
        QDir byId(root_ + "/dev/serial/by-id");
        for (const QString& name : byId.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(byId.filePath(name)) == QString::fromStdString(slavePath))
                QFile::remove(byId.filePath(name));
        }
    }

private:
    static QString number(const struct stat& info) {
        return QStringLiteral("sys/dev/char/%1:%2")
            .arg(major(info.st_rdev))
            .arg(minor(info.st_rdev));
    }

    std::string path(const QString& relative) const {
        return QFile::encodeName(root_ + "/" + relative).toStdString();
    }

    bool write(const QString& relative, const char* text) {
        QFile file(root_ + "/" + relative);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(text) + "\n") > 0;
    }

    // A device bound to a driver, with the class folder of its terminal.
    bool device(const QString& folder, const QString& tty, const char* driver) {
        const QString drivers = QStringLiteral("sys/bus/serial/drivers/") + driver;
        return QDir(root_).mkpath(tty) && QDir(root_).mkpath(drivers) &&
               ::symlink(path(drivers).c_str(), path(folder + "/driver").c_str()) == 0 &&
               ::symlink("../..", path(tty + "/device").c_str()) == 0;
    }

    // sysfs finds a device by its number: /sys/dev/char/MAJOR:MINOR.
    bool point(const std::string& slavePath, const QString& device) {
        struct stat info {};
        if (::stat(slavePath.c_str(), &info) != 0 || !QDir(root_).mkpath("sys/dev/char"))
            return false;
        ::unlink(path(number(info)).c_str());
        return ::symlink(path(device).c_str(), path(number(info)).c_str()) == 0;
    }

    QString root_;
    int devices_ = 0;
};
