// A log pane: an ordinary editable, word-wrapping text area to which the
// program adds one line at a time, all day. Without limits it never trims
// anything; a pane given limits (the raw traffic of the line, which a
// device can fill as fast as it sends) keeps a bounded number of lines,
// each cut after a bounded length with the cut said, so that no input
// grows it without end.
//
// Appending with QPlainTextEdit::appendPlainText costs about 680 bytes per
// line (a text block with its own layout, fragment entries, an undo command)
// and lays out every new line even while the pane is hidden. This pane keeps
// up to LinesPerBlock lines in one text block, separated by forced line breaks
// (U+2028), so the per-block costs are shared, and it lays nothing out while
// the pane is hidden. To the user and to toPlainText() every appended text is
// still one line of its own.
#pragma once

#include <QPlainTextEdit>

class LogPane : public QPlainTextEdit {
    Q_OBJECT
public:
    // Lines held by one text block. More lines per block save memory; a block
    // that is on screen is laid out again whenever a line joins it.
    static constexpr int LinesPerBlock = 16;

    struct Limits {
        int lines = 0;      // at most this many newest lines kept; 0: all
        int lineLength = 0; // characters of a line shown; 0: all
    };
    // The raw pane's: every reply of an evening's races whole (a telegram
    // is 13 bytes, two of them 26), the last hour or so of polls at the
    // fastest poll (two lines a 400 ms tick), and a few MiB at most.
    static constexpr Limits RawTraffic{20000, 256};

    explicit LogPane(QWidget* parent = nullptr);

    // From now on: lines beyond the limit are dropped, oldest first, a
    // block of lines at a time; longer lines are cut, ending in
    // " … (+N Zeichen)" for the N characters left out.
    void setLimits(Limits limits);

    // Adds the text as the next line, as appendPlainText does: the user's
    // cursor and view stay where they are, unless the view showed the end,
    // in which case it keeps showing the end.
    void appendLine(const QString& line);

    // Replaces the whole log with these lines in one step, laid out the same
    // way a series of appendLine calls would leave them.
    void setLines(const QStringList& lines);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString shown(const QString& line) const;
    bool viewAtEnd() const;
    void startBlock(QTextCursor& end, const QString& line);
    void joinTailBlock(QTextCursor& end, const QString& line);
    void requestViewUpdate(bool follow);
    void updateView();

    // The block the program appends to, as left by the last append; a block
    // changed by anyone else is left alone and a new one started.
    int tailLines_ = 0;
    int tailStart_ = -1;
    int blockCount_ = 0;

    Limits limits_;

    bool viewUpdatePending_ = false;
    bool followOnUpdate_ = false;
    bool followWhenShown_ = true;
};
