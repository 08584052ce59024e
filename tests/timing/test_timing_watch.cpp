/*
 * Checks the watch that turns single polls and replies into news worth telling. It follows three
 * things: unanswered polls in a row, unreadable replies in a row, and whether the timer runs. Each
 * call returns a Step, which is Same unless that call changed something, so a lasting state is
 * told once. A pause starts the count of unanswered polls over but leaves the unreadable run
 * alone; restart, for a new link, clears them all. haltText turns the present state into a banner,
 * stepLine and stepWords turn a single step into text.
 */
#include "timing/timing_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace timing;
using Step = TimingWatch::Step;

namespace {

// What a run of polls returned: 'r' a poll with a reply, '-' one without.
std::vector<Step> polls(TimingWatch& watch, const std::string& replies) {
    // Keeps one step per character, so that an index in the result is the number of the poll,
    // counted from 0.
    std::vector<Step> steps;
    for (const char reply : replies)
        steps.push_back(watch.polled(reply == 'r'));
    return steps;
}

// What a run of replies read: 't' a telegram, 'a' the unit's status or
// acknowledgement, 'u' bytes that are neither, '.' no byte at all.
std::vector<Step> reads(TimingWatch& watch, const std::string& replies) {
    std::vector<Step> steps;
    for (const char reply : replies) {
        // Any character other than t, a and u falls through to Nothing, the dot among them.
        const ReplyShape shape = reply == 't'   ? ReplyShape::Telegram
                                 : reply == 'a' ? ReplyShape::Answer
                                 : reply == 'u' ? ReplyShape::Unreadable
                                                : ReplyShape::Nothing;
        steps.push_back(watch.read(shape));
    }
    return steps;
}

// Where in a run the steps other than Same came.
std::vector<std::pair<std::size_t, Step>> news(const std::vector<Step>& steps) {
    // Pairs each change with its index, so a test checks when it was told and also that nothing
    // else was.
    std::vector<std::pair<std::size_t, Step>> found;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i] != Step::Same)
            found.emplace_back(i, steps[i]);
    return found;
}

} // namespace

TEST(TimingWatch, PollsWithoutReply) {
    struct Case {
        const char* what;
        std::string replies;
        std::vector<std::pair<std::size_t, Step>> news;
        bool silentAtEnd;
    };
    // SilentAfter polls without a reply. The expected index 9 is the tenth poll, so the table
    // holds only while the constant is 10.
    const std::string ten(TimingWatch::SilentAfter, '-');
    // After ten unanswered polls and a reply at index 10, the next ten fill indexes 11 to 20,
    // which brings the second Silent at 20. Five unanswered, a reply and nine more never make ten
    // in a row.
    const Case cases[] = {
        {"a unit that answers", "rrrrrrrrrrrrrrrr", {}, false},
        {"nine polls unanswered are no silence", ten.substr(1) + "r", {}, false},
        {"the tenth unanswered poll", ten, {{9, Step::Silent}}, true},
        {"said once however long it lasts", ten + ten + ten, {{9, Step::Silent}}, true},
        {"a reply ends it", ten + "r", {{9, Step::Silent}, {10, Step::Answers}}, false},
        {"a reply in between starts the count over", "-----r" + ten.substr(1), {}, false},
        {"silent again after a reply",
         ten + "r" + ten,
         {{9, Step::Silent}, {10, Step::Answers}, {20, Step::Silent}},
         true},
    };
    for (const Case& c : cases) {
        TimingWatch watch;
        EXPECT_EQ(news(polls(watch, c.replies)), c.news) << c.what;
        EXPECT_EQ(watch.silent(), c.silentAtEnd) << c.what;
    }
}

TEST(TimingWatch, RepliesThatCannotBeRead) {
    struct Case {
        const char* what;
        std::string replies;
        std::vector<std::pair<std::size_t, Step>> news;
        bool unreadableAtEnd;
    };
    // Built from the constant, while the first case spells its ten out; a changed UnreadableAfter
    // therefore shows up there as well.
    const std::string ten(TimingWatch::UnreadableAfter, 'u');
    // With pauses in between, five u at 0 to 4 and four at 10 to 13 make nine, and the u at 15 is
    // the tenth. A telegram or the unit's own answer sets the count back to nothing, so the pairs
    // of u in the long mixed run never add up.
    const Case cases[] = {
        // 4 s at one poll each 400 ms, as the README says.
        {"ten in a row, written out", "uuuuuuuuuu", {{9, Step::Unreadable}}, true},
        {"a unit between passages", "aaaaaaaaaaaaaaaaaaaa", {}, false},
        {"a race", "aataaataataaaataaatt", {}, false},
        {"nine unreadable are no news", ten.substr(1) + "t", {}, false},
        {"the tenth unreadable in a row", ten, {{9, Step::Unreadable}}, true},
        {"said once however long it lasts", ten + ten + ten, {{9, Step::Unreadable}}, true},
        {"polls without bytes neither count nor end a run",
         "uuuuu.....uuuu.u",
         {{15, Step::Unreadable}},
         true},
        {"nothing read ends nothing", ten + "..........", {{9, Step::Unreadable}}, true},
        {"a telegram ends it", ten + "t", {{9, Step::Unreadable}, {10, Step::Readable}}, false},
        {"the unit's own answer ends it",
         ten + "a",
         {{9, Step::Unreadable}, {10, Step::Readable}},
         false},
        {"said once as it ends",
         ten + "tata",
         {{9, Step::Unreadable}, {10, Step::Readable}},
         false},
        {"a telegram in between starts the count over", "uuuuut" + ten.substr(1), {}, false},
        {"the unit's answer in between too", "uuuuua" + ten.substr(1), {}, false},
        {"a telegram cut across two reads, now and then",
         "aauuaaauuataauuaaauuaauuaauu",
         {},
         false},
        {"unreadable again after readable",
         ten + "a" + ten,
         {{9, Step::Unreadable}, {10, Step::Readable}, {20, Step::Unreadable}},
         true},
    };
    for (const Case& c : cases) {
        // A fresh watch for each case, as the counts would otherwise run on from the case before.
        TimingWatch watch;
        EXPECT_EQ(news(reads(watch, c.replies)), c.news) << c.what;
        EXPECT_EQ(watch.unreadable(), c.unreadableAtEnd) << c.what;
    }
}

TEST(TimingWatch, UnreadableRepliesAcrossPausesAndLinks) {
    TimingWatch watch;
    // One short of the limit, so that the single read after the pause shows whether the count was
    // kept.
    reads(watch, std::string(TimingWatch::UnreadableAfter - 1, 'u'));
    watch.timerRuns(false);
    watch.timerRuns(true);
    EXPECT_EQ(watch.read(ReplyShape::Unreadable), Step::Unreadable)
        << "a pause changes nothing of what the device sends";
    watch.timerRuns(false);
    EXPECT_TRUE(watch.unreadable()) << "nor does it end the run";
    watch.timerRuns(true);
    EXPECT_EQ(watch.read(ReplyShape::Unreadable), Step::Same) << "said once across the pause";

    watch.restart();
    EXPECT_FALSE(watch.unreadable()) << "a new link starts over";
    // Nine again after restart: with anything left of the old run, these would already reach the
    // limit.
    reads(watch, std::string(TimingWatch::UnreadableAfter - 1, 'u'));
    EXPECT_FALSE(watch.unreadable()) << "and counts from its connect";

    TimingWatch silentToo;
    // Both runs are filled in the same watch, first by read and then by polled, to show that
    // neither call touches the other's count.
    reads(silentToo, std::string(TimingWatch::UnreadableAfter, 'u'));
    polls(silentToo, std::string(TimingWatch::SilentAfter, '-'));
    EXPECT_TRUE(silentToo.silent());
    EXPECT_TRUE(silentToo.unreadable()) << "the two counts are apart";
    EXPECT_EQ(silentToo.polled(true), Step::Answers);
    EXPECT_TRUE(silentToo.unreadable()) << "a reply ends the silence, not the unreadable run";
}

TEST(TimingWatch, TimerStoppedAndStartedByHand) {
    TimingWatch watch;
    // A new watch counts as running, so being told so is no news; only a change gives Paused or
    // Resumed.
    EXPECT_EQ(watch.timerRuns(true), Step::Same) << "running from the connect";
    EXPECT_EQ(watch.timerRuns(false), Step::Paused);
    EXPECT_TRUE(watch.paused());
    EXPECT_EQ(watch.timerRuns(false), Step::Same) << "one line for one pause";
    EXPECT_EQ(watch.timerRuns(true), Step::Resumed);
    EXPECT_FALSE(watch.paused());
    EXPECT_EQ(watch.timerRuns(true), Step::Same);
}

TEST(TimingWatch, PauseAndRestartClearTheSilence) {
    TimingWatch watch;
    // Nine unanswered, a pause, then one more: kept on, the count would reach ten and give Silent.
    // Unreadable replies do count on across a pause.
    polls(watch, std::string(TimingWatch::SilentAfter - 1, '-'));
    watch.timerRuns(false);
    watch.timerRuns(true);
    EXPECT_EQ(watch.polled(false), Step::Same) << "polls before a pause do not count on";

    polls(watch, std::string(TimingWatch::SilentAfter, '-'));
    // Paused on top of the silence, so that restart has both to clear. The last check would get
    // Resumed instead of Same if the pause had outlived it.
    watch.timerRuns(false);
    watch.restart();
    EXPECT_FALSE(watch.silent());
    EXPECT_FALSE(watch.paused());
    EXPECT_EQ(watch.timerRuns(true), Step::Same) << "a new link runs from its connect";
}

TEST(TimingWatch, WhatTheBannerSays) {
    // One watch for each state the banner can meet; running is left untouched on purpose.
    TimingWatch running, silent, paused, unreadable, unreadableSilent, unreadablePaused;
    polls(silent, std::string(TimingWatch::SilentAfter, '-'));
    paused.timerRuns(false);
    // Goes through pointers because a list of plain values would fill copies and leave the named
    // watches empty.
    for (TimingWatch* watch : {&unreadable, &unreadableSilent, &unreadablePaused})
        reads(*watch, std::string(TimingWatch::UnreadableAfter, 'u'));
    polls(unreadableSilent, std::string(TimingWatch::SilentAfter, '-'));
    unreadablePaused.timerRuns(false);
    struct Case {
        const char* what;
        bool linkLost;
        // Held by reference, so the watches have to be declared before the table and outlive it.
        const TimingWatch& watch;
        std::string text;
    };
    // A lost link hides everything else. Silence and a pause both come before unreadable replies,
    // which show only when neither holds.
    const Case cases[] = {
        {"running", false, running, ""},
        {"silent port", false, silent, "Keine Antwort von COM1"},
        {"paused by hand", false, paused, "Zeitnahme angehalten"},
        {"a lost link comes first", true, paused, "Verbindung verloren"},
        {"lost while silent", true, silent, "Verbindung verloren"},
        {"unreadable replies", false, unreadable, "Unlesbare Antworten von COM1"},
        {"silent now: what the port does last", false, unreadableSilent, "Keine Antwort von COM1"},
        {"paused while unreadable", false, unreadablePaused, "Zeitnahme angehalten"},
        {"lost while unreadable", true, unreadable, "Verbindung verloren"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(haltText(c.linkLost, c.watch, "COM1"), c.text) << c.what;
}

TEST(TimingWatch, LinesAndWords) {
    // stepLine names the port where the news is about what it sends or does not send; the lines
    // for pause and resume go without it.
    EXPECT_EQ(stepLine(Step::Silent, "COM1"),
              "COM1 antwortet nicht – richtiger Anschluss? Ist die Bahn eingeschaltet?");
    EXPECT_EQ(stepLine(Step::Paused, "COM1"), "Zeitnahme angehalten");
    EXPECT_EQ(stepLine(Step::Resumed, "COM1"), "Zeitnahme läuft wieder");
    EXPECT_EQ(stepLine(Step::Answers, "COM1"), "") << "the banner goes, no line";
    EXPECT_EQ(stepLine(Step::Unreadable, "COM1"),
              "COM1 sendet unlesbare Antworten – mehrere Telegramme je Abfrage? Ein anderes "
              "Gerät?");
    EXPECT_EQ(stepLine(Step::Readable, "COM1"), "COM1 sendet wieder lesbare Antworten");
    // stepWords takes no port and is shorter. It can be empty where stepLine is not: Readable has
    // a line but no words. Same gives an empty text, so a caller may pass on any step.
    EXPECT_EQ(stepWords(Step::Silent), "keine Antwort");
    EXPECT_EQ(stepWords(Step::Unreadable), "unlesbare Antworten");
    EXPECT_EQ(stepWords(Step::Readable), "") << "the laps tell the room";
    EXPECT_EQ(stepWords(Step::Paused), "Zeitnahme angehalten");
    EXPECT_EQ(stepWords(Step::Resumed), "Zeitnahme läuft wieder");
    EXPECT_EQ(stepWords(Step::Same), "");
}
