// The control unit's port belongs to one program at a time. While the window
// holds it, no other program gets it, whichever way it asks; while another
// program holds it, the window neither lists nor opens it; and as soon as the
// other program lets go, by closing or by dying, the port is back.
#include "sim/wire.h"
#include "support/FormFixture.h"
#include "support/OtherProcess.h"
#include "support/PseudoTerminal.h"
#include "window/widgets/RawText.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

#include <functional>
#include <memory>

namespace {

// Another program, running the probe: this program's port layer ("block")
// or a plain Qt serial-port user ("qt").
class OtherProgram {
public:
    OtherProgram(const char* kind, const std::string& device, bool hold) {
        QStringList arguments{QString::fromLatin1(kind), QString::fromStdString(device)};
        if (hold)
            arguments << QStringLiteral("hold");
        process_.start(QStringLiteral(OVALIS_PORT_PROBE_PATH), arguments);
        process_.waitForStarted();
        while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
        }
        answer_ = QString::fromLatin1(process_.readLine()).trimmed();
    }
    ~OtherProgram() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    bool opened() const { return answer_ == QStringLiteral("opened"); }
    const QString& answer() const { return answer_; }

    // Lets go of the port the ordinary way.
    void exit() {
        process_.closeWriteChannel();
        process_.waitForFinished(5000);
    }
    // Dies without cleaning up, leaving whatever it left.
    void crash() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    QString answer_;
};

// Whether another program of the given kind could open the device now.
bool otherProgramOpens(const char* kind, const std::string& device) {
    return OtherProgram(kind, device, false).opened();
}

class ExclusiveAccess : public FormFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(com3.valid() && com12.valid());
        createForm({{"COM3", com3.slavePath()}, {"COM12", com12.slavePath()}});
        ASSERT_EQ(form->listBoxTexts(), QStringList({"COM3", "COM12"}));
    }

    void scan() {
        form->MemoDebugOutput->clear();
        form->ButtonListSerPorts->click();
    }

    // Connects to COM3 as a restored port list would offer it.
    bool connectCom3() {
        form->setListBoxItems({"COM3", "COM12"});
        form->setListBoxItemIndex(0);
        form->MemoDebugOutput->clear();
        form->ButtonConnectSerPort->click();
        return form->isConnected();
    }

    PseudoTerminal com3;
    PseudoTerminal com12;
};

struct Knock {
    const char* who;
    std::function<bool(const std::string&)> getsIn;
};

const Knock knocks[] = {
    {"a program that locks the device", other_process::canLock},
    {"a second copy of this program's port layer",
     [](const std::string& device) { return otherProgramOpens("block", device); }},
    {"a plain Qt serial-port program",
     [](const std::string& device) { return otherProgramOpens("qt", device); }},
};

TEST_F(ExclusiveAccess, ConnectedPortIsRefusedToEveryOtherProgram) {
    ASSERT_TRUE(connectCom3());
    ASSERT_EQ(com3.read(4), "\"=1$");
    for (const Knock& knock : knocks)
        EXPECT_FALSE(knock.getsIn(com3.slavePath())) << knock.who << " got in";

    // The refused attempts left the link alone: a passage still comes through.
    const QByteArray telegram = QByteArray::fromStdString(sim::EncodePassage({2, 65000}));
    ASSERT_TRUE(com3.write(telegram));
    form->Timer1Timer();
    EXPECT_EQ(com3.read(2), "\"?");
    EXPECT_EQ(linesOf(form->MemoDebugOutput).last(), rawLine(telegram) + " Auto: 2 Zeit: 65000");

    form->ButtonConnectSerPort->click();
    ASSERT_FALSE(form->isConnected());
    for (const Knock& knock : knocks)
        EXPECT_TRUE(knock.getsIn(com3.slavePath())) << knock.who << " after the disconnect";
}

// Another process takes the device; what `take` returns lets go of it.
struct Holder {
    const char* who;
    std::function<std::function<void()>(const std::string&)> take;
};

std::function<void()> probeHolds(const char* kind, const std::string& device,
                                 void (OtherProgram::*letGo)()) {
    auto program = std::make_shared<OtherProgram>(kind, device, true);
    EXPECT_TRUE(program->opened()) << kind << ": " << program->answer().toStdString();
    return [program, letGo] { (program.get()->*letGo)(); };
}

const Holder holders[] = {
    {"a program that locks the device, then unlocks it",
     [](const std::string& device) -> std::function<void()> {
         auto holder = std::make_shared<other_process::LockHolder>(device);
         EXPECT_TRUE(holder->locked());
         return [holder] { holder->release(); };
     }},
    {"a program that opens the device without any lock, then closes it",
     [](const std::string& device) -> std::function<void()> {
         auto holder = std::make_shared<other_process::OpenHolder>(device);
         EXPECT_TRUE(holder->opened());
         return [holder] { holder->release(); };
     }},
    {"this program's port layer in another process, which exits",
     [](const std::string& device) { return probeHolds("block", device, &OtherProgram::exit); }},
    {"this program's port layer in another process, which crashes",
     [](const std::string& device) { return probeHolds("block", device, &OtherProgram::crash); }},
    {"a plain Qt serial-port program, which exits",
     [](const std::string& device) { return probeHolds("qt", device, &OtherProgram::exit); }},
    {"a plain Qt serial-port program, which crashes and leaves its lock file",
     [](const std::string& device) { return probeHolds("qt", device, &OtherProgram::crash); }},
};

TEST_F(ExclusiveAccess, HeldPortIsNeitherListedNorOpenedUntilReleased) {
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.who);
        const std::function<void()> letGo = holder.take(com3.slavePath());

        scan();
        EXPECT_EQ(form->listBoxTexts(), QStringList({"COM12"})) << "held: not listed";
        EXPECT_EQ(
            linesOf(form->MemoDebugOutput),
            QStringList({">COM Ports Scannen", "COM12 gefunden", "> Scan abgeschlossen", ""}));
        EXPECT_FALSE(connectCom3()) << "held: not opened";
        EXPECT_EQ(linesOf(form->MemoDebugOutput).last(), "COM3 Verbindung fehlgeschlagen");

        letGo();
        scan();
        EXPECT_EQ(form->listBoxTexts(), QStringList({"COM3", "COM12"})) << "released: listed again";
        ASSERT_TRUE(connectCom3()) << "released: opened again";
        EXPECT_EQ(com3.read(4), "\"=1$");
        form->ButtonConnectSerPort->click();
        ASSERT_FALSE(form->isConnected());
    }
}

// The scan at start-up looks as well: its look at the other programs'
// devices is taken while the window is built.
TEST_F(ExclusiveAccess, PortHeldAtStartIsNotFoundByTheStartUpScan) {
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.who);
        const std::function<void()> letGo = holder.take(com3.slavePath());
        form.reset();
        createForm({{"COM3", com3.slavePath()}, {"COM12", com12.slavePath()}});
        EXPECT_EQ(linesOf(form->MemoDebugOutput).mid(0, 4),
                  QStringList({">COM Ports Scannen", "COM12 gefunden", ">Scan abgeschlossen", ""}));
        letGo();
    }
}

} // namespace

OVALIS_QT_TEST_MAIN
