/*
 * Places a sibling label above a line edit. Both are positioned in the same parent's coordinates,
 * so placeCaption() can derive the label's rectangle directly from the edit's; construction,
 * place(), moves and resizes all end there.
 */
#include "window/widgets/LabeledEdit.h"

#include <QLabel>

namespace {
constexpr int CaptionHeight = 20;
}

LabeledEdit::LabeledEdit(const QString& caption, QWidget* parent)
    : QLineEdit(parent), label_(new QLabel(caption, parent)) {
    label_->setTextFormat(Qt::PlainText);
    label_->setBuddy(this);
    setAccessibleName(caption);
    placeCaption();
}

void LabeledEdit::setText(const QString& text) {
    QLineEdit::setText(text);
    if (!hasFocus())
        setCursorPosition(0);
}

void LabeledEdit::place(const QRect& geometry) {
    setGeometry(geometry);
    placeCaption();
}

void LabeledEdit::setVisible(bool visible) {
    QLineEdit::setVisible(visible);
    label_->setVisible(visible);
}

void LabeledEdit::moveEvent(QMoveEvent* event) {
    QLineEdit::moveEvent(event);
    placeCaption();
}

void LabeledEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    placeCaption();
}

// An edit at y 100 puts the caption at 100 - 2 - 20 = 78, so it ends 2 pixels above the edit.
void LabeledEdit::placeCaption() {
    // Left, right and bottom anchored to the edit.
    label_->setGeometry(x(), y() - CaptionGap - CaptionHeight, width(), CaptionHeight);
}
