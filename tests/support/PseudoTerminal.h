// The far end of a serial line for tests: a pseudo-terminal whose master the
// test holds while the code under test opens the slave by its path.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>

class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        if (const char* name = ::ptsname(master_))
            slavePath_ = name;
    }
    ~PseudoTerminal() { closeMaster(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool valid() const { return master_ >= 0 && !slavePath_.empty(); }
    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // Makes the slave vanish as a pulled USB adapter does: it is hung up.
    void closeMaster() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    bool write(const QByteArray& bytes) const {
        return ::write(master_, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads until `count` bytes came or nothing more arrives within the limit.
    QByteArray read(int count, std::chrono::milliseconds limit = std::chrono::seconds(2)) const {
        QByteArray got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd readable{master_, POLLIN, 0};
            if (::poll(&readable, 1, int(left.count())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            got.append(chunk, qsizetype(n));
        }
        return got;
    }

    // What is on the line towards the master right now, without waiting.
    QByteArray drain() const { return read(1 << 20, std::chrono::milliseconds(20)); }

    termios lineSettings() const {
        termios t{};
        ::tcgetattr(master_, &t);
        return t;
    }

private:
    int master_ = -1;
    std::string slavePath_;
};
