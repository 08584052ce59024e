#include "timing/timing_watch.h"

namespace timing {

TimingWatch::Step TimingWatch::polled(bool replied) {
    if (replied) {
        const bool wasSilent = silent();
        silentPolls_ = 0;
        return wasSilent ? Step::Answers : Step::Same;
    }
    // Counted on only to the limit: one line for a silence of any length.
    if (silentPolls_ >= SilentAfter)
        return Step::Same;
    ++silentPolls_;
    return silent() ? Step::Silent : Step::Same;
}

TimingWatch::Step TimingWatch::read(ReplyShape shape) {
    switch (shape) {
    case ReplyShape::Nothing:
        return Step::Same;
    case ReplyShape::Telegram:
    case ReplyShape::Answer: {
        const bool wasUnreadable = unreadable();
        unreadableReplies_ = 0;
        return wasUnreadable ? Step::Readable : Step::Same;
    }
    case ReplyShape::Unreadable:
        break;
    }
    // As the silence: one line for a run of any length. A pause by hand
    // leaves the count alone, since it changes nothing of what the device
    // sends.
    if (unreadableReplies_ >= UnreadableAfter)
        return Step::Same;
    ++unreadableReplies_;
    return unreadable() ? Step::Unreadable : Step::Same;
}

TimingWatch::Step TimingWatch::timerRuns(bool running) {
    if (running == !paused_)
        return Step::Same;
    paused_ = !running;
    // Polls stopped are no silence of the port: counting starts over.
    silentPolls_ = 0;
    return paused_ ? Step::Paused : Step::Resumed;
}

void TimingWatch::restart() {
    silentPolls_ = 0;
    unreadableReplies_ = 0;
    paused_ = false;
}

std::string haltText(bool linkLost, const TimingWatch& watch, const std::string& portName) {
    if (linkLost)
        return "Verbindung verloren";
    if (watch.paused())
        return "Zeitnahme angehalten";
    if (watch.silent())
        return "Keine Antwort von " + portName;
    if (watch.unreadable())
        return "Unlesbare Antworten von " + portName;
    return {};
}

std::string stepLine(TimingWatch::Step step, const std::string& portName) {
    switch (step) {
    case TimingWatch::Step::Silent:
        return portName + " antwortet nicht – richtiger Anschluss? Ist die Bahn eingeschaltet?";
    case TimingWatch::Step::Paused:
        return "Zeitnahme angehalten";
    case TimingWatch::Step::Resumed:
        return "Zeitnahme läuft wieder";
    case TimingWatch::Step::Unreadable:
        return portName +
               " sendet unlesbare Antworten – mehrere Telegramme je Abfrage? Ein anderes Gerät?";
    case TimingWatch::Step::Readable:
        return portName + " sendet wieder lesbare Antworten";
    case TimingWatch::Step::Same:
    case TimingWatch::Step::Answers:
        break;
    }
    return {};
}

std::string stepWords(TimingWatch::Step step) {
    // The pause is said as it is written; the silence and the unreadable
    // replies in two words, since the port's name and the questions would
    // take longer than a lap. Readable replies again are news for the log:
    // the laps say it to the room.
    switch (step) {
    case TimingWatch::Step::Silent:
        return "keine Antwort";
    case TimingWatch::Step::Unreadable:
        return "unlesbare Antworten";
    case TimingWatch::Step::Readable:
        return {};
    default:
        return stepLine(step, {});
    }
}

} // namespace timing
