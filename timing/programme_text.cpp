/*
 * Translates a programme to and from the key and value pairs of an ini section. Reading goes
 * through programmeOf, which collects the sessions by number, builds the programme from them or
 * from the fallback, and only then applies the position, the state and the evening's start.
 * Keywords are compared in lower case, and a value that cannot be used adds a problem line instead
 * of stopping the read. Writing goes through programmeSection, in the words that sessionOf and
 * stateOf read.
 */
#include "timing/programme_text.h"

#include "timing/race_record_line.h"
#include "timing/short_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

namespace timing {

namespace {

std::string folded(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values other than EOF, and a plain char can be negative
    // for bytes of non-ASCII text; hence the cast.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            ++end;
        // Blanks at the end of the text leave i and end equal, and no empty word may be added.
        if (end > i)
            words.push_back(folded(text.substr(i, end - i)));
        i = end;
    }
    return words;
}

std::optional<int> numberOf(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "10x" stops early, "+5" fails at its sign, and a value
    // too big for int sets the error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "Key=value" for a message: the value cut short, so that a line stays a
// line whatever the file holds.
std::string setting(std::string_view key, std::string_view value) {
    const std::string_view kept = firstCharacters(value);
    std::string shown = std::string(key) + "=" + std::string(kept);
    return kept.size() < value.size() ? shown + "…" : shown;
}

// Indexed by the value of SessionState in both directions, so the order must be the enumeration's.
constexpr std::string_view StateNames[] = {"waiting", "countdown", "running", "finished",
                                           "aborted"};

} // namespace

std::optional<Session> sessionOf(std::string_view text) {
    std::vector<std::string> words = wordsOf(text);
    if (words.empty())
        return std::nullopt;
    Session session;
    const std::string kind = words.front();
    if (kind == "training")
        session.kind = SessionKind::Training;
    else if (kind == "qualifying")
        session.kind = SessionKind::Qualifying;
    else if (kind == "race" || kind == "rennen")
        session.kind = SessionKind::Race;
    else
        return std::nullopt;
    words.erase(words.begin());
    // The penalty is taken off the end first, so that at most a number and a unit may remain.
    if (!words.empty() && (words.back() == "+5s" || words.back() == "+10s")) {
        session.jumpStartPenalty = words.back() == "+5s" ? 5 : 10;
        words.pop_back();
    }
    if (words.size() > 2)
        return std::nullopt;
    if (words.empty()) {
        // Only training runs without an end of its own.
        if (session.kind != SessionKind::Training)
            return std::nullopt;
        return session;
    }
    const std::optional<int> number = numberOf(words[0]);
    const std::string unit = words.size() == 2 ? words[1] : std::string();
    // A missing unit means laps for a race and minutes otherwise: "race 10" is ten laps,
    // "qualifying 3" three minutes. An unknown unit sets neither flag and is refused below.
    const bool laps = unit == "laps" || unit == "lap" || unit == "runden" || unit == "runde" ||
                      (unit.empty() && session.kind == SessionKind::Race);
    const bool minutes =
        !laps && (unit.empty() || unit == "minutes" || unit == "minute" || unit == "minuten");
    if (!number || (!laps && !minutes))
        return std::nullopt;
    if (laps) {
        if (session.kind != SessionKind::Race || *number < 1 || *number > 999)
            return std::nullopt;
        session.laps = *number;
    } else {
        if (*number < 1 || *number > 600)
            return std::nullopt;
        session.minutes = *number;
    }
    return session;
}

// A count of zero is left out, so open training is written as the bare word "Training".
std::string sessionValue(const Session& session) {
    std::string value = session.kind == SessionKind::Training     ? "Training"
                        : session.kind == SessionKind::Qualifying ? "Qualifying"
                                                                  : "Race";
    if (session.laps > 0)
        value += " " + std::to_string(session.laps) + " Laps";
    else if (session.minutes > 0)
        value += " " + std::to_string(session.minutes) + " Minutes";
    if (session.jumpStartPenalty > 0)
        value += " +" + std::to_string(session.jumpStartPenalty) + "s";
    return value;
}

std::string stateValue(SessionState state) {
    return std::string(StateNames[std::size_t(state)]);
}

std::optional<SessionState> stateOf(std::string_view text) {
    const std::string word = folded(text);
    for (std::size_t i = 0; i < std::size(StateNames); ++i)
        if (word == StateNames[i])
            return SessionState(i);
    return std::nullopt;
}

Programme programmeOf(const IniSection& section, const RaceRule& fallback,
                      std::vector<std::string>& problems) {
    const auto problem = [&](const std::string& key, const std::string& value,
                             const std::string& kept) {
        problems.push_back("Programm: ungültige Angabe " + setting(key, value) + ", " + kept);
    };
    // Sorted by number, whatever the order of the keys. Gaps close up: Session2 and Session5 alone
    // become the first and second session. A number given twice keeps its last usable value.
    std::map<int, Session> numbered;
    // Held back until the sessions are known, since the position's range depends on their count
    // and the keys may come in any order.
    std::optional<std::pair<std::string, std::string>> current;
    std::optional<std::pair<std::string, std::string>> state;
    std::string since;
    for (const auto& [key, value] : section) {
        const std::string name = folded(key);
        if (name == "current") {
            current = {key, value};
            continue;
        }
        if (name == "state") {
            state = {key, value};
            continue;
        }
        if (name == "since") {
            if (isFileStamp(value))
                since = value;
            else
                problem(key, value, "es gelten die Dateien von heute");
            continue;
        }
        // The seven characters of "session" are cut off: "session3" gives 3, while "session" alone
        // gives no number and is reported as unknown.
        const std::optional<int> n = name.rfind("session", 0) == 0
                                         ? numberOf(std::string_view(name).substr(7))
                                         : std::nullopt;
        if (!n) {
            problems.push_back("Programm: unbekannte Angabe " + setting(key, value));
            continue;
        }
        const std::optional<Session> session = sessionOf(value);
        if (*n < 1 || *n > MaxSessions || !session) {
            problem(key, value, "ausgelassen");
            continue;
        }
        numbered[*n] = *session;
    }
    std::vector<Session> sessions;
    for (const auto& [n, session] : numbered)
        sessions.push_back(session);
    Programme programme =
        sessions.empty() ? Programme::oneSession(fallback) : Programme(std::move(sessions));

    int at = 0;
    if (current) {
        // The file counts from 1, the programme from 0: Current=2 becomes 1.
        const std::optional<int> n = numberOf(current->second);
        if (n && *n >= 1 && *n <= programme.count())
            at = *n - 1;
        else
            problem(current->first, current->second, "es gilt Lauf 1");
    }
    SessionState where = SessionState::Waiting;
    if (state) {
        if (const std::optional<SessionState> read = stateOf(state->second))
            where = *read;
        else
            problem(state->first, state->second, "es gilt waiting");
    }
    // restore also marks the sessions before the position as finished, which gridFrom needs after
    // a restart.
    programme.restore(at, where);
    programme.setSince(std::move(since));
    return programme;
}

// Sessions are numbered afresh from 1 without gaps, so a value left out on reading does not come
// back.
IniSection programmeSection(const Programme& programme) {
    IniSection section;
    for (int i = 0; i < programme.count(); ++i)
        section.emplace_back("Session" + std::to_string(i + 1),
                             sessionValue(programme.sessions()[std::size_t(i)]));
    section.emplace_back("Current", std::to_string(programme.current() + 1));
    section.emplace_back("State", stateValue(programme.state()));
    if (!programme.since().empty())
        section.emplace_back("Since", programme.since());
    return section;
}

} // namespace timing
