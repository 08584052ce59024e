// The log pane: what the user sees and copies is the same as with one text
// block per line, while many lines share a block and a hidden pane lays
// nothing out.
#include "support/FormFixture.h"
#include "window/widgets/LogPane.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// Taken from the pane itself, so the sizes below move with it. The tests need it above 3, because
// one of them replaces line N + 3 of 2 * N lines.
constexpr int N = LogPane::LinesPerBlock;

// Lines as the program writes them: polls, telegrams, status lines, blanks.
QStringList raceLines(int count) {
    const QStringList kinds = {QStringLiteral("\"?"), QStringLiteral("?100102>0406$"),
                               QStringLiteral("?100102>0406$ Auto: 1 Zeit: 123456"), QString()};
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(kinds[i % kinds.size()] + (i % 7 == 0 ? QString::number(i) : QString()));
    return lines;
}

QString appendedPlainText(const QStringList& lines) {
    // Qt's own widget sets the expected text, including its rule that a blank line appended to an
    // empty document adds nothing: "", "", "a", "", "b" reads "a\n\nb".
    QPlainTextEdit reference;
    for (const QString& line : lines)
        reference.appendPlainText(line);
    return reference.toPlainText();
}

// The pane inside a window, as the Setup page holds it.
class LogPaneTest : public ::testing::Test {
protected:
    LogPaneTest() {
        window.resize(400, 300);
        // The window is the parent and deletes the pane; the fixture only keeps a pointer to it.
        pane = new LogPane(&window);
        pane->setGeometry(0, 0, 300, 166);
        pane->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        pane->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

    void show() {
        window.show();
        // A failed assertion here leaves only this helper; the test that called it runs on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
    }

    void append(const QStringList& lines) {
        for (const QString& line : lines)
            pane->appendLine(line);
        // Events run once after the whole batch, not between its lines.
        QApplication::processEvents();
    }

    QScrollBar* bar() const { return pane->verticalScrollBar(); }

    QWidget window;
    LogPane* pane;
};

TEST_F(LogPaneTest, ReadsAsAppendPlainTextWouldLeaveIt) {
    const struct {
        const char* what;
        QStringList lines;
    } cases[] = {
        {"one line", {"\"?"}},
        {"leading blanks add nothing", {"", "", "a", "", "b"}},
        {"trailing blank", {"a", ""}},
        {"only blanks", {"", ""}},
        {"a block and one more", raceLines(N + 2)},
        {"many blocks", raceLines(5 * N + 3)},
        {"long lines", {QString(500, QLatin1Char('x')), "y", QString(90, QLatin1Char(' '))}},
    };
    for (const auto& c : cases) {
        // Fresh panes for each case; this one hides the fixture's pane of the same name.
        LogPane pane;
        for (const QString& line : c.lines)
            pane.appendLine(line);
        EXPECT_EQ(pane.toPlainText(), appendedPlainText(c.lines)) << c.what;
        LogPane filled;
        filled.setLines(c.lines);
        EXPECT_EQ(filled.toPlainText(), appendedPlainText(c.lines)) << c.what << ", set at once";
        // Equal text could still be divided differently, so the block counts are compared too.
        EXPECT_EQ(filled.blockCount(), pane.blockCount()) << c.what << ", set at once";
    }
}

TEST_F(LogPaneTest, ManyLinesShareABlockAndAHiddenPaneLaysNothingOut) {
    const int lines = 10 * N + 1;
    append(raceLines(lines));
    // (10 * N + 1) / N rounds down to 10, so at most 12 blocks may hold the lines.
    EXPECT_LE(pane->blockCount(), lines / N + 2);
    EXPECT_EQ(pane->document()->lineCount(), lines) << "the scroll range counts every line";
    // The document's line count above comes from the counts kept with the blocks, while a layout's
    // count is of lines really laid out, so 0 means no layout work was done. The first block is
    // left out of the check.
    for (QTextBlock block = pane->document()->firstBlock().next(); block.isValid();
         block = block.next())
        ASSERT_EQ(block.layout()->lineCount(), 0) << "block " << block.blockNumber();
}

// The visual line, counted from the top of the document, on which the text
// at the given position is drawn.
struct VisualLine {
    int number;
    bool startsThere;
};

VisualLine visualLineAt(const QTextDocument* doc, int position) {
    const QTextBlock block = doc->findBlock(position);
    doc->documentLayout()->blockBoundingRect(block); // lays it out if it is not
    const int inBlock = position - block.position();
    const QTextLine line = block.layout()->lineForTextPosition(inBlock);
    int before = 0;
    for (QTextBlock b = doc->firstBlock(); b != block; b = b.next())
        before += b.lineCount();
    return {before + line.lineNumber(), line.textStart() == inBlock};
}

TEST_F(LogPaneTest, EveryLineStartsAVisibleLineAndLongOnesWrap) {
    QStringList lines = raceLines(2 * N);
    // With no space in it, this line can only break in mid-word; the one below can break between
    // words.
    lines[N - 1] = QString(200, QLatin1Char('w')); // ends a block
    lines[N + 3] = QStringLiteral("word ").repeated(40);
    show();
    append(lines);
    int position = 0;
    int previous = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const VisualLine at = visualLineAt(pane->document(), position);
        EXPECT_TRUE(at.startsThere) << "line " << i << " begins a visual line";
        if (i > 0) {
            // Two successive starts differ by the rows the earlier line takes. 200 characters
            // would need less than 1.5 pixels each to fit one row of a 300 pixel pane, so both
            // long lines must wrap.
            if (lines[i - 1].size() > 100)
                EXPECT_GT(at.number - previous, 1) << "line " << i - 1 << " wraps";
            else
                EXPECT_EQ(at.number - previous, 1) << "line " << i - 1 << " takes one";
        }
        previous = at.number;
        position += lines[i].size() + 1;
    }
    EXPECT_GT(pane->document()->lineCount(), lines.size()) << "the long lines take more";
}

// A pane with limits shows each line up to its length and says the cut;
// the lines within the limit read as without limits, appended one by one
// or set at once.
TEST_F(LogPaneTest, ALineBeyondTheLimitIsCutAndTheCutSaid) {
    // Lines first, then characters per line; 0 sets no limit. At 11 characters, 10 stay and the
    // note counts 1.
    const LogPane::Limits limits{0, 10};
    const struct {
        const char* what;
        QString line;
        QString shown;
    } cases[] = {
        {"a short line", "\"?", "\"?"},
        {"exactly the limit", "0123456789", "0123456789"},
        {"one more", "0123456789a", "0123456789 \u2026 (+1 Zeichen)"},
        {"far beyond", "0123456789" + QString(100000, QLatin1Char('x')),
         "0123456789 \u2026 (+100000 Zeichen)"},
        {"an empty line", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogPane appended;
        appended.setLimits(limits);
        // Gives the blank case something to follow, since a blank line alone would add nothing.
        appended.appendLine("first");
        appended.appendLine(c.line);
        EXPECT_EQ(appended.toPlainText(), "first\n" + c.shown);
        LogPane set;
        set.setLimits(limits);
        set.setLines({"first", c.line});
        EXPECT_EQ(set.toPlainText(), "first\n" + c.shown) << "set at once";
    }
    LogPane unlimited;
    unlimited.appendLine(QString(100000, QLatin1Char('x')));
    EXPECT_EQ(unlimited.toPlainText().size(), 100000) << "without limits nothing is cut";
}

// Beyond the limit of lines the oldest go, a block at a time; the newest
// stay, in order, and the lines still share their blocks, so that the
// memory a line costs stays as small.
TEST_F(LogPaneTest, BeyondTheLimitOfLinesTheOldestGo) {
    const struct {
        const char* what;
        bool shown;
    } cases[] = {{"hidden", false}, {"on screen", true}};
    constexpr int Limit = 4 * N;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases use the same pane, and the hidden one has to come first because nothing hides
        // it again.
        pane->clear();
        pane->setLimits({Limit, 0});
        if (c.shown)
            show();
        const QStringList all = raceLines(50 * N + 7);
        append(all);
        const QStringList kept = pane->toPlainText().split(QLatin1Char('\n'));
        // A whole block goes at a time: one line over the limit, 4 * N + 1, less a block of N
        // leaves 3 * N + 1, the fewest these bounds allow.
        EXPECT_GT(kept.size(), Limit - N) << "lines kept";
        EXPECT_LE(kept.size(), Limit) << "lines kept";
        EXPECT_EQ(kept, all.mid(all.size() - kept.size())) << "the newest, in order";
        EXPECT_LE(pane->blockCount(), Limit / N) << "blocks";
        // On screen this relies on none of the lines wrapping at the pane's width.
        EXPECT_EQ(pane->document()->lineCount(), kept.size()) << "the scroll range";
    }
    LogPane unlimited;
    unlimited.setLines(raceLines(50 * N));
    for (int i = 0; i < 50 * N; ++i)
        unlimited.appendLine(QStringLiteral("x"));
    EXPECT_EQ(unlimited.toPlainText().count(QLatin1Char('\n')), 100 * N - 1)
        << "without limits nothing goes";
}

TEST_F(LogPaneTest, ClearStartsAnEmptyLogAndKeepsUndoOff) {
    // Leaves the second block partly filled, so lines appended after the clear must not be counted
    // on from it.
    append(raceLines(N + 5));
    pane->clear();
    append({"a", "b"});
    EXPECT_EQ(pane->toPlainText(), "a\nb");
    pane->setPlainText(QStringLiteral("typed"));
    append({"c"});
    EXPECT_EQ(pane->toPlainText(), "typed\nc");
    // Checked last, after both clear and setPlainText have replaced the content.
    EXPECT_FALSE(pane->document()->isUndoRedoEnabled()) << "a day's appends keep no history";
}

TEST_F(LogPaneTest, TypingBetweenAppendsKeepsBoth) {
    show();
    append({"one", "two"});
    pane->setFocus();
    QTextCursor cursor = pane->textCursor();
    cursor.setPosition(3); // the end of "one"
    pane->setTextCursor(cursor);
    QTest::keyClicks(pane, "!");
    append({"three"});
    // The cursor stood at 4 after the "!", so this key must land there and not behind "three".
    QTest::keyClicks(pane, "?");
    EXPECT_EQ(pane->toPlainText(), "one!?\ntwo\nthree") << "the user's cursor stays put";

    pane->moveCursor(QTextCursor::End);
    QTest::keyClicks(pane, " typed");
    QTest::keyClick(pane, Qt::Key_Return); // a pane on its own takes Enter
    QTest::keyClicks(pane, "own line");
    // The last line is now the user's own, and the batch has to begin below it.
    append(raceLines(N + 2));
    EXPECT_EQ(pane->toPlainText(), "one!?\ntwo\nthree typed\nown line\n" +
                                       QStringList(raceLines(N + 2)).join(QLatin1Char('\n')));
}

TEST_F(LogPaneTest, TheViewFollowsTheEndOnlyFromTheEnd) {
    show();
    append(raceLines(3 * N));
    // With nothing to scroll, value and maximum would both be 0 and the checks below would prove
    // nothing.
    ASSERT_GT(bar()->maximum(), 0);
    EXPECT_EQ(bar()->value(), bar()->maximum()) << "an untouched log follows its end";

    bar()->setValue(5);
    append(raceLines(N));
    EXPECT_EQ(bar()->value(), 5) << "a user reading back is not moved";

    bar()->setValue(bar()->maximum());
    append(raceLines(3));
    EXPECT_EQ(bar()->value(), bar()->maximum());
    // Looks up the text drawn just above the lower edge, so the picture is checked as well as the
    // bar's number.
    EXPECT_EQ(pane->cursorForPosition(QPoint(2, pane->viewport()->height() - 4)).block(),
              pane->document()->lastBlock())
        << "the last line is on screen";
}

TEST_F(LogPaneTest, AHiddenPaneShowsTheEndOrTheUsersPlaceAgain) {
    show();
    append(raceLines(2 * N));
    pane->hide();
    append(raceLines(3 * N));
    pane->show();
    QApplication::processEvents();
    // The bar counts lines: with 10 rows to a page, 5 * N lines give a maximum of 5 * N - 10.
    EXPECT_EQ(bar()->maximum(), pane->document()->lineCount() - bar()->pageStep());
    EXPECT_EQ(bar()->value(), bar()->maximum()) << "it was at the end when hidden";

    // Any place short of the end must survive hiding, although the range grows by N lines
    // meanwhile.
    bar()->setValue(7);
    pane->hide();
    append(raceLines(N));
    pane->show();
    QApplication::processEvents();
    EXPECT_EQ(bar()->value(), 7);
}

} // namespace

OVALIS_QT_TEST_MAIN
