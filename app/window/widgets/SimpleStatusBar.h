// A status bar that shows one lasting text and nothing else: no panels, no
// temporary messages, no size grip (the window has a fixed size).
#pragma once

#include <QLabel>
#include <QStatusBar>

class SimpleStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit SimpleStatusBar(QWidget* parent) : QStatusBar(parent), text_(new QLabel(this)) {
        setSizeGripEnabled(false);
        // Port and device names are shown here: as text, never as markup.
        text_->setTextFormat(Qt::PlainText);
        addWidget(text_, 1);
    }
    QString SimpleText() const { return text_->text(); }
    // Every status change is a signal, so that whoever shows the status
    // elsewhere (the standings page) follows each one.
    void setSimpleText(const QString& text) {
        text_->setText(text);
        emit simpleTextChanged(text);
    }

signals:
    void simpleTextChanged(const QString& text);

private:
    QLabel* text_;
};
