// The window as the racer sees it: every control where it belongs, with its
// text, flags, colours and fonts, the tab order and the keys the panes take.
#include "support/FormFixture.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/SimpleStatusBar.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// One expected control. `kind` is a class name for QObject::inherits and `parent` an object name,
// so the table needs no pointers and a renamed object shows up as not found.
struct ControlRow {
    const char* name;
    const char* kind;
    const char* parent;
    QRect geometry; // relative to the parent's client area
    const char* text;
};

// Finds the caption or content by the widget's actual class. The labelled edits are served by the
// QLineEdit branch. Anything without a text of its own, such as a frame, the list or the status
// bar, gives a null string, which Qt compares equal to the empty text in the table.
QString textOf(QWidget* widget) {
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        return box->title();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
        return memo->toPlainText();
    return {};
}

// Builds the form anew for each test but does not show it; tests that depend on visibility, focus
// or final page sizes show it themselves.
class FormLayout : public FormFixture {
protected:
    void SetUp() override { createForm(); }
    // Searches all descendants of the form by object name and gives null when there is none, so
    // callers check the result before using it.
    QWidget* control(const char* name) {
        return form->findChild<QWidget*>(QString::fromLatin1(name));
    }
};

// Group box children are given in client coordinates: the box's frame and
// caption take 2 pixels left and 18 on top.
constexpr QPoint Client{2, 18};

// Positions are relative to the direct parent. For the edits that is the group box's outer corner,
// so the client offset is added: ledt1DriverName at client (16, 32) is expected at (18, 50).
TEST_F(FormLayout, EveryControlAsDescribed) {
    const ControlRow rows[] = {
        {"PageControl", "QTabWidget", "Form1", {0, 0, 662, 485}, ""},
        {"pTopDisplay", "QFrame", "TabSheetFront", {0, 0, 654, 144}, ""},
        {"pDetail", "QFrame", "TabSheetFront", {0, 144, 654, 313}, ""},
        {"gb1", "QGroupBox", "pDetail", {1, 1, 652, 105}, "Auto 1:"},
        {"gb2", "QGroupBox", "pDetail", {1, 106, 652, 105}, "Auto 2:"},
        {"btnLapReset", "QPushButton", "pDetail", {525, 218, 104, 77}, "Zeit nullen"},
        {"ListBoxComPorts", "QListWidget", "TabSheetSetup", {10, 10, 120, 61}, ""},
        {"ButtonListSerPorts",
         "QPushButton",
         "TabSheetSetup",
         {140, 10, 136, 31},
         "COM Ports scannen"},
        {"ButtonConnectSerPort", "QPushButton", "TabSheetSetup", {140, 40, 136, 31}, "verbinden"},
        {"ButtonSendDebug", "QPushButton", "TabSheetSetup", {368, 40, 136, 31}, "Timer 0/1"},
        {"MemoRawData", "QPlainTextEdit", "TabSheetSetup", {0, 76, 654, 166}, ""},
        {"StatusBar1", "QStatusBar", "Form1", {0, 485, 662, 23}, ""},
        {"ledt1DriverName",
         "LabeledEdit",
         "gb1",
         {Client + QPoint(16, 32), QSize(120, 36)},
         "Name_Car_1"},
        {"ledt1Pos", "LabeledEdit", "gb1", {Client + QPoint(152, 32), QSize(80, 36)}, ""},
        {"ledt1Time", "LabeledEdit", "gb1", {Client + QPoint(240, 32), QSize(144, 36)}, ""},
        {"ledt1TimeBest", "LabeledEdit", "gb1", {Client + QPoint(392, 32), QSize(144, 36)}, "9999"},
        {"ledt1Laps", "LabeledEdit", "gb1", {Client + QPoint(544, 32), QSize(80, 36)}, ""},
        {"ledt2DriverName",
         "LabeledEdit",
         "gb2",
         {Client + QPoint(16, 32), QSize(120, 36)},
         "Name_Car_2"},
        {"ledt2Pos", "LabeledEdit", "gb2", {Client + QPoint(152, 32), QSize(80, 36)}, ""},
        {"ledt2Time", "LabeledEdit", "gb2", {Client + QPoint(240, 32), QSize(144, 36)}, ""},
        {"ledt2TimeBest", "LabeledEdit", "gb2", {Client + QPoint(392, 32), QSize(144, 36)}, "9999"},
        {"ledt2Laps", "LabeledEdit", "gb2", {Client + QPoint(544, 32), QSize(80, 36)}, ""},
    };
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* widget = control(row.name);
        // An assertion ends the whole test at this row, since the checks below dereference the
        // pointer; the expectations after it let the remaining rows run.
        ASSERT_NE(widget, nullptr);
        // inherits also accepts derived classes. That is needed for StatusBar1, which is listed as
        // QStatusBar but has a SimpleText of its own.
        EXPECT_TRUE(widget->inherits(row.kind)) << widget->metaObject()->className();
        ASSERT_NE(widget->parentWidget(), nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(row.parent));
        EXPECT_EQ(widget->geometry(), row.geometry);
        EXPECT_EQ(textOf(widget), QString::fromUtf8(row.text));
    }
    // The two memos fill the Setup page's width; the debug pane reaches its bottom.
    EXPECT_EQ(form->MemoDebugOutput->geometry(), QRect(0, 242, 654, 215));
    // The pane starts where the raw pane ends, 76 + 166 = 242, and 242 + 215 = 457 is the page
    // height that PagesAndBigLabels checks.
    EXPECT_EQ(form->MemoDebugOutput->parentWidget(), form->TabSheetSetup);
}

// Checks the two pages and then the two big labels of the front page. The page sizes are measured
// on the shown window, which is closed again before the labels are looked at.
TEST_F(FormLayout, PagesAndBigLabels) {
    ASSERT_EQ(form->PageControl->count(), 2);
    EXPECT_EQ(form->PageControl->widget(0), form->TabSheetFront);
    EXPECT_EQ(form->PageControl->widget(1), form->TabSheetSetup);
    EXPECT_EQ(form->PageControl->tabText(0), "Frontpanel");
    EXPECT_EQ(form->PageControl->tabText(1), "Setup");
    EXPECT_EQ(form->PageControl->tabPosition(), QTabWidget::North);
    // A new window opens on Setup, the second tab; a successful connect is what moves it to the
    // front page, as the link tests check.
    EXPECT_EQ(form->PageControl->currentWidget(), form->TabSheetSetup);
    form->show();
    for (QWidget* page : {form->TabSheetSetup, form->TabSheetFront}) {
        // A stacked page receives its geometry while it is the current one, so each page is
        // brought to the front before it is measured. Of the 662 x 485 tab widget, 8 pixels of
        // width and 28 of height go to the frame and the tab bar.
        form->PageControl->setCurrentWidget(page);
        EXPECT_EQ(page->size(), QSize(654, 457));
    }
    form->close();

    for (QLabel* label : {form->lblFastestLap, form->lblFastestLapDriver}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->parentWidget(), form->pTopDisplay);
        EXPECT_EQ(label->font().pixelSize(), 33);
        // Comparing with sizeHint instead of fixed numbers keeps the check independent of the font
        // that is installed.
        EXPECT_EQ(label->size(), label->sizeHint()) << "the size follows the text";
    }
    EXPECT_EQ(form->lblFastestLap->pos(), QPoint(16, 16));
    EXPECT_EQ(form->lblFastestLapDriver->pos(), QPoint(16, 72));
    EXPECT_EQ(form->lblFastestLap->text(), "Schnellste Runde");
    EXPECT_EQ(form->lblFastestLapDriver->text(), "Fahrername");
}

// Covers the state before any connect. Equal minimum, maximum and actual size mean that the window
// cannot be resized; its height is the 485 of the tab widget plus the 23 of the status bar.
TEST_F(FormLayout, WindowFrameStatusAndTimer) {
    EXPECT_EQ(form->objectName(), "Form1");
    EXPECT_EQ(form->windowTitle(), "Ovalis v 0.1");
    EXPECT_EQ(form->size(), QSize(662, 508));
    EXPECT_EQ(form->minimumSize(), QSize(662, 508));
    EXPECT_EQ(form->maximumSize(), QSize(662, 508));
    const Qt::WindowFlags flags = form->windowFlags();
    // Each hint is tested as a single bit, because windowFlags also carries the window type and
    // other hints.
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form->StatusBar1->SimpleText(), "Nicht verbunden. Prüfe Setup...");
    EXPECT_FALSE(form->StatusBar1->isSizeGripEnabled());
    // Idle at 500 ms is the initial state. Connecting starts the timer and sets 400 ms, which then
    // stays after a disconnect, so 500 holds just for a form that has not been connected yet.
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 500);
    // Qt's default coarse timer may be off by about five percent; a precise one aims at the
    // millisecond.
    EXPECT_EQ(form->Timer1->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(form->Position, TPosition::poScreenCenter);
    EXPECT_FALSE(form->isConnected());
}

TEST_F(FormLayout, ColoursFontsAndBevels) {
    struct Fill {
        QWidget* widget;
        QColor colour;
    };
    for (const Fill& f :
         {Fill{form->pTopDisplay, QColor(255, 255, 0)}, Fill{form->pDetail, QColor(192, 220, 192)},
          Fill{form->gb1, QColor(0, 128, 0)}}) {
        SCOPED_TRACE(f.widget->objectName().toStdString());
        // A colour in the palette is not painted on a plain child widget unless it fills its own
        // background, so both are checked together.
        EXPECT_TRUE(f.widget->autoFillBackground());
        EXPECT_EQ(f.widget->palette().color(QPalette::Window), f.colour);
    }
    // Without a fill of its own the box lets its parent's background through, so its palette does
    // not matter here.
    EXPECT_FALSE(form->gb2->autoFillBackground()) << "gb2 shows the colour of pDetail";
    for (QFrame* panel : {form->pTopDisplay, form->pDetail}) {
        EXPECT_EQ(panel->frameShape(), QFrame::Panel);
        EXPECT_EQ(panel->frameShadow(), QFrame::Raised);
    }
    // Only the group boxes set bold: their titles are bold, the car fields
    // and their captions inside them are not.
    struct Weight {
        QWidget* widget;
        bool bold;
    };
    std::vector<Weight> weights{{form->gb1, true},
                                {form->gb2, true},
                                {form->btnLapReset, false},
                                {form->lblFastestLap, false},
                                {form->lblFastestLapDriver, false}};
    // The edits are collected by type, so the weights are checked for every one, each together
    // with its caption. A labelled edit added to the form changes the count below.
    for (LabeledEdit* edit : form->findChildren<LabeledEdit*>()) {
        weights.push_back({edit, false});
        weights.push_back({edit->EditLabel(), false});
    }
    // Five widgets named above, plus an edit and a caption for each of ten fields, make 25.
    // Without this check a search that found too few fields would pass unnoticed.
    ASSERT_EQ(weights.size(), 5u + 2 * 10);
    for (const Weight& w : weights) {
        SCOPED_TRACE(w.widget->objectName().toStdString());
        EXPECT_EQ(w.widget->font().bold(), w.bold);
        // QFont says what was asked for, QFontInfo what the system found for it. The two differ
        // when no matching bold or regular face is available.
        EXPECT_EQ(QFontInfo(w.widget->font()).bold(), w.bold) << "as rendered";
    }
    // Positive heights are cell heights: the edits' text cell is 28 pixels,
    // the captions' 20, give or take one for the font's rounding.
    EXPECT_NEAR(QFontMetrics(form->ledt1Time->font()).height(), 28, 1);
    EXPECT_NEAR(QFontMetrics(form->ledt1Time->EditLabel()->font()).height(), 20, 1);
}

// The two car boxes are described by the same five rows each. The position fields are the
// exception in both: they exist and are read-only, but are hidden together with their captions.
TEST_F(FormLayout, FieldFlagsAndCaptions) {
    struct Field {
        LabeledEdit* edit;
        const char* caption;
        bool readOnly;
        bool visible;
    };
    const Field fields[] = {
        {form->ledt1DriverName, "Name", false, true},
        {form->ledt1Pos, "Position", true, false},
        {form->ledt1Time, "Zeit", true, true},
        {form->ledt1TimeBest, "Beste Zeit", true, true},
        {form->ledt1Laps, "Runden", true, true},
        {form->ledt2DriverName, "Name", false, true},
        {form->ledt2Pos, "Position", true, false},
        {form->ledt2Time, "Zeit", true, true},
        {form->ledt2TimeBest, "Beste Zeit", true, true},
        {form->ledt2Laps, "Runden", true, true},
    };
    // isVisible is true only when every ancestor is visible too, so the window has to be shown and
    // the front page be current before the flags mean anything.
    form->show();
    form->PageControl->setCurrentWidget(form->TabSheetFront);
    for (const Field& f : fields) {
        SCOPED_TRACE(f.edit->objectName().toStdString());
        QLabel* caption = f.edit->EditLabel();
        EXPECT_EQ(caption->text(), QString::fromUtf8(f.caption));
        EXPECT_EQ(caption->buddy(), f.edit) << "read as the field's name";
        // The caption is a sibling of its edit and not a child, so hiding or moving the edit does
        // not carry it along by itself. The geometry and visibility checks below depend on both
        // being kept in step.
        EXPECT_EQ(caption->parentWidget(), f.edit->parentWidget());
        // In box coordinates the caption starts at 18 + 10 = 28 and is 20 high, which ends it 2
        // pixels above the edit at 18 + 32 = 50.
        EXPECT_EQ(caption->geometry(), QRect(f.edit->x(), Client.y() + 10, f.edit->width(), 20));
        EXPECT_EQ(f.edit->isReadOnly(), f.readOnly);
        // Read-only fields are no tab stops. Just the tab bit is tested, so the check says nothing
        // about focus by click.
        EXPECT_EQ(bool(f.edit->focusPolicy() & Qt::TabFocus), !f.readOnly) << "tab stop";
        EXPECT_EQ(f.edit->isVisible(), f.visible);
        EXPECT_EQ(caption->isVisible(), f.visible);
    }
    form->close();
}

TEST_F(FormLayout, TypingIsRefusedInReadOnlyFieldsOnly) {
    form->show();
    form->PageControl->setCurrentWidget(form->TabSheetFront);
    // The keys are sent straight to the named field, whether or not it has the focus, so a
    // read-only field must refuse them itself.
    QTest::keyClicks(form->ledt1Time, "12");
    QTest::keyClicks(form->ledt2TimeBest, "3");
    // The field starts with its default name, which would otherwise remain next to the typed one.
    form->ledt1DriverName->clear();
    QTest::keyClicks(form->ledt1DriverName, "Anna");
    // The cursor of a name set by the program stands at the start, so End is needed for the mark
    // to land behind Name_Car_2.
    QTest::keyClick(form->ledt2DriverName, Qt::Key_End);
    QTest::keyClicks(form->ledt2DriverName, "!");
    EXPECT_EQ(form->ledt1Time->text(), "");
    EXPECT_EQ(form->ledt2TimeBest->text(), "9999");
    EXPECT_EQ(form->ledt1DriverName->text(), "Anna");
    EXPECT_EQ(form->ledt2DriverName->text(), "Name_Car_2!");
    // The focus goes elsewhere first, so that the name is set while nobody is editing it.
    // QLineEdit leaves the cursor behind the last character after setText, which would show the
    // end of a long name; position 0 means that the field moved it back.
    form->ledt2TimeBest->setFocus();
    form->ledt1DriverName->setText(QStringLiteral("A name longer than the field"));
    EXPECT_EQ(form->ledt1DriverName->cursorPosition(), 0) << "shows the beginning";
    form->close();
}

// Both memos take typed characters but differ in line breaks: the raw pane drops both Enter keys
// and shows "abc", while the debug pane turns each into a break, hence the empty line between "ab"
// and "c".
TEST_F(FormLayout, EnterAddsALineInTheStatusPaneOnly) {
    form->show();
    for (QPlainTextEdit* memo : {form->MemoRawData, form->MemoDebugOutput}) {
        memo->clear();
        QTest::keyClicks(memo, "ab");
        QTest::keyClick(memo, Qt::Key_Return);
        // Key_Return is the main key and Key_Enter the one on the number pad. Qt reports them
        // separately, so both are pressed.
        QTest::keyClick(memo, Qt::Key_Enter);
        QTest::keyClicks(memo, "c");
    }
    EXPECT_EQ(form->MemoRawData->toPlainText(), "abc");
    EXPECT_EQ(form->MemoDebugOutput->toPlainText(), "ab\n\nc");
    for (QPlainTextEdit* memo : {form->MemoRawData, form->MemoDebugOutput}) {
        EXPECT_FALSE(memo->isReadOnly());
        // This matches the Setup cycle in TabOrder, which has neither memo in it: Tab must not get
        // caught in a pane of text.
        EXPECT_FALSE(memo->focusPolicy() & Qt::TabFocus) << "no tab stop";
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }
    form->close();
}

// Joins the names into one string, so a failed comparison prints the whole walk and shows where it
// left the expected order.
std::string chain(const QStringList& names) {
    return names.join(QStringLiteral(" > ")).toStdString();
}

// Presses Tab (or Shift+Tab) on whatever has the focus and returns the names
// of the controls that hold it, the first one included.
QStringList tabWalk(Qt::KeyboardModifiers modifiers, int presses) {
    QStringList names;
    for (int i = 0;; ++i) {
        QWidget* focus = QApplication::focusWidget();
        names << (focus ? focus->objectName() : QStringLiteral("<none>"));
        if (i == presses || !focus)
            return names;
        // The key goes to the control that has the focus at this moment, looked up anew in each
        // round.
        QTest::keyClick(focus, Qt::Key_Tab, modifiers);
    }
}

// Adds a shown, active window to the layout fixture. Focus belongs to the active window, so
// without activation focusWidget could be null and the walks would end at once.
class TabOrder : public FormLayout {
protected:
    void SetUp() override {
        // The base set-up creates the form, so it has to come before any use of it.
        FormLayout::SetUp();
        form->ListBoxComPorts->addItem(QStringLiteral("COM1")); // as a scan that found a port
        form->show();
        form->activateWindow();
        // Activation is granted by the window system and may take a moment, so it is waited for
        // and the test given up if it does not come.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override { form->close(); }

    // A real click on a page's tab, as the user switches pages.
    void clickTab(int index) {
        QTabBar* bar = form->PageControl->tabBar();
        // tabRect is in the tab bar's own coordinates, which is what mouseClick expects when the
        // bar is its target.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
};

TEST_F(TabOrder, FocusAtStartIsTheFirstControlOfTheSetupPage) {
    ASSERT_EQ(form->PageControl->currentWidget(), form->TabSheetSetup);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "ButtonListSerPorts");
}

// Each cycle begins and ends with the same control. Shift+Tab on the front page, for example,
// gives ledt1DriverName, btnLapReset, ledt2DriverName and ledt1DriverName again.
TEST_F(TabOrder, TabCyclesThroughEachPageOnlyAndNeverReachesTheTabBar) {
    const QStringList front{"ledt1DriverName", "ledt2DriverName", "btnLapReset"};
    const QStringList setup{"ButtonListSerPorts", "ListBoxComPorts", "ButtonConnectSerPort",
                            "ButtonSendDebug"};
    auto reversed = [](QStringList names) {
        std::reverse(names.begin(), names.end());
        return names;
    };
    struct Walk {
        const char* what;
        int page;
        Qt::KeyboardModifiers modifiers;
        QStringList cycle; // from the page's first control round to it again
    };
    const Walk walks[] = {
        {"Frontpanel, Tab", 0, Qt::NoModifier, front + QStringList{front[0]}},
        {"Frontpanel, Shift+Tab", 0, Qt::ShiftModifier, QStringList{front[0]} + reversed(front)},
        {"Setup, Tab", 1, Qt::NoModifier, setup + QStringList{setup[0]}},
        {"Setup, Shift+Tab", 1, Qt::ShiftModifier, QStringList{setup[0]} + reversed(setup)},
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.what);
        clickTab(walk.page);
        ASSERT_EQ(form->PageControl->currentIndex(), walk.page);
        // The click leaves the focus on the tab bar, so it is put on the first control by hand;
        // the walk has to start inside the page.
        form->findChild<QWidget*>(walk.cycle.first())->setFocus(Qt::MouseFocusReason);
        // Twice round, so that a control the first round missed shows up.
        const QStringList walked = tabWalk(walk.modifiers, 2 * (walk.cycle.size() - 1));
        // The front cycle has 4 entries, so 6 presses give 7 names: entries 0 to 3 are the first
        // round and 3 to 6 the second. Entry 3 closes one round and opens the other.
        EXPECT_EQ(chain(walked.mid(0, walk.cycle.size())), chain(walk.cycle));
        EXPECT_EQ(chain(walked.mid(walk.cycle.size() - 1)), chain(walk.cycle))
            << "the second round";
    }
}

// The tab bar is outside the Tab cycle yet takes the focus on a click, so Tab must be able to lead
// from it into the page just chosen.
TEST_F(TabOrder, ClickedTabHoldsTheFocusUntilTabLeadsIntoItsPage) {
    struct Case {
        const char* what;
        int page;
        const char* firstControl;
    };
    const Case cases[] = {
        {"Frontpanel", 0, "ledt1DriverName"},
        {"Setup", 1, "ButtonListSerPorts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clickTab(c.page);
        EXPECT_EQ(QApplication::focusWidget(), form->PageControl->tabBar()) << "focus by click";
        // One press gives two names, the tab bar first and then the control it led to.
        const QStringList walked = tabWalk(Qt::NoModifier, 1);
        EXPECT_EQ(walked.last().toStdString(), c.firstControl);
    }
}

// Saves a picture of each page to look at. Nothing is compared with a stored image, so the test
// fails when the window is not exposed or a file cannot be written.
TEST_F(FormLayout, ScreenshotOfEachPage) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    struct Page {
        QWidget* sheet;
        const char* file;
    };
    for (const Page& page : {Page{form->TabSheetFront, "window-frontpanel.png"},
                             Page{form->TabSheetSetup, "window-setup.png"}}) {
        form->PageControl->setCurrentWidget(page.sheet);
        // Lets pending layout and paint events of the page switch run before the picture is taken.
        QApplication::processEvents();
        // The folder macro has to be a string literal, since it is joined with the slash when
        // compiled.
        const QString path = QStringLiteral(OVALIS_SCREENSHOT_DIR "/") + page.file;
        EXPECT_TRUE(form->grab().save(path)) << path.toStdString();
    }
    form->close();
}

} // namespace

OVALIS_QT_TEST_MAIN
