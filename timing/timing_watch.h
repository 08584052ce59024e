// Whether the timing still runs while the user's link is up: a port that
// answers no poll (the wrong port, or a track switched off) and polls
// stopped by hand with "Timer 0/1" both look like a working link, since
// nothing fails. The window only shows the steps this returns.
#pragma once

#include <string>

namespace timing {

class TimingWatch {
public:
    // Polls in a row without any reply before the port counts as silent:
    // 4 s at one poll each 400 ms, while a unit answers every poll.
    static constexpr int SilentAfter = 10;

    enum class Step {
        Same,    // nothing to tell
        Silent,  // this poll made SilentAfter in a row without a reply
        Answers, // the first reply after the port had gone silent
        Paused,  // the poll timer was stopped while the link is up
        Resumed, // it runs again
    };

    // One poll sent on the up link, and whether any byte came back.
    Step polled(bool replied);
    // Whether the poll timer runs, after anything that may switch it.
    Step timerRuns(bool running);
    // The link was opened, lost, taken up again or closed: counting starts
    // over, and the poll timer is taken as running.
    void restart();

    bool silent() const { return silentPolls_ >= SilentAfter; }
    bool paused() const { return paused_; }

private:
    int silentPolls_ = 0;
    bool paused_ = false;
};

// Why the timing stands still, as the standings page's banner says it;
// empty while it runs. A lost link comes first: it explains the rest.
std::string haltText(bool linkLost, const TimingWatch& watch, const std::string& portName);

// The status-log line and the spoken words of each step; empty for Same.
std::string stepLine(TimingWatch::Step step, const std::string& portName);
std::string stepWords(TimingWatch::Step step);

} // namespace timing
