/*
 * Writes a session as the plain record's CSV lines with one more column for marks, and reads those
 * marks back. markLine puts car and unit time in their columns and the words of markText in the
 * last; markOf checks the same three fields and returns a SessionMark or a German message saying
 * what is wrong, and applyMark enters the mark in a SessionLog. A strike finds its passage by unit
 * time, so passages and marks must reach the log in the file's order.
 */
#include "timing/session_record.h"

#include "timing/programme_text.h"
#include "timing/short_text.h"

#include <charconv>

namespace timing {

namespace {

// In the order of SessionKind: kindWord indexes by the enum's value and kindOfWord turns an index
// back into a kind. The words stand in file names and headers, so changing one makes existing
// files unreadable to kindOfWord.
constexpr std::string_view KindWords[] = {"training", "qualifying", "race"};

std::optional<std::int32_t> integerOf(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit without calling it an error, so the
    // end is compared too: "12x" is refused, as is a number too large for 32 bits. A minus sign is
    // accepted, a plus sign or leading blank is not.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The first word and the rest after one blank.
std::pair<std::string_view, std::string_view> split(std::string_view text) {
    // "penalty +5s Abkürzung" gives "penalty" and "+5s Abkürzung"; a single word gives an empty
    // rest. Both parts are views into text and live no longer than it does.
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

// The counterpart of markOf: each word and amount written here is looked up there by exact
// comparison, so the two must change together.
std::string markText(const SessionMark& mark) {
    using Kind = SessionMark::Kind;
    switch (mark.kind) {
    case Kind::Session:
        return "session " + sessionValue(mark.session);
    case Kind::Grid: {
        std::string text = "grid";
        for (const int car : mark.grid)
            text += " " + std::to_string(car);
        return text;
    }
    case Kind::Start:
        return "start";
    case Kind::JumpStart:
        return "jumpstart";
    case Kind::Penalty: {
        const PenaltyKind k = mark.penalty.kind;
        std::string text = std::string("penalty ") + (k == PenaltyKind::FiveSeconds  ? "+5s"
                                                      : k == PenaltyKind::TenSeconds ? "+10s"
                                                                                     : "-1lap");
        // A reason typed on a phone: cut as every outside text is.
        const std::string_view reason = firstCharacters(mark.penalty.reason);
        return reason.empty() ? text : text + " " + std::string(reason);
    }
    case Kind::Strike:
        return "strike";
    case Kind::Yellow:
        return "yellow";
    case Kind::Clear:
        return "clear";
    case Kind::Aborted:
        return "aborted";
    }
    return {};
}

} // namespace

std::string_view kindWord(SessionKind kind) {
    return KindWords[std::size_t(kind)];
}

std::optional<SessionKind> kindOfWord(std::string_view word) {
    for (std::size_t i = 0; i < std::size(KindWords); ++i)
        if (word == KindWords[i])
            return SessionKind(i);
    return std::nullopt;
}

std::string sessionFileName(const LocalTime& start, SessionKind kind, int copy) {
    std::string name = recordFileName(start, copy);
    // Takes off the 4 characters of the extension to put the kind before it, so the name ends in
    // "_race.csv" for a race.
    name.resize(name.size() - 4); // ".csv"
    return name + "_" + std::string(kindWord(kind)) + ".csv";
}

std::string sessionHeader(SessionKind kind) {
    std::string header = recordHeader(true);
    // Cuts the line end to append one more column, whose title is the session's kind itself.
    header.resize(header.size() - 2);
    return header + "," + std::string(kindWord(kind)) + "\r\n";
}

std::string sessionPassageLine(const RecordedPassage& passage) {
    std::string line = recordLine(passage, true);
    // A passage has nothing in the mark column, but its comma is written so that the line has as
    // many fields as the header.
    line.resize(line.size() - 2);
    return line + ",\r\n";
}

std::string markLine(const LocalTime& wallClock, const SessionMark& mark) {
    const std::string car = mark.car > 0 ? std::to_string(mark.car) : std::string();
    const std::string unit = mark.unitTime ? std::to_string(*mark.unitTime) : std::string();
    // Car is field 2, unit time field 4 and the mark field 9; the commas between are written out,
    // so a change to the record's columns must be followed here. The mark goes through csvField
    // because a typed reason may hold a comma or a quote.
    return isoLocalTime(wallClock) + "," + car + ",," + unit + ",,,,," + csvField(markText(mark)) +
           "\r\n";
}

std::variant<SessionMark, std::string> markOf(std::string_view car, std::string_view unitTime,
                                              std::string_view text) {
    using Kind = SessionMark::Kind;
    SessionMark mark;
    const auto [word, rest] = split(text);
    struct Named {
        std::string_view word;
        Kind kind;
        bool needsCar;
        bool needsTime;
    };
    // What each mark must bring along: a start and a strike are placed by the unit's clock, while
    // jump start, penalty and strike belong to a car. For the others those fields are not read,
    // and car stays 0.
    constexpr Named names[] = {
        {"session", Kind::Session, false, false}, {"grid", Kind::Grid, false, false},
        {"start", Kind::Start, false, true},      {"jumpstart", Kind::JumpStart, true, false},
        {"penalty", Kind::Penalty, true, false},  {"strike", Kind::Strike, true, true},
        {"yellow", Kind::Yellow, false, false},   {"clear", Kind::Clear, false, false},
        {"aborted", Kind::Aborted, false, false}};
    const Named* named = nullptr;
    for (const Named& n : names)
        if (n.word == word)
            named = &n;
    if (!named)
        return "unbekannte Marke " + std::string(firstCharacters(word));
    mark.kind = named->kind;
    if (named->needsCar) {
        const auto number = integerOf(car);
        if (!number || !isTableCar(*number))
            return std::string(word) + " ohne Auto von 1 bis 8";
        mark.car = *number;
    }
    if (named->needsTime) {
        mark.unitTime = integerOf(unitTime);
        if (!mark.unitTime)
            return std::string(word) + " ohne unit_ms";
    }
    switch (mark.kind) {
    case Kind::Session: {
        const std::optional<Session> session = sessionOf(rest);
        if (!session)
            return "session " + std::string(firstCharacters(rest)) + " ist kein Lauf";
        mark.session = *session;
        break;
    }
    case Kind::Grid:
        // Takes one car per round: "3 1 2" puts car 3 first. Two blanks in a row give an empty
        // word, which is refused as no number; a bare "grid" leaves the grid empty, which the log
        // takes as none.
        for (std::string_view left = rest; !left.empty();) {
            const auto [first, after] = split(left);
            const auto number = integerOf(first);
            if (!number || !isTableCar(*number))
                return "grid mit " + std::string(firstCharacters(first)) + " statt eines Autos";
            mark.grid.push_back(*number);
            left = after;
        }
        break;
    case Kind::Penalty: {
        // Only the amount is split off, so a reason of several words keeps its blanks: "+5s zu
        // schnell" gives the reason "zu schnell".
        const auto [amount, reason] = split(rest);
        if (amount == "+5s")
            mark.penalty.kind = PenaltyKind::FiveSeconds;
        else if (amount == "+10s")
            mark.penalty.kind = PenaltyKind::TenSeconds;
        else if (amount == "-1lap")
            mark.penalty.kind = PenaltyKind::LapOff;
        else
            return "penalty " + std::string(firstCharacters(amount)) + " ist keine Strafe";
        // The penalty carries its own car, as applyMark copies only the penalty into the log.
        mark.penalty.car = mark.car;
        mark.penalty.reason = std::string(reason);
        break;
    }
    default:
        break;
    }
    return mark;
}

// Session, grid and start replace what the log held, while jump starts and penalties are appended,
// so applying one of those marks twice enters it twice.
bool applyMark(SessionLog& log, const SessionMark& mark) {
    using Kind = SessionMark::Kind;
    switch (mark.kind) {
    case Kind::Session:
        log.session = mark.session;
        break;
    case Kind::Grid:
        log.grid = mark.grid;
        break;
    case Kind::Start:
        log.start = mark.unitTime;
        break;
    case Kind::JumpStart:
        log.jumpStarts.push_back(mark.car);
        break;
    case Kind::Penalty:
        log.penalties.push_back(mark.penalty);
        break;
    case Kind::Strike:
        // The one case that can return false: no counted passage of the car with that unit time is
        // left to strike. markOf refuses a strike without a unit time; a mark built any other way
        // must set it before it comes here.
        return log.strikeAt(mark.car, *mark.unitTime);
    case Kind::Yellow:
    // The yellow flag has no field in the log, so these marks are accepted and change nothing in
    // the result.
    case Kind::Clear:
        break;
    case Kind::Aborted:
        log.aborted = true;
        break;
    }
    return true;
}

} // namespace timing
