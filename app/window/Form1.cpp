// Start-up, close, the port scan and the link to the control unit.
#include "window/Form1.h"

#include "history/HistoryFactory.h"
#include "racecontrol/Desk.h"
#include "record/RecordThread.h"
#include "scoreboard/ScoreboardSetup.h"
#include "scoreboard/ScoreboardView.h"
#include "serial/BlockSerial.h"
#include "serial/ControlUnitLine.h"
#include "serial/PortPermission.h"
#include "session/PropStorage.h"
#include "speech/CallsView.h"
#include "speech/SpeechFactory.h"
#include "window/FormSession.h"
#include "window/WindowDirector.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"
#include "window/widgets/OutsideText.h"
#include "window/widgets/RawText.h"
#include "window/widgets/SimpleStatusBar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

const QString NotConnectedText = QStringLiteral("Nicht verbunden. Prüfe Setup...");
constexpr int PollInterval = 400;

void addLine(LogPane* memo, const QString& line) {
    memo->appendLine(line);
}

// A device the user may not open is left out like a missing one, which
// looks like no adapter at all; the line names the way in.
void addPermissionHint(LogPane* memo, const PortNames& names, const QString& port, int error) {
    if (!port_permission::refused(error))
        return;
    const QString device = names.devicePath(port);
    addLine(memo, port + QStringLiteral(" keine Berechtigung (") + device +
                      QStringLiteral(", Gruppe ") + port_permission::owningGroup(device) +
                      QStringLiteral("?)"));
}

} // namespace

void blockingWait(int milliseconds) {
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

std::unique_ptr<BlockSerial> makeBlockSerial(const PortNames& names) {
    return std::make_unique<BlockSerial>(names);
}

std::int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void printErrorLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

FormEnvironment FormEnvironment::fromSystem(PortNames portNames, std::string recordFolder) {
    FormEnvironment environment;
    environment.portNames = std::move(portNames);
    environment.recordFolder = std::move(recordFolder);
    environment.decimalSeparator = QLocale::system().decimalPoint().toStdString();
    return environment;
}

FormEnvironment FormEnvironment::fromSystem(const session::StartupSettings& settings) {
    FormEnvironment environment = fromSystem(PortNames(settings.ports), settings.recordFolder);
    environment.scoreboard = settings.scoreboard;
    environment.speech = settings.speech;
    environment.race = settings.race;
    environment.driverNames = settings.driverNames;
    environment.programme = settings.programme;
    environment.settingsProblems = settings.problems;
    environment.recordTrack = settings.recordTrack;
    environment.sessionFile = session::LoadedSessionFile{settings.fileState, settings.document};
    return environment;
}

TForm1::TForm1(FormEnvironment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)),
      startupSurvey_(std::async(std::launch::async, device_holders::Survey::take)) {
    createControls();
    wireEvents();
    // The views of the run, each in one line; each moment reaches them in
    // this order.
    raceRecord_ = addView(makeRaceRecord(env_.recordFolder, *MemoDebugOutput));
    records_ = addView(makeHistoryView(env_, *MemoDebugOutput));
    if (speech::SpeechView* speech = addView(makeSpeechView(env_, *MemoDebugOutput, records_)))
        calls_ = addView(std::make_unique<speech::CallsView>(*speech, run_));
    FormCreate();
    IniPropStorage1 = makeFormSessionStorage(*this, env_.iniFileName);
    restoreSession();
    startRace();
    for (const std::string& line : env_.settingsProblems)
        addLine(MemoDebugOutput, QString::fromStdString(line));
    page_ = addView(startScoreboard());
    // An evening the session file kept is on the board from the start.
    if (page_ && run_.directed())
        page_->followEvening(&run_.control());
}

TForm1::~TForm1() {
    // A window destroyed without being closed still keeps its session.
    saveSession();
    desk_.reset(); // takes no request from here on
}

void TForm1::startRaceDirector(scoreboard::Server& server, const QStringList& boardPages) {
    director_ = std::make_unique<WindowDirector>(*this);
    desk_ = std::make_unique<racecontrol::Desk>(server, *director_);
    connect(desk_.get(), &racecontrol::Desk::said, this,
            [this](const QString& line) { addLine(MemoDebugOutput, line); });
    for (const QString& line : desk_->opening(boardPages))
        addLine(MemoDebugOutput, line);
    // The evening the session file kept runs only where the page runs it.
    if (env_.programme) {
        run_.setProgramme(*env_.programme);
        director_->restoreEnded();
    }
}

void TForm1::wireEvents() {
    connect(btnLapReset, &QPushButton::clicked, this, &TForm1::btnLapResetClick);
    connect(ButtonListSerPorts, &QPushButton::clicked, this, &TForm1::ButtonListSerPortsClick);
    connect(ButtonConnectSerPort, &QPushButton::clicked, this, &TForm1::ButtonConnectSerPortClick);
    connect(ButtonSendDebug, &QPushButton::clicked, this, &TForm1::TimerDisable);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    // The line is the link's text for the page too: it follows every change.
    connect(StatusBar1, &SimpleStatusBar::simpleTextChanged, this, &TForm1::linkTextChanged);
}

void TForm1::FormCreate() {
    QCoreApplication::processEvents();
    Connected = false;
    StatusBar1->setSimpleText(NotConnectedText);
    PageControl->setCurrentIndex(1);
    runPortScan(QStringLiteral(">Scan abgeschlossen"));
}

void TForm1::FormClose() {
    if (Connected) {
        ComPort->Purge();
        ComPort->CloseSocket();
    }
    Timer1->stop();
    Connected = false;
    link_.closed();
    tellViews([this](timing::RunView& view) { view.closing(run_.race()); });
    raceRecord_->finish();
}

void TForm1::tellLink(timing::LinkEvent::Kind kind, const QString& port) {
    const timing::LinkEvent change{kind, port.toStdString()};
    tellViews([&](timing::RunView& view) { view.link(change); });
}

void TForm1::linkTextChanged(const QString& text) {
    linkText_ = text;
    if (page_)
        page_->publish();
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    saveSession();
    event->accept();
}

void TForm1::restoreSession() {
    const session::LoadedSessionFile file =
        env_.sessionFile ? *env_.sessionFile : session::loadSessionFile(env_.iniFileName);
    // The document is needed no longer than this.
    env_.sessionFile.reset();
    const std::string refusal = session::refusalOf(file.state);
    if (!refusal.empty()) {
        addLine(MemoDebugOutput, sessionFileRefusedLine(file.state));
        env_.reportError(std::string("ovalis: ") + session::SessionFileName +
                         " was not read: " + refusal);
    }
    const QStringList scanned = listBoxTexts();
    if (file.document)
        IniPropStorage1->Restore(*file.document);
    // The stored list stands in the scan's place, with ports that are gone:
    // a connect to one of them would fail without saying why.
    for (const QString& port : listBoxTexts())
        if (!scanned.contains(port))
            addLine(MemoDebugOutput, port + QStringLiteral(" nicht gefunden – COM Ports scannen?"));
}

void TForm1::saveSession() {
    if (sessionSaved_ || !IniPropStorage1)
        return;
    sessionSaved_ = true;
    const session::SaveResult saved = IniPropStorage1->Save();
    if (!saved)
        env_.reportError(std::string("ovalis: ") + session::SessionFileName +
                         " could not be saved: " + saved.problem);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!placed_) {
        placed_ = true;
        applyPlacement();
    }
}

void TForm1::applyPlacement() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize frame = frameGeometry().size();
    // A window's position is that of its frame.
    auto centreOn = [&](const QRect& area) {
        move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
    };
    switch (Position) {
    case TPosition::poDesigned:
    case TPosition::poDefaultSizeOnly: // the size is fixed, so only the designed place is left
        move(698, 141);
        break;
    case TPosition::poDefault:
    case TPosition::poDefaultPosOnly:
        break; // the window system chooses
    case TPosition::poDesktopCenter:
        centreOn(screen->virtualGeometry());
        break;
    case TPosition::poWorkAreaCenter:
        centreOn(screen->availableGeometry());
        break;
    case TPosition::poScreenCenter:
    case TPosition::poMainFormCenter:  // this is the main window: no other to centre on
    case TPosition::poOwnerFormCenter: // it has no owner window either
        centreOn(screen->geometry());
        break;
    }
}

void TForm1::ButtonListSerPortsClick() {
    runPortScan(QStringLiteral("> Scan abgeschlossen"));
}

void TForm1::runPortScan(const QString& closingLine) {
    ListBoxComPorts->clear();
    const std::unique_ptr<BlockSerial> scanPort = env_.makePort(env_.portNames);
    // One look at which devices other processes hold serves all thirty names.
    if (startupSurvey_.valid())
        scanPort->useHolderSurvey(startupSurvey_.get());
    else
        scanPort->takeHolderSurvey();
    addLine(MemoDebugOutput, QStringLiteral(">COM Ports Scannen"));
    for (int n = PortNames::FirstCandidate; n <= PortNames::LastCandidate; ++n) {
        const QString candidate = PortNames::candidateName(n);
        scanPort->Connect(candidate);
        if (scanPort->LastError() == 0) {
            addLine(MemoDebugOutput, candidate + QStringLiteral(" gefunden"));
            scanPort->CloseSocket();
            addPortItem(candidate);
        } else {
            addPermissionHint(MemoDebugOutput, env_.portNames, candidate, scanPort->LastError());
        }
    }
    addLine(MemoDebugOutput, closingLine);
    addLine(MemoDebugOutput, QString());
}

void TForm1::ButtonConnectSerPortClick() {
    const int index = listBoxItemIndex();
    if (index < 0)
        return;
    const QString port = ListBoxComPorts->item(index)->text();
    if (!Connected)
        connectLink(port);
    else
        disconnectLink(port);
}

void TForm1::connectLink(const QString& port) {
    ComPort = env_.makePort(env_.portNames); // releases the previous attempt's
    addLine(MemoDebugOutput,
            QStringLiteral("Versuche zu verbinden... ") + port + QStringLiteral(" ..."));
    ComPort->Connect(port);
    const int openError = ComPort->LastError(); // the configure step reports only "not open"
    env_.wait(500);
    ComPort->Config(TrackLine);
    env_.wait(500);
    if (ComPort->LastError() != 0) {
        addLine(MemoDebugOutput, port + QStringLiteral(" Verbindung fehlgeschlagen"));
        addPermissionHint(MemoDebugOutput, env_.portNames, port, openError);
        ComPort->CloseSocket();
        return;
    }
    addLine(MemoDebugOutput, port + QStringLiteral(" geöffnet"));
    Timer1->start(PollInterval);
    ButtonListSerPorts->setEnabled(false);
    ListBoxComPorts->setEnabled(false);
    ButtonConnectSerPort->setText(QStringLiteral("TRENNEN"));
    Connected = true;
    link_.opened(*ComPort, port, TrackLine);
    timing_.restart(); // each link counts its own silence
    tellLink(timing::LinkEvent::Kind::Opened, port);
    StatusBar1->setSimpleText(QStringLiteral("verbunden mit ") + port);
    env_.wait(1000);
    PageControl->setCurrentWidget(TabSheetFront);
    btnLapReset->click();
    env_.wait(1000);
}

void TForm1::disconnectLink(const QString& port) {
    Timer1->stop();
    Timer1->setInterval(PollInterval);
    ButtonListSerPorts->setEnabled(true);
    ListBoxComPorts->setEnabled(true);
    ButtonConnectSerPort->setText(QStringLiteral("verbinden"));
    addLine(MemoDebugOutput, QStringLiteral("Lösche COM Port Liste..."));
    ComPort->Purge();
    addLine(MemoDebugOutput, port + QStringLiteral(" geschlossen."));
    ComPort->CloseSocket();
    Connected = false;
    link_.closed();
    showLinkLost(false);
    tellLink(timing::LinkEvent::Kind::Closed, port);
    StatusBar1->setSimpleText(NotConnectedText); // the page follows with the link closed
}

bool TForm1::keepLink() {
    const QString port = link_.portName();
    switch (link_.tick(*ComPort)) {
    case LinkWatch::Step::Up:
        return true;
    case LinkWatch::Step::Lost:
        reportLinkLost();
        // Nothing is sent now, but what the unit sent before its device went
        // is still read and recorded by this tick.
        return true;
    case LinkWatch::Step::StillLost:
        return false;
    case LinkWatch::Step::Back:
        addLine(MemoDebugOutput, port + QStringLiteral(" wieder verbunden"));
        timing_.restart(); // no poll went out while the device was away
        StatusBar1->setSimpleText(QStringLiteral("verbunden mit ") + port);
        showLinkLost(false);
        tellLink(timing::LinkEvent::Kind::Back, port);
        // A link that is up for a single tick still delivers a passage.
        return true;
    case LinkWatch::Step::Other: {
        const QString why = port + QStringLiteral(" anderes Gerät (") + link_.otherDevice() +
                            QStringLiteral("), Verbindung beendet");
        addLine(MemoDebugOutput, why);
        disconnectLink(port);
        StatusBar1->setSimpleText(why);
        return false;
    }
    }
    return false;
}

void TForm1::reportLinkLost() {
    const QString& port = link_.portName();
    addLine(MemoDebugOutput, port + QStringLiteral(" Verbindung verloren"));
    StatusBar1->setSimpleText(QStringLiteral("Verbindung zu ") + port +
                              QStringLiteral(" verloren, warte auf Gerät..."));
    showLinkLost(true);
    tellLink(timing::LinkEvent::Kind::Lost, port);
}

void TForm1::SendData(QByteArrayView text) {
    // A lost link sends nothing, and the raw pane shows only what went out.
    if (!linkUp())
        return;
    ComPort->SendString(text.toByteArray());
    addLine(MemoRawData, rawLine(text));
}

int TForm1::listBoxItemIndex() const {
    const QList<QListWidgetItem*> selected = ListBoxComPorts->selectedItems();
    return selected.isEmpty() ? -1 : ListBoxComPorts->row(selected.first());
}

void TForm1::setListBoxItemIndex(int index) {
    if (index >= 0 && index < ListBoxComPorts->count()) {
        ListBoxComPorts->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        return;
    }
    ListBoxComPorts->clearSelection();
    ListBoxComPorts->setCurrentRow(-1);
}

QStringList TForm1::listBoxTexts() const {
    QStringList texts;
    for (int row = 0; row < ListBoxComPorts->count(); ++row)
        texts << ListBoxComPorts->item(row)->text();
    return texts;
}

void TForm1::setListBoxItems(const QStringList& names) {
    const int selected = listBoxItemIndex();
    ListBoxComPorts->clear();
    for (const QString& name : names)
        addPortItem(name);
    setListBoxItemIndex(selected);
}

void TForm1::addPortItem(const QString& name) {
    auto* item = new QListWidgetItem(name, ListBoxComPorts);
    // Which device the name stands for, where the platform maps names.
    item->setToolTip(plainToolTip(env_.portNames.devicePath(name)));
}
