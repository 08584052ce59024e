/*
 * Turns script text into a Script: actions keyed by poll number, and timed actions sorted by time.
 * ParseScript cuts each line at its first colon and wraps both halves in a LineParser, a cursor
 * that the helper functions pass along and consume word by word. The head selects pollAction or
 * timedAction for the body, and each of those insists that no word is left over. The first error
 * throws a ScriptError with the line number, so a caller gets either a whole Script or none. Split
 * replies are checked against their neighbours only after the last line, since polls may be
 * scripted in any order.
 */
#include "sim/script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <sstream>

namespace sim {

ScriptError::ScriptError(int line, const std::string& message)
    : std::runtime_error("script line " + std::to_string(line) + ": " + message), line_(line) {}

namespace {

using Tokens = std::vector<std::string>;

Tokens split(const std::string& text) {
    Tokens tokens;
    std::istringstream in(text);
    for (std::string token; in >> token;)
        tokens.push_back(token);
    return tokens;
}

class LineParser {
public:
    LineParser(int line, Tokens tokens) : line_(line), tokens_(std::move(tokens)) {}

    bool atEnd() const { return next_ >= tokens_.size(); }
    // Yields the empty string at the end of the line. split() makes no empty words, so accept()
    // simply returns false there and needs no check of its own.
    const std::string& peek() const {
        static const std::string none;
        return atEnd() ? none : tokens_[next_];
    }
    std::string take(const char* what) {
        if (atEnd())
            fail(std::string("missing ") + what);
        return tokens_[next_++];
    }
    bool accept(const std::string& word) {
        if (peek() != word)
            return false;
        ++next_;
        return true;
    }

    // Both bounds are inclusive, and the whole word must be a number: "12x" fails because parsing
    // stops before the x. "0x1F" skips its prefix and is read in base 16, giving 31.
    std::int64_t integer(const char* what, std::int64_t min, std::int64_t max) {
        const std::string token = take(what);
        std::int64_t value = 0;
        const char* first = token.data();
        const char* last = token.data() + token.size();
        int base = 10;
        if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
            first += 2;
            base = 16;
        }
        const auto [end, error] = std::from_chars(first, last, value, base);
        if (error != std::errc() || end != last)
            fail(std::string(what) + " is not a number: " + token);
        if (value < min || value > max)
            fail(std::string(what) + " out of range: " + token);
        return value;
    }

    [[noreturn]] void fail(const std::string& message) const { throw ScriptError(line_, message); }
    int line() const { return line_; }

private:
    int line_;
    Tokens tokens_;
    std::size_t next_ = 0;
};

// Leaves room to multiply a time in milliseconds by 1000 without overflowing 64 bits.
constexpr std::int64_t MaxMs = std::numeric_limits<std::int64_t>::max() / 1000;
// Far beyond what 19200 baud carries (about 110 telegrams a second).
constexpr std::int64_t MaxFloodRate = 10'000;
// A range of polls is written out one by one: a bound on the script's size.
constexpr std::int64_t MaxPollRange = 100'000;

// CAR [sensor S] [badsum], as for telegrams and passages alike.
Passage passageTail(LineParser& p, Passage passage) {
    // Stops at "+" without taking it, so that pollAction can go on to the next reply. In a timed
    // action the same "+" is left over and rejected there. The options may come in either order,
    // and a repeated sensor overrides the earlier one.
    while (!p.atEnd() && p.peek() != "+") {
        if (p.accept("sensor"))
            passage.sensor = static_cast<unsigned>(p.integer("sensor", 0, 15));
        else if (p.accept("badsum"))
            passage.wrongChecksum = true;
        else
            p.fail("unexpected word: " + p.peek());
    }
    return passage;
}

Reply reply(LineParser& p) {
    Reply r;
    const std::string kind = p.take("reply");
    if (kind == "telegram") {
        Passage passage;
        // Any value that fits a nibble is accepted, beyond the cars on the track. For the time
        // below, 4294967295 and -1 end up as the same 32-bit pattern, so both are stored as -1.
        passage.car = static_cast<unsigned>(p.integer("car", 0, 15));
        // Signed or unsigned 32-bit; the unit's counter simply wraps.
        passage.timeMs = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(p.integer("time", std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::uint32_t>::max())));
        r.kind = Reply::Kind::Telegram;
        r.passage = passageTail(p, passage);
        return r;
    }
    if (kind == "raw") {
        r.kind = Reply::Kind::Raw;
        std::string hex;
        // Words are glued together before they are cut into pairs, so "3F 31", "3F31" and "3 F31"
        // give the same two bytes.
        while (!p.atEnd() && p.peek() != "+")
            hex += p.take("hex");
        if (hex.empty() || hex.size() % 2 != 0)
            p.fail("raw needs an even number of hex digits");
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            unsigned byte = 0;
            // Both digits must be consumed: "3G" parses as 3 but ends one character early, and is
            // rejected.
            const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
            if (error != std::errc() || end != hex.data() + i + 2)
                p.fail("not a hex byte: " + hex.substr(i, 2));
            r.bytes += static_cast<char>(byte);
        }
        return r;
    }
    if (kind == "status")
        r.kind = Reply::Kind::Status;
    else if (kind == "ack")
        r.kind = Reply::Kind::Ack;
    else if (kind == "silent")
        r.kind = Reply::Kind::Silent;
    else if (kind == "auto")
        r.kind = Reply::Kind::Auto;
    else
        p.fail("unknown reply: " + kind);
    return r;
}

// Leaves either vanishMs set and replies empty, or at least one reply and vanishMs unset.
PollAction pollAction(LineParser& p) {
    PollAction action;
    if (p.accept("vanish")) {
        action.vanishMs = p.integer("duration", 0, MaxMs);
        if (!p.atEnd())
            p.fail("unexpected word: " + p.peek());
        return action;
    }
    if (p.accept("split")) {
        action.split = true;
        // The split point is optional, and no reply kind begins with a digit, so a leading digit
        // settles which of the two follows. Without one, splitAt stays empty. The minimum of 1
        // keeps the first part from being scripted as empty.
        if (!p.peek().empty() && std::isdigit(static_cast<unsigned char>(p.peek()[0])))
            action.splitAt = static_cast<std::size_t>(p.integer("split point", 1, 1 << 20));
    }
    action.replies.push_back(reply(p));
    while (p.accept("+"))
        action.replies.push_back(reply(p));
    if (!p.atEnd())
        p.fail("unexpected word: " + p.peek());
    // Silent stands for no bytes at all, so there is nothing to join to another reply or to cut in
    // two.
    const bool silent = std::any_of(action.replies.begin(), action.replies.end(),
                                    [](const Reply& r) { return r.kind == Reply::Kind::Silent; });
    if (silent && (action.replies.size() > 1 || action.split))
        p.fail("silent cannot be combined");
    return action;
}

// Sets exactly one of vanishMs, flood and passage. A passage keeps timeMs at its default of 0, as
// the directive gives only atMs.
TimedAction timedAction(LineParser& p, std::int64_t atMs) {
    TimedAction action;
    action.atMs = atMs;
    if (p.accept("vanish")) {
        action.vanishMs = p.integer("duration", 0, MaxMs);
    } else if (p.accept("flood")) {
        Flood flood;
        flood.perSecond = p.integer("rate", 1, MaxFloodRate);
        flood.forMs = p.integer("duration", 0, MaxMs);
        action.flood = flood;
    } else if (p.accept("passage")) {
        Passage passage;
        passage.car = static_cast<unsigned>(p.integer("car", 0, 15));
        action.passage = passageTail(p, passage);
    } else {
        p.fail("unknown action: " + p.peek());
    }
    if (!p.atEnd())
        p.fail("unexpected word: " + p.peek());
    return action;
}

// N, or N-M for the polls N to M.
std::pair<std::uint64_t, std::uint64_t> pollRange(LineParser& head) {
    constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
    const std::string text = head.take("poll number");
    const auto dash = text.find('-');
    // The dash becomes a space so that integer() can read both ends: "5-8" turns into the words 5
    // and 8. "5-" and "-5" each leave a single word and fail with a missing last poll.
    LineParser numbers(head.line(), split(dash == std::string::npos ? text
                                                                    : text.substr(0, dash) + " " +
                                                                          text.substr(dash + 1)));
    const auto first = numbers.integer("poll number", 1, Max);
    // Using first as the minimum rejects a reversed range such as 8-5, and keeps the subtraction
    // below from going negative.
    const auto last = dash == std::string::npos ? first : numbers.integer("last poll", first, Max);
    if (!numbers.atEnd() || !head.atEnd())
        head.fail("unexpected word after the poll number");
    // The difference is one less than the number of polls: 1-100000 gives 99999 and passes,
    // 1-100001 gives 100000 and fails.
    if (last - first >= MaxPollRange)
        head.fail("a range of more than " + std::to_string(MaxPollRange) + " polls");
    return {static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last)};
}

} // namespace

Script ParseScript(std::istream& in) {
    Script script;
    // Remembers where each poll was scripted, for the split check that runs once the line numbers
    // have gone by.
    std::map<std::uint64_t, int> lineOfPoll;
    std::string text;
    for (int lineNumber = 1; std::getline(in, text); ++lineNumber) {
        // Done before the colon is looked for, so that a colon inside a comment doesn't count.
        if (const auto hash = text.find('#'); hash != std::string::npos)
            text.erase(hash);
        if (split(text).empty())
            continue;
        const auto colon = text.find(':');
        if (colon == std::string::npos)
            throw ScriptError(lineNumber, "expected 'poll N:' or 'at MS:'");
        // The padded plus is three characters long, so the search below resumes at at + 3;
        // starting any earlier could find the same plus again and never end.
        std::string body = text.substr(colon + 1);
        // '+' joins replies whether or not it stands apart.
        for (std::size_t at = body.find('+'); at != std::string::npos; at = body.find('+', at + 3))
            body.replace(at, 1, " + ");

        LineParser head(lineNumber, split(text.substr(0, colon)));
        LineParser p(lineNumber, split(body));
        if (head.accept("poll")) {
            const auto [first, last] = pollRange(head);
            // Parsed once and then copied to every poll of the range.
            const PollAction action = pollAction(p);
            for (std::uint64_t poll = first; poll <= last; ++poll) {
                // Checked poll by poll, so overlapping ranges such as 1-5 and 5-9 are caught at
                // poll 5.
                if (script.polls.count(poll))
                    head.fail("poll " + std::to_string(poll) + " is scripted twice");
                script.polls[poll] = action;
                lineOfPoll[poll] = lineNumber;
            }
        } else if (head.accept("at")) {
            const std::int64_t atMs = head.integer("time", 0, MaxMs);
            if (!head.atEnd())
                head.fail("unexpected word: " + head.peek());
            script.timed.push_back(timedAction(p, atMs));
        } else {
            head.fail("expected 'poll N:' or 'at MS:'");
        }
    }
    // The rest of a split reply is the answer to the next poll.
    for (const auto& [poll, action] : script.polls) {
        // This also rejects a split given to a range: with "poll 3-4: split ack", poll 4 is
        // scripted although it must carry the rest of poll 3.
        if (action.split && script.polls.count(poll + 1))
            throw ScriptError(lineOfPoll[poll + 1],
                              "poll " + std::to_string(poll + 1) +
                                  " is the second half of the split at poll " +
                                  std::to_string(poll) + " and cannot be scripted");
    }
    // Stable, so actions for the same millisecond keep their order in the script.
    std::stable_sort(script.timed.begin(), script.timed.end(),
                     [](const TimedAction& a, const TimedAction& b) { return a.atMs < b.atMs; });
    return script;
}

Script ParseScript(const std::string& text) {
    std::istringstream in(text);
    return ParseScript(in);
}

} // namespace sim
