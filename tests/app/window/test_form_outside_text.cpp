// Text from outside in the window: a driver's name, a device path from the
// session file, a status text shows as the characters it is. A label or a
// tool tip left to guess would take markup for rich text, and rich text
// opens the paths of its images: a fifo there blocks the window for ever.
#include "support/FormFixture.h"
#include "support/PseudoTerminal.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/SimpleStatusBar.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include <atomic>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Readable texts in the failure messages.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// A fifo that notices whoever opens it to read. Such a reader blocks in
// open() until a writer comes, so a thread comes as the writer at once and
// leaves again: the reader gets an empty file and goes on, and the test
// fails on the count instead of hanging.
class WatchedFifo {
public:
    explicit WatchedFifo(std::string path) : path_(std::move(path)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        if (made_)
            watcher_ = std::thread([this] { watch(); });
    }
    ~WatchedFifo() {
        stop_ = true;
        if (watcher_.joinable())
            watcher_.join();
        ::unlink(path_.c_str());
    }
    bool made() const { return made_; }
    const std::string& path() const { return path_; }
    int opened() const { return opened_; }

private:
    void watch() {
        while (!stop_) {
            // Succeeds only while a reader has the fifo open or waits for it.
            const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                ++opened_;
                ::close(writer);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::string path_;
    bool made_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0};
    std::thread watcher_;
};

// The height a label of this font gives one line of plain text.
int plainLineHeight(const QLabel* like) {
    QLabel plain;
    plain.setFont(like->font());
    plain.setText(QStringLiteral("von Max"));
    return plain.sizeHint().height();
}

class FormOutsideText : public TrackFormFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(fifo.made());
        ASSERT_NO_FATAL_FAILURE(TrackFormFixture::SetUp());
        ASSERT_LE(image().size(), 40) << "a name the window keeps whole";
    }

    using LinkedFormFixture::connect;
    void connect() { ASSERT_NO_FATAL_FAILURE(connect(onTrack())); }

    // Everything drawn once, as the screen would, with the events it asks for.
    void shown() {
        form->show();
        form->PageControl->setCurrentWidget(form->TabSheetFront);
        QCoreApplication::processEvents();
        (void)form->grab();
    }

    QString image() const { return QStringLiteral("<img src=\"%1\">").arg(fifo.path().c_str()); }

    // A short path: the image's markup must fit into a name.
    QTemporaryDir shortDir{QStringLiteral("/tmp/ofXXXXXX")};
    WatchedFifo fifo{shortDir.filePath(QStringLiteral("f")).toStdString()};
};

TEST_F(FormOutsideText, DriverNamesInTheFastestLapLabelAreText) {
    const QString names[] = {image(), QStringLiteral("<font size=7>Max</font>"),
                             QStringLiteral("<b>Max</b> &amp; Co")};
    ASSERT_NO_FATAL_FAILURE(connect());
    std::int32_t at = 1000;
    int lap = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        form->ledt1DriverName->setText(name);
        // Car 1 takes the fastest lap again: a better lap each time.
        for (int passage = 0; passage < 3; ++passage)
            ASSERT_NO_FATAL_FAILURE(pass(1, at += 9000 - 100 * ++lap));
        shown();
        EXPECT_EQ(form->lblFastestLapDriver->text(), QStringLiteral("von ") + name);
        EXPECT_EQ(form->lblFastestLapDriver->height(), plainLineHeight(form->lblFastestLapDriver))
            << "one line of the label's own font";
        EXPECT_EQ(fifo.opened(), 0) << "the name's image was loaded";
    }
    // The window still polls and shows every lap.
    ASSERT_NO_FATAL_FAILURE(pass(1, at + 8000));
    EXPECT_EQ(form->ledt1Laps->text(), QString::number(3 * int(std::size(names))));
    EXPECT_EQ(form->ledt1Time->text(), "8");
}

// The label names the holder as every other view does: 40 characters.
TEST_F(FormOutsideText, ALongNameInTheFastestLapLabelIsCut) {
    ASSERT_NO_FATAL_FAILURE(connect());
    form->ledt1DriverName->setText(QString(30000, QLatin1Char('w')));
    for (const std::int32_t time : {1000, 8000, 14500})
        ASSERT_NO_FATAL_FAILURE(pass(1, time));
    shown();
    EXPECT_EQ(form->lblFastestLapDriver->text(), QStringLiteral("von ") + QString(40, 'w'));
}

TEST_F(FormOutsideText, TheStatusBarShowsText) {
    createForm();
    const QString text = QStringLiteral("COM7 anderes Gerät (USB 0403:6001 Seriennummer ") +
                         image() + QStringLiteral("), Verbindung beendet");
    form->StatusBar1->setSimpleText(text);
    shown();
    EXPECT_EQ(form->StatusBar1->SimpleText(), text);
    EXPECT_EQ(fifo.opened(), 0);
}

// A device path of the session file, shown as the tool tip of its port.
TEST_F(FormOutsideText, APortsDevicePathInItsToolTipIsText) {
    const std::string ini = dir.filePath(QStringLiteral("ovalis.ini")).toStdString();
    std::ofstream(ini) << "[TApplication.Form1.ListBoxComPorts_Items]\r\nCount=1\r\nItem0=COM7\r\n";
    form = std::make_unique<TForm1>(environment({{"COM7", image().toStdString()}}));
    ASSERT_EQ(form->listBoxTexts(), QStringList{"COM7"});
    shown();
    form->PageControl->setCurrentWidget(form->TabSheetSetup);
    QListWidget* list = form->ListBoxComPorts;
    const QPoint at = list->visualItemRect(list->item(0)).center();
    QHelpEvent hover(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &hover);
    ASSERT_TRUE(QToolTip::isVisible()) << "the port's device as its tool tip";
    QCoreApplication::processEvents();
    for (QWidget* tip : QApplication::topLevelWidgets())
        if (tip->isVisible() && tip->inherits("QTipLabel"))
            (void)tip->grab();
    EXPECT_EQ(fifo.opened(), 0) << "the path's image was loaded";
    QToolTip::hideText();
}

} // namespace

OVALIS_QT_TEST_MAIN
