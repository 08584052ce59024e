// A speaker behind the window's speaker seam that records what it is asked
// to say, and answers as a test tells it.
#pragma once

#include "speech/Speaker.h"

#include <QStringList>

#include <memory>

// What the speaker was asked to say, and how it answers.
struct Recording {
    QStringList said;
    int started = 0;
    QString unavailable;      // start answers unavailable with this reason
    bool finishAtOnce = true; // spoken as soon as asked; else by finish()
    bool answersStart = true; // false: start is never answered
    speech::Speaker* speaker = nullptr;
};

class RecordingSpeaker : public speech::Speaker {
public:
    explicit RecordingSpeaker(std::shared_ptr<Recording> recording)
        : recording_(std::move(recording)) {
        recording_->speaker = this;
    }
    void start() override {
        ++recording_->started;
        if (!recording_->answersStart)
            return;
        if (recording_->unavailable.isEmpty())
            emit ready(QStringLiteral("Aufnahme, Testsprecher"));
        else
            emit unavailable(recording_->unavailable);
    }
    void say(const QString& words) override {
        recording_->said << words;
        if (recording_->finishAtOnce)
            emit spoken();
    }

private:
    std::shared_ptr<Recording> recording_;
};
