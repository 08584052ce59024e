// An edit field with a caption label of its own above it. The caption is the
// edit's buddy, so assistive technology reads it as the field's name, and it
// follows the edit when the edit moves, resizes, hides or shows.
#pragma once

#include <QLineEdit>

class QLabel;

class LabeledEdit : public QLineEdit {
    Q_OBJECT
public:
    // Gap in pixels between the caption's bottom and the edit's top.
    static constexpr int CaptionGap = 2;

    LabeledEdit(const QString& caption, QWidget* parent);

    QLabel* EditLabel() const { return label_; }
    // Sets the edit's geometry and brings the caption along at once, even
    // while the window is not shown yet and move events are still pending.
    void place(const QRect& geometry);
    void setVisible(bool visible) override;
    // Text set by the program: a text longer than the field shows its
    // beginning, as a display should, unless the user is editing it.
    void setText(const QString& text);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCaption();

    QLabel* label_;
};
