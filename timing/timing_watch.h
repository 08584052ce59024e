// Whether the timing still runs while the user's link is up: a port that
// answers no poll (the wrong port, or a track switched off), one whose
// replies can never be read (two answers to each poll, a flood of telegrams,
// another device) and polls stopped by hand with "Timer 0/1" all look like a
// working link, since nothing fails. The window only shows the steps this
// returns.
#pragma once

#include "timing/reply_shape.h"

#include <string>

namespace timing {

class TimingWatch {
public:
    // Polls in a row without any reply before the port counts as silent:
    // 4 s at one poll each 400 ms, while a unit answers every poll.
    static constexpr int SilentAfter = 10;
    // Replies in a row with bytes but neither a telegram nor the unit's own
    // answer before the replies count as unreadable: the same 4 s. A sound
    // line gives one or two such replies at a time (a telegram cut across
    // two reads, noise as the link opens), never ten in a row; a unit that
    // answers each poll twice, or floods, gives nothing else.
    static constexpr int UnreadableAfter = 10;

    enum class Step {
        Same,       // nothing to tell
        Silent,     // this poll made SilentAfter in a row without a reply
        Answers,    // the first reply after the port had gone silent
        Paused,     // the poll timer was stopped while the link is up
        Resumed,    // it runs again
        Unreadable, // this reply made UnreadableAfter in a row that cannot be read
        Readable,   // the first readable reply after that
    };

    // One poll sent on the up link, and whether any byte came back.
    Step polled(bool replied);
    // What the reply of that poll was, when bytes came. A poll without a
    // reply neither counts nor ends a run: the silence has its own count.
    Step read(ReplyShape shape);
    // Whether the poll timer runs, after anything that may switch it.
    Step timerRuns(bool running);
    // The link was opened, lost, taken up again or closed: counting starts
    // over, and the poll timer is taken as running.
    void restart();

    bool silent() const { return silentPolls_ >= SilentAfter; }
    bool paused() const { return paused_; }
    bool unreadable() const { return unreadableReplies_ >= UnreadableAfter; }

private:
    int silentPolls_ = 0;
    int unreadableReplies_ = 0;
    bool paused_ = false;
};

// Why the timing stands still, as the standings page's banner says it;
// empty while it runs. A lost link comes first: it explains the rest.
std::string haltText(bool linkLost, const TimingWatch& watch, const std::string& portName);

// The status-log line and the spoken words of each step; empty for Same.
std::string stepLine(TimingWatch::Step step, const std::string& portName);
std::string stepWords(TimingWatch::Step step);

} // namespace timing
