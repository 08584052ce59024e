// The window description: every control with its name, parent, geometry,
// text, colours, fonts and flags. Positions and sizes are pixels at 96 DPI,
// relative to the client area of the parent.
#include "window/Form1.h"

#include "window/widgets/FontHeight.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"
#include "window/widgets/SimpleStatusBar.h"
#include "window/widgets/TabPageStyle.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <array>

namespace {

constexpr QSize ClientSize{662, 508};
const QColor clYellow{255, 255, 0};
const QColor clMoneyGreen{192, 220, 192};
const QColor clGreen{0, 128, 0};
// The top panel while the link is lost: a colour the race never shows.
const QColor clRed{255, 0, 0};

// Where a group box's client area begins inside the box: below the caption,
// inside the frame. The field table is in client coordinates.
constexpr QPoint GroupClientOrigin{2, 18};

template <typename Widget> Widget* make(QWidget* parent, const char* name, QRect geometry) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

void fill(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QFrame* makePanel(QWidget* parent, const char* name, QRect geometry, const QColor& colour) {
    auto* panel = make<QFrame>(parent, name, geometry);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    fill(panel, colour);
    return panel;
}

QLabel* makeBigLabel(QWidget* parent, const char* name, QPoint position, const QString& text) {
    auto* label = make<QLabel>(parent, name, QRect(position, QSize(1, 1)));
    // A driver's name is shown here: as text, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(withFontHeight(label->font(), -33));
    label->setText(text);
    label->adjustSize(); // the size follows the text
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, QRect geometry, const QString& text) {
    auto* button = make<QPushButton>(parent, name, geometry);
    button->setText(text);
    return button;
}

// A log pane that wraps long lines and scrolls as needed. It takes no Tab
// focus; the raw pane also refuses the Enter key.
class ReturnKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

LogPane* makeMemo(QWidget* parent, const char* name, QRect geometry, bool wantReturns) {
    auto* memo = make<LogPane>(parent, name, geometry);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memo->setFocusPolicy(Qt::ClickFocus);
    memo->setTabChangesFocus(false);
    if (!wantReturns)
        memo->installEventFilter(new ReturnKeyFilter(memo));
    return memo;
}

struct FieldColumn {
    const char* nameFormat; // %1 is the car digit
    const char* caption;
    int left;
    int width;
    bool readOnly;
    bool visible;
    const char* initialText; // %1 is the car digit
};

// The five fields of each car, in tab order.
constexpr FieldColumn FieldColumns[] = {
    {"ledt%1DriverName", "Name", 16, 120, false, true, "Name_Car_%1"},
    {"ledt%1Pos", "Position", 152, 80, true, false, ""},
    {"ledt%1Time", "Zeit", 240, 144, true, true, ""},
    {"ledt%1TimeBest", "Beste Zeit", 392, 144, true, true, NoBestLapText},
    {"ledt%1Laps", "Runden", 544, 80, true, true, ""},
};
constexpr int FieldTop = 32;
constexpr int FieldHeight = 36;
constexpr int EditFontHeight = 28;
constexpr int CaptionFontHeight = 20;

std::array<LabeledEdit*, 5> makeCarFields(QGroupBox* box, int carDigit) {
    // Only the box's title is bold. A child font that leaves the weight
    // unset inherits the box's bold, so the fields clear it explicitly.
    QFont plain = box->font();
    plain.setBold(false);
    // Measured once per box: every field and every caption use the same font.
    const QFont editFont = withFontHeight(plain, EditFontHeight);
    const QFont captionFont = withFontHeight(plain, CaptionFontHeight);
    std::array<LabeledEdit*, 5> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldColumn& column = FieldColumns[i];
        auto* edit = new LabeledEdit(QString::fromUtf8(column.caption), box);
        edit->setObjectName(QString::fromLatin1(column.nameFormat).arg(carDigit));
        edit->EditLabel()->setObjectName(edit->objectName() + QStringLiteral("Label"));
        edit->setFont(editFont);
        edit->EditLabel()->setFont(captionFont);
        edit->place(QRect(GroupClientOrigin + QPoint(column.left, FieldTop),
                          QSize(column.width, FieldHeight)));
        edit->setReadOnly(column.readOnly);
        edit->setFocusPolicy(column.readOnly ? Qt::ClickFocus : Qt::StrongFocus);
        QString text = QString::fromLatin1(column.initialText);
        edit->setText(text.replace(QStringLiteral("%1"), QString::number(carDigit)));
        if (!column.visible)
            edit->setVisible(false);
        fields[i] = edit;
    }
    return fields;
}

QGroupBox* makeCarBox(QWidget* parent, const char* name, int top, const QString& caption) {
    auto* box = make<QGroupBox>(parent, name, QRect(1, top, 652, 105));
    box->setTitle(caption);
    QFont font = box->font();
    font.setBold(true);
    box->setFont(font);
    return box;
}

} // namespace

void TForm1::createControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Ovalis v 0.1"));
    // A dialog frame of fixed size with the close button only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(ClientSize);

    PageControl = make<QTabWidget>(this, "PageControl", QRect(0, 0, 662, 485));
    PageControl->setTabPosition(QTabWidget::North);
    // The tabs are switched by click only; Tab stays among a page's controls.
    PageControl->setFocusPolicy(Qt::ClickFocus);
    PageControl->tabBar()->setFocusPolicy(Qt::ClickFocus);
    auto* pageStyle = new TabPageStyle;
    pageStyle->setParent(PageControl);
    PageControl->setStyle(pageStyle);
    TabSheetFront = new QWidget;
    TabSheetFront->setObjectName(QStringLiteral("TabSheetFront"));
    TabSheetSetup = new QWidget;
    TabSheetSetup->setObjectName(QStringLiteral("TabSheetSetup"));
    PageControl->addTab(TabSheetFront, QStringLiteral("Frontpanel"));
    PageControl->addTab(TabSheetSetup, QStringLiteral("Setup"));
    PageControl->setCurrentIndex(1);

    // Frontpanel
    pTopDisplay = makePanel(TabSheetFront, "pTopDisplay", QRect(0, 0, 654, 144), clYellow);
    lblFastestLap =
        makeBigLabel(pTopDisplay, "lblFastestLap", {16, 16}, QStringLiteral("Schnellste Runde"));
    lblFastestLapDriver =
        makeBigLabel(pTopDisplay, "lblFastestLapDriver", {16, 72}, QStringLiteral("Fahrername"));
    lblLinkLost =
        makeBigLabel(pTopDisplay, "lblLinkLost", {16, 16}, QStringLiteral("Verbindung verloren"));
    lblLinkLost->setVisible(false);
    pDetail = makePanel(TabSheetFront, "pDetail", QRect(0, 144, 654, 313), clMoneyGreen);
    gb1 = makeCarBox(pDetail, "gb1", 1, QStringLiteral("Auto 1:"));
    fill(gb1, clGreen);
    gb2 = makeCarBox(pDetail, "gb2", 106, QStringLiteral("Auto 2:"));
    const auto car1 = makeCarFields(gb1, 1);
    const auto car2 = makeCarFields(gb2, 2);
    ledt1DriverName = car1[0];
    ledt1Pos = car1[1];
    ledt1Time = car1[2];
    ledt1TimeBest = car1[3];
    ledt1Laps = car1[4];
    ledt2DriverName = car2[0];
    ledt2Pos = car2[1];
    ledt2Time = car2[2];
    ledt2TimeBest = car2[3];
    ledt2Laps = car2[4];
    btnLapReset =
        makeButton(pDetail, "btnLapReset", QRect(525, 218, 104, 77), QStringLiteral("Zeit nullen"));

    // Setup
    ListBoxComPorts = make<QListWidget>(TabSheetSetup, "ListBoxComPorts", QRect(10, 10, 120, 61));
    ListBoxComPorts->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBoxComPorts->setSortingEnabled(false);
    ButtonListSerPorts = makeButton(TabSheetSetup, "ButtonListSerPorts", QRect(140, 10, 136, 31),
                                    QStringLiteral("COM Ports scannen"));
    ButtonConnectSerPort = makeButton(TabSheetSetup, "ButtonConnectSerPort",
                                      QRect(140, 40, 136, 31), QStringLiteral("verbinden"));
    ButtonSendDebug = makeButton(TabSheetSetup, "ButtonSendDebug", QRect(368, 40, 136, 31),
                                 QStringLiteral("Timer 0/1"));
    MemoRawData = makeMemo(TabSheetSetup, "MemoRawData", QRect(0, 76, 654, 166), false);
    // What a device sends is not ours to keep without end.
    MemoRawData->setLimits(LogPane::RawTraffic);
    MemoDebugOutput = makeMemo(TabSheetSetup, "MemoDebugOutput", QRect(0, 242, 654, 215), true);

    StatusBar1 = make<SimpleStatusBar>(this, "StatusBar1", QRect(0, 485, 662, 23));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer); // polls every 400 ms, not 380 or 420
    Timer1->setInterval(500);

    // Tab order: the driver names and the reset button on the Frontpanel;
    // the buttons and the port list on Setup.
    setTabOrder(ledt1DriverName, ledt2DriverName);
    setTabOrder(ledt2DriverName, btnLapReset);
    setTabOrder(ButtonListSerPorts, ListBoxComPorts);
    setTabOrder(ListBoxComPorts, ButtonConnectSerPort);
    setTabOrder(ButtonConnectSerPort, ButtonSendDebug);
}

void TForm1::showLinkLost(bool lost) {
    // The fastest-lap labels are hidden, not overwritten: passages read on
    // the tick of the loss still update them, and they return as they are.
    fill(pTopDisplay, lost ? clRed : clYellow);
    lblFastestLap->setVisible(!lost);
    lblFastestLapDriver->setVisible(!lost);
    lblLinkLost->setVisible(lost);
}
