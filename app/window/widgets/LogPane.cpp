#include "window/widgets/LogPane.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

// A forced line break inside a block: shown as a new line, and turned into
// "\n" by toPlainText().
constexpr QChar LineBreak = QChar::LineSeparator;

} // namespace

LogPane::LogPane(QWidget* parent) : QPlainTextEdit(parent) {
    // An undo history of a day's appends would keep a record per line. The
    // user typing into a log pane has no undo either, which a log can spare.
    document()->setUndoRedoEnabled(false);
}

void LogPane::setLimits(Limits limits) {
    limits_ = limits;
    // The document drops whole blocks from the start, as Qt's own pane
    // does; lines share blocks, so the bound in blocks is the bound in
    // lines over the lines a block holds: between one block less and the
    // limit are kept.
    setMaximumBlockCount(limits.lines > 0 ? std::max(1, limits.lines / LinesPerBlock) : 0);
}

QString LogPane::shown(const QString& line) const {
    if (limits_.lineLength <= 0 || line.size() <= limits_.lineLength)
        return line;
    return line.left(limits_.lineLength) + QStringLiteral(" \u2026 (+") +
           QString::number(line.size() - limits_.lineLength) + QStringLiteral(" Zeichen)");
}

void LogPane::appendLine(const QString& full) {
    const QString line = shown(full);
    QTextDocument* doc = document();
    const bool shown = isVisible();
    const bool follow = shown ? viewAtEnd() : followWhenShown_;
    {
        // The layout's notifications would lay out the changed blocks right
        // away, hidden or not; the view catches up once per event-loop turn.
        const QSignalBlocker quiet(doc->documentLayout());
        QTextCursor end(doc);
        // Inside an edit block the cursor also spares working out its x
        // position, which would itemise the block again and keep the result.
        end.beginEditBlock();
        end.movePosition(QTextCursor::End);
        const QTextBlock tail = doc->lastBlock();
        if (doc->isEmpty()) {
            end.insertText(line); // as appendPlainText: no break before the first line
            tailLines_ = 1;
        } else if (tailLines_ >= LinesPerBlock || tail.position() != tailStart_ ||
                   doc->blockCount() != blockCount_ || !tail.previous().isValid()) {
            startBlock(end, line);
        } else {
            joinTailBlock(end, line);
        }
        end.endEditBlock();
        tailStart_ = doc->lastBlock().position();
        blockCount_ = doc->blockCount();
    }
    if (shown)
        requestViewUpdate(follow);
}

void LogPane::startBlock(QTextCursor& end, const QString& line) {
    end.insertBlock();
    end.insertText(line);
    end.block().setLineCount(1);
    tailLines_ = 1;
}

void LogPane::joinTailBlock(QTextCursor& end, const QString& line) {
    QTextBlock tail = end.block();
    const int linesShown = tail.lineCount();
    end.insertText(LineBreak + line);
    // A change confined to one block makes the layout lay that block out at
    // once, at a cost that grows with the block. Touching the block before
    // as well (its format, unchanged) leaves both to be laid out when next
    // drawn, which a hidden pane never is.
    const QTextBlock before = tail.previous();
    QTextCursor(before).setBlockFormat(before.blockFormat());
    // Until it is laid out again the block counts one more line than before,
    // so the scroll range stays right without a layout.
    tail.setLineCount(linesShown + 1);
    ++tailLines_;
}

void LogPane::setLines(const QStringList& lines) {
    // The same blocks a series of appends leaves: the first line alone, then
    // LinesPerBlock lines to a block. Leading empty lines add nothing, as
    // they add nothing to an empty pane.
    qsizetype first = 0;
    while (first < lines.size() && lines[first].isEmpty())
        ++first;
    QString text;
    qsizetype length = 0;
    for (qsizetype i = first; i < lines.size(); ++i)
        length +=
            std::min(lines[i].size(), qsizetype(limits_.lineLength > 0 ? limits_.lineLength + 32
                                                                       : lines[i].size())) +
            1;
    text.reserve(length);
    QList<int> blockLines;
    for (qsizetype i = first; i < lines.size(); ++i) {
        if (i == first) {
            blockLines.append(1);
        } else if (i == first + 1 || blockLines.last() == LinesPerBlock) {
            text += QLatin1Char('\n');
            blockLines.append(1);
        } else {
            text += LineBreak;
            ++blockLines.last();
        }
        text += shown(lines[i]);
    }
    setPlainText(text);
    QTextDocument* doc = document();
    QTextBlock block = doc->firstBlock();
    for (const int count : std::as_const(blockLines)) {
        block.setLineCount(count);
        block = block.next();
    }
    tailLines_ = blockLines.isEmpty() ? 0 : blockLines.last();
    tailStart_ = doc->lastBlock().position();
    blockCount_ = doc->blockCount();
    followWhenShown_ = true;
    if (isVisible())
        requestViewUpdate(true);
}

bool LogPane::viewAtEnd() const {
    if (viewUpdatePending_)
        return followOnUpdate_; // the scroll bar has not seen the new lines yet
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void LogPane::requestViewUpdate(bool follow) {
    if (viewUpdatePending_)
        return;
    viewUpdatePending_ = true;
    followOnUpdate_ = follow;
    QMetaObject::invokeMethod(this, &LogPane::updateView, Qt::QueuedConnection);
}

void LogPane::updateView() {
    if (!viewUpdatePending_)
        return;
    viewUpdatePending_ = false;
    // What the blocked notifications would have said: the document has a new
    // size (the scroll range follows) and its end needs drawing.
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    viewport()->update();
    if (followOnUpdate_)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogPane::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event); // sets the scroll range for the lines added while hidden
    if (followWhenShown_)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogPane::hideEvent(QHideEvent* event) {
    followWhenShown_ = viewAtEnd();
    QPlainTextEdit::hideEvent(event);
}
