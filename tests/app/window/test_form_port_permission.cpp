// A racer outside the group that owns the adapter: the port scan and the
// connect through the real window, run as an ordinary user against a
// pseudo-terminal whose owner, group and mode stand in for a USB adapter's.
#include "support/FormFixture.h"
#include "support/OrdinaryUser.h"
#include "support/PseudoTerminal.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <grp.h>
#include <sys/stat.h>

namespace {

// What the window showed, as one text that passes through a pipe.
struct Seen {
    QStringList scanLog;
    QStringList listed;
    QStringList connectLog;
};

QString unitSeparated(const QStringList& lines) {
    return lines.join(QChar(0x1f));
}

class PortPermission : public FormFixture {
protected:
    // Scans and connects as the ordinary user, in a child process.
    Seen asOrdinaryUserSee() {
        int channel[2];
        if (::pipe(channel) != 0)
            return {};
        const int code = asOrdinaryUser([&] {
            ::close(channel[0]);
            QString report;
            {
                FormEnvironment seenEnvironment = environment({{"COM7", device.slavePath()}});
                // The fixture's folder is closed to this user; a session file
                // it could not read would add its own line to the scan's.
                seenEnvironment.iniFileName =
                    "/nonexistent-" + std::to_string(::getpid()) + "/ovalis.ini";
                TForm1 window(std::move(seenEnvironment));
                report = unitSeparated(window.MemoDebugOutput->toPlainText().split('\n')) + '\n' +
                         unitSeparated(window.listBoxTexts()) + '\n';
                window.setListBoxItems({"COM7"});
                window.setListBoxItemIndex(0);
                window.MemoDebugOutput->clear();
                window.ButtonConnectSerPort->click();
                report += unitSeparated(window.MemoDebugOutput->toPlainText().split('\n'));
            }
            const QByteArray bytes = report.toUtf8();
            return ::write(channel[1], bytes.constData(), size_t(bytes.size())) == bytes.size() ? 0
                                                                                                : 1;
        });
        ::close(channel[1]);
        QByteArray bytes;
        char chunk[4096];
        for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, n);
        ::close(channel[0]);
        EXPECT_EQ(code, 0);
        const QStringList parts = QString::fromUtf8(bytes).split('\n');
        if (parts.size() != 3)
            return {};
        auto lines = [](const QString& part) {
            return part.isEmpty() ? QStringList() : part.split(QChar(0x1f));
        };
        return {lines(parts[0]), lines(parts[1]), lines(parts[2])};
    }

    PseudoTerminal device;
};

gid_t groupId(const char* name) {
    const group* entry = ::getgrnam(name);
    return entry ? entry->gr_gid : gid_t(-1);
}

// A group number no account and no group on this machine uses.
gid_t unnamedGroup() {
    gid_t id = 4242;
    while (::getgrgid(id) != nullptr)
        ++id;
    return id;
}

TEST_F(PortPermission, ARefusedDeviceIsNamedWithItsGroupAndStaysUnlisted) {
    if (!canBecomeOrdinaryUser())
        GTEST_SKIP() << "only root can become another user";
    ASSERT_TRUE(device.valid());
    const QString path = QString::fromStdString(device.slavePath());
    struct Case {
        const char* what;
        gid_t group;
        mode_t mode;
        QString hint; // empty: the device opens for the user
    };
    const Case cases[] = {
        {"an adapter of the group dialout", groupId("dialout"), 0660,
         "COM7 keine Berechtigung (" + path + ", Gruppe dialout?)"},
        {"a device of another group is named by its own", groupId("tty"), 0620,
         "COM7 keine Berechtigung (" + path + ", Gruppe tty?)"},
        {"a group without a name falls back to dialout", unnamedGroup(), 0660,
         "COM7 keine Berechtigung (" + path + ", Gruppe dialout?)"},
        {"open to everyone: found as ever, no hint", groupId("dialout"), 0666, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.group, gid_t(-1));
        ASSERT_EQ(::chown(device.slavePath().c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(device.slavePath().c_str(), c.mode), 0);
        const Seen seen = asOrdinaryUserSee();
        if (c.hint.isEmpty()) {
            EXPECT_EQ(seen.scanLog, QStringList({">COM Ports Scannen", "COM7 gefunden",
                                                 ">Scan abgeschlossen", ""}));
            EXPECT_EQ(seen.listed, QStringList({"COM7"}));
            EXPECT_EQ(seen.connectLog,
                      QStringList({"Versuche zu verbinden... COM7 ...", "COM7 geöffnet"}));
        } else {
            EXPECT_EQ(seen.scanLog,
                      QStringList({">COM Ports Scannen", c.hint, ">Scan abgeschlossen", ""}));
            EXPECT_EQ(seen.listed, QStringList()) << "a port the user may not open is not listed";
            EXPECT_EQ(seen.connectLog, QStringList({"Versuche zu verbinden... COM7 ...",
                                                    "COM7 Verbindung fehlgeschlagen", c.hint}));
        }
    }
}

TEST_F(PortPermission, OtherFailuresKeepTheirSilence) {
    // Root may open anything; a missing device and one held by another
    // program are skipped without a word, as before.
    ASSERT_TRUE(device.valid());
    ASSERT_EQ(::chmod(device.slavePath().c_str(), 0600), 0);
    createForm({{"COM7", device.slavePath()}, {"COM8", "/dev/pts/does-not-exist"}});
    EXPECT_EQ(form->MemoDebugOutput->toPlainText().split('\n'),
              QStringList({">COM Ports Scannen", "COM7 gefunden", ">Scan abgeschlossen", ""}));
}

} // namespace

OVALIS_QT_TEST_MAIN
