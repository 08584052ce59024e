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
    paused_ = false;
}

std::string haltText(bool linkLost, const TimingWatch& watch, const std::string& portName) {
    if (linkLost)
        return "Verbindung verloren";
    if (watch.paused())
        return "Zeitnahme angehalten";
    if (watch.silent())
        return "Keine Antwort von " + portName;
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
    case TimingWatch::Step::Same:
    case TimingWatch::Step::Answers:
        break;
    }
    return {};
}

std::string stepWords(TimingWatch::Step step) {
    // The pause is said as it is written; the silence in two words, since
    // the port's name and the questions would take longer than a lap.
    return step == TimingWatch::Step::Silent ? "keine Antwort" : stepLine(step, {});
}

} // namespace timing
