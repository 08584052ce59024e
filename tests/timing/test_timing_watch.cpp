#include "timing/timing_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace timing;
using Step = TimingWatch::Step;

namespace {

// What a run of polls returned: 'r' a poll with a reply, '-' one without.
std::vector<Step> polls(TimingWatch& watch, const std::string& replies) {
    std::vector<Step> steps;
    for (const char reply : replies)
        steps.push_back(watch.polled(reply == 'r'));
    return steps;
}

// Where in a run the steps other than Same came.
std::vector<std::pair<std::size_t, Step>> news(const std::vector<Step>& steps) {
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
    const std::string ten(TimingWatch::SilentAfter, '-');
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

TEST(TimingWatch, TimerStoppedAndStartedByHand) {
    TimingWatch watch;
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
    polls(watch, std::string(TimingWatch::SilentAfter - 1, '-'));
    watch.timerRuns(false);
    watch.timerRuns(true);
    EXPECT_EQ(watch.polled(false), Step::Same) << "polls before a pause do not count on";

    polls(watch, std::string(TimingWatch::SilentAfter, '-'));
    watch.timerRuns(false);
    watch.restart();
    EXPECT_FALSE(watch.silent());
    EXPECT_FALSE(watch.paused());
    EXPECT_EQ(watch.timerRuns(true), Step::Same) << "a new link runs from its connect";
}

TEST(TimingWatch, WhatTheBannerSays) {
    TimingWatch running, silent, paused;
    polls(silent, std::string(TimingWatch::SilentAfter, '-'));
    paused.timerRuns(false);
    struct Case {
        const char* what;
        bool linkLost;
        const TimingWatch& watch;
        std::string text;
    };
    const Case cases[] = {
        {"running", false, running, ""},
        {"silent port", false, silent, "Keine Antwort von COM1"},
        {"paused by hand", false, paused, "Zeitnahme angehalten"},
        {"a lost link comes first", true, paused, "Verbindung verloren"},
        {"lost while silent", true, silent, "Verbindung verloren"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(haltText(c.linkLost, c.watch, "COM1"), c.text) << c.what;
}

TEST(TimingWatch, LinesAndWords) {
    EXPECT_EQ(stepLine(Step::Silent, "COM1"),
              "COM1 antwortet nicht – richtiger Anschluss? Ist die Bahn eingeschaltet?");
    EXPECT_EQ(stepLine(Step::Paused, "COM1"), "Zeitnahme angehalten");
    EXPECT_EQ(stepLine(Step::Resumed, "COM1"), "Zeitnahme läuft wieder");
    EXPECT_EQ(stepLine(Step::Answers, "COM1"), "") << "the banner goes, no line";
    EXPECT_EQ(stepWords(Step::Silent), "keine Antwort");
    EXPECT_EQ(stepWords(Step::Paused), "Zeitnahme angehalten");
    EXPECT_EQ(stepWords(Step::Resumed), "Zeitnahme läuft wieder");
    EXPECT_EQ(stepWords(Step::Same), "");
}
