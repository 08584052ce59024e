/*
 * Reads a race record from a stream row by row and checks it strictly. CsvReader splits the bytes
 * into rows and knows nothing of races; readRaceRecord checks the header, which decides the number
 * of columns, then sorts each row into blank line, session mark, abort line, place line or
 * passage, in that order. What it learns is gathered in RaceData, while the callbacks in RowsSeen
 * get passages and marks as they come. The first error ends the reading and comes back as a German
 * text, with the line number, in place of the data.
 */
#include "report/race_csv.h"

#include "report/shown_text.h"
#include "timing/race_record_line.h"

#include <charconv>
#include <sstream>

namespace report {

namespace {

// The whole text must be a number: from_chars takes neither blanks nor a plus sign in front, a
// rest as in "12x" leaves ptr short of the end, and a value beyond 32 bits sets ec. A minus sign
// is accepted, so callers check the range themselves.
std::optional<std::int32_t> integer(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// YYYY-MM-DDTHH:MM:SS.mmm, as the record writes it.
bool isRecordTime(const std::string& text) {
    // "d" stands for any digit, every other character for itself. Only the form is checked, not
    // whether the date exists in the calendar.
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddd";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

// The columns every record has. Where there is a place column its index is ColumnCount, and that
// of a session's marks is ColumnCount + 1.
constexpr std::size_t ColumnCount = std::size(timing::RecordColumns);

// The row's numbers, or why it is no row of a race record.
// columns: ColumnCount, or one more with the place.
std::variant<RecordRow, std::string> recordRowOf(const CsvRow& csv, std::size_t columns) {
    // Every index into the fields below relies on this count. In a session's file columns is
    // ColumnCount + 2; rows with the last field filled were already taken as marks by
    // readRaceRecord.
    if (csv.fields.size() != columns)
        return atLine(csv.line, std::to_string(csv.fields.size()) + " Felder statt " +
                                    std::to_string(columns));
    const std::vector<std::string>& f = csv.fields;
    RecordRow row;
    if (!isRecordTime(f[0]))
        return atLine(csv.line, "Zeit " + fieldInMessage(f[0]) +
                                    " hat nicht die Form JJJJ-MM-TTThh:mm:ss.mmm");
    const auto car = integer(f[1]);
    if (!car || *car < timing::FirstCar || *car > timing::LastCar)
        return atLine(csv.line, "Auto " + fieldInMessage(f[1]) + " ist keine Zahl von 1 bis 8");
    // Narrowed only after the range check. The "1 bis 8" in the messages is written out and has to
    // follow FirstCar and LastCar.
    row.car = std::uint8_t(*car);
    struct Number {
        const char* column;
        const std::string& text;
        bool optional;
    };
    const Number numbers[] = {{"unit_ms", f[3], false},
                              {"lap_ms", f[4], true},
                              {"laps", f[5], false},
                              {"best_lap_ms", f[6], true}};
    std::optional<std::int32_t> values[4];
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        // An empty optional number stays without a value, which is different from 0; an empty
        // required one falls through to integer and is refused.
        if (numbers[i].optional && numbers[i].text.empty())
            continue;
        values[i] = integer(numbers[i].text);
        if (!values[i])
            return atLine(csv.line, std::string(numbers[i].column) + " " +
                                        fieldInMessage(numbers[i].text) +
                                        " ist keine ganze Zahl von Millisekunden");
    }
    // Entries 0 and 2 are required, so the loop has either filled them or returned; they can be
    // read without asking.
    row.unitTime = *values[0];
    row.lap = values[1];
    row.lapCount = *values[2];
    row.bestLap = values[3];
    if (row.lapCount < 0)
        return atLine(csv.line, "laps " + fieldInMessage(f[5]) + " ist negativ");
    // The place field holds one of three things: the mark for a lap after the finish, a place, or
    // nothing while the car is still racing. There can be no more places than cars, hence LastCar
    // as the limit.
    if (columns > ColumnCount && f[ColumnCount] == timing::AfterFinishMark) {
        row.afterFinish = true;
    } else if (columns > ColumnCount && !f[ColumnCount].empty()) {
        const auto place = integer(f[ColumnCount]);
        if (!place || *place < 1 || *place > timing::LastCar)
            return atLine(csv.line, "place " + fieldInMessage(f[ColumnCount]) +
                                        " ist keine Zahl von 1 bis 8");
        row.place = std::uint8_t(*place);
    }
    return row;
}

// Whether the row is the line that ends a race broken off: a time, the
// mark in "place" and nothing else. problem says why a row with the mark
// is no such line.
bool isAbortedLine(const CsvRow& csv, std::size_t columns, std::string& problem) {
    const std::vector<std::string>& f = csv.fields;
    // False means some other kind of row. True means the row carries the mark, and problem then
    // tells whether it is well formed, so the caller must pass problem in empty and look at it
    // after true.
    if (columns <= ColumnCount || f.size() != columns || f[ColumnCount] != timing::AbortedMark)
        return false;
    for (std::size_t i = 1; i < ColumnCount && problem.empty(); ++i)
        if (!f[i].empty())
            problem = atLine(csv.line, std::string(timing::RecordColumns[i]) + " " +
                                           fieldInMessage(f[i]) + " in der Zeile des Abbruchs");
    if (problem.empty() && !isRecordTime(f[0]))
        problem = atLine(csv.line, "Zeit " + fieldInMessage(f[0]) +
                                       " hat nicht die Form JJJJ-MM-TTThh:mm:ss.mmm");
    return true;
}

// Whether the row is a place line: a time, a car, its name and its final
// place, the fields of a passage empty. place is set to it; problem says
// why a row of that shape is none.
bool isPlaceLine(const CsvRow& csv, std::size_t columns, int& car, int& place,
                 std::string& problem) {
    const std::vector<std::string>& f = csv.fields;
    // A passage must have unit_ms, so a row with a place and nothing from the fourth field up to
    // the place cannot be one. An abort line has the same shape, which is why readRaceRecord asks
    // isAbortedLine first. car and place are set only when problem stays empty.
    if (columns <= ColumnCount || f.size() != columns || f[ColumnCount].empty())
        return false;
    for (std::size_t i = 3; i < ColumnCount; ++i)
        if (!f[i].empty())
            return false;
    if (!isRecordTime(f[0])) {
        problem = atLine(csv.line, "Zeit " + fieldInMessage(f[0]) +
                                       " hat nicht die Form JJJJ-MM-TTThh:mm:ss.mmm");
        return true;
    }
    const auto number = integer(f[1]);
    const auto placed = integer(f[ColumnCount]);
    if (!number || *number < timing::FirstCar || *number > timing::LastCar)
        problem = atLine(csv.line, "Auto " + fieldInMessage(f[1]) + " ist keine Zahl von 1 bis 8");
    else if (!placed || *placed < 1 || *placed > timing::LastCar)
        problem = atLine(csv.line,
                         "place " + fieldInMessage(f[ColumnCount]) + " ist keine Zahl von 1 bis 8");
    else {
        car = *number;
        place = *placed;
    }
    return true;
}

} // namespace

std::string atLine(int line, const std::string& what) {
    return "Zeile " + std::to_string(line) + ": " + what;
}

// Looks at the next byte without taking it. The result is an int, so that the end of the stream
// differs from every byte value.
int CsvReader::peek() {
    return in_.sgetc();
}

int CsvReader::take() {
    return in_.sbumpc();
}

// Takes one line end in any of the three common forms and returns its bytes: 2 for "\r\n", 1 for
// "\r" or "\n" alone, 0 with nothing taken when no line end is next.
std::size_t CsvReader::takeLineEnd() {
    const int c = peek();
    if (c == '\n') {
        take();
        return 1;
    }
    if (c != '\r')
        return 0;
    take();
    if (peek() == '\n') {
        take();
        return 2;
    }
    return 1;
}

// Always false, so that the helpers in next() can return it directly. Once error_ is set, next()
// gives no more rows.
bool CsvReader::fail(int line, const std::string& what) {
    error_ = atLine(line, what);
    return false;
}

// No row means either the end or an error, so a caller must look at error() after the last one.
// The row keeps the line it began on, although line_ moves on when a quoted field spans several
// lines.
std::optional<CsvRow> CsvReader::next() {
    constexpr int End = std::char_traits<char>::eof();
    if (!error_.empty() || peek() == End)
        return std::nullopt;
    CsvRow row{line_, {}};
    std::string field;
    std::size_t bytes = 0;
    // Counts the bytes taken for the row; false once it is too long.
    auto counted = [&](std::size_t n) {
        bytes += n;
        return bytes <= maxRowBytes_ ||
               fail(row.line, "länger als " + std::to_string(maxRowBytes_ >> 10) +
                                  " KiB, so lange Zeilen schreibt kein Rennprotokoll");
    };
    auto endField = [&] {
        if (row.fields.size() == maxFields_)
            return fail(row.line, "mehr als " + std::to_string(maxFields_) + " Felder");
        // clear() follows the move because a moved-from string may hold anything, and the next
        // field must begin empty.
        row.fields.push_back(std::move(field));
        field.clear();
        return true;
    };
    for (;;) {
        const int c = peek();
        // The last row may lack its line end: "a,b" at the end of the stream still gives two
        // fields.
        if (c == End)
            return endField() ? std::optional(std::move(row)) : std::nullopt;
        if (c == '"' && field.empty()) {
            // Remembered for the error: a quote never closed swallows the rest of the file, and
            // the line where it began is the useful one.
            const int opened = line_;
            take();
            for (;;) {
                const int q = peek();
                if (q == End) {
                    fail(opened, "ein Feld in Anführungszeichen wird nie geschlossen");
                    return std::nullopt;
                }
                if (q == '"') {
                    take();
                    // Two quotes in a row stand for one in the text: "a""b" between quotes gives
                    // a"b. A single one closes the field.
                    if (peek() != '"')
                        break;
                    take();
                    field += '"';
                } else if (q == '\r' || q == '\n') {
                    const std::size_t n = takeLineEnd();
                    // A line break inside quotes belongs to the field and is kept in the form it
                    // had, while the line count still moves on.
                    field.append(n == 2 ? "\r\n" : q == '\r' ? "\r" : "\n");
                    ++line_;
                } else {
                    field += char(take());
                }
                if (!counted(1))
                    return std::nullopt;
            }
            const int after = peek();
            // After the closing quote the field must end. The continue lets the outer loop handle
            // the comma, line end or end of stream that follows.
            if (after != End && after != ',' && after != '\r' && after != '\n') {
                fail(line_, "Text nach einem schließenden Anführungszeichen");
                return std::nullopt;
            }
            continue;
        }
        if (c == '"') {
            fail(line_, "ein Anführungszeichen in einem Feld ohne Anführungszeichen");
            return std::nullopt;
        }
        // A blank line therefore comes back as a row with one empty field, which is how
        // readRaceRecord recognises it.
        if (c == '\r' || c == '\n') {
            takeLineEnd();
            ++line_;
            return endField() ? std::optional(std::move(row)) : std::nullopt;
        }
        take();
        if (c == ',') {
            if (!endField())
                return std::nullopt;
        } else {
            field += char(c);
        }
        if (!counted(1))
            return std::nullopt;
    }
}

std::variant<std::vector<CsvRow>, std::string> parseCsv(std::string_view text) {
    std::istringstream in{std::string(text)};
    // The largest size_t for both limits, so neither row length nor field count is bounded here.
    // After an error the rows read so far are dropped.
    CsvReader reader(in, std::size_t(-1), std::size_t(-1));
    std::vector<CsvRow> rows;
    while (auto row = reader.next())
        rows.push_back(std::move(*row));
    if (!reader.error().empty())
        return reader.error();
    return rows;
}

std::variant<RaceData, std::string> readRaceRecord(std::istream& in, const RowsSeen& seen) {
    // A byte-order mark a spreadsheet may add when saving.
    std::streambuf& buffer = *in.rdbuf();
    for (const char mark : std::string_view("\xef\xbb\xbf")) {
        // sgetc gives a byte as 0 to 255, while a plain char may be negative; without the cast the
        // mark would never match on such platforms.
        if (buffer.sgetc() != static_cast<unsigned char>(mark))
            break;
        buffer.sbumpc();
    }
    // The widest header allowed has two columns beyond ColumnCount. Once the header is known,
    // setMaxFields lowers the limit to the width of this file.
    CsvReader reader(in, MaxRecordRowBytes, ColumnCount + 2);
    const auto header = reader.next();
    // A race that ends adds the place column; practice files have none. A
    // session of the programme adds its marks' column, named by its kind.
    const bool places = header && header->fields.size() >= ColumnCount + 1 &&
                        header->fields[ColumnCount] == timing::PlaceColumn;
    // A last column whose name is no known kind leaves kind empty, and the header is then refused,
    // since this width is accepted only with a kind.
    const std::optional<timing::SessionKind> kind =
        places && header->fields.size() == ColumnCount + 2
            ? timing::kindOfWord(header->fields[ColumnCount + 1])
            : std::nullopt;
    bool headerRight =
        header && (header->fields.size() == ColumnCount ||
                   (places && header->fields.size() == ColumnCount + 1) || kind.has_value());
    for (std::size_t i = 0; headerRight && i < ColumnCount; ++i)
        headerRight = header->fields[i] == timing::RecordColumns[i];
    // An empty file, or a first row the reader itself refused, ends here too, with the expected
    // header as the answer.
    if (!headerRight) {
        const std::string expected = timing::recordHeader();
        return atLine(1, "die Kopfzeile ist nicht " + expected.substr(0, expected.size() - 2));
    }
    RaceData race;
    race.places = places;
    race.kind = kind;
    const std::size_t columns = kind ? ColumnCount + 2 : places ? ColumnCount + 1 : ColumnCount;
    reader.setMaxFields(columns);
    // The record writes no blank line. An editor or a spreadsheet may leave
    // some at the end when it saves, so they are taken there, after the last
    // passage and up to the size of a row; a blank line anywhere else, or a
    // file of blank lines, is no record.
    std::size_t blankTail = 0;
    int firstBlank = 0;
    while (auto csv = reader.next()) {
        const bool blank = csv->fields.size() == 1 && csv->fields[0].empty();
        if (blank && race.rows.empty() && race.abortedAt.empty() && race.marks.empty())
            return atLine(csv->line, "eine leere Zeile, wo die erste Durchfahrt stehen sollte");
        if (blank) {
            if (blankTail == 0)
                firstBlank = csv->line;
            if (++blankTail > MaxRecordRowBytes)
                return atLine(csv->line, "mehr als " + std::to_string(MaxRecordRowBytes) +
                                             " leere Zeilen am Ende");
            continue;
        }
        // Blank lines are only held until something follows. Then they were not the tail, and the
        // first of them is reported.
        if (blankTail > 0)
            return atLine(firstBlank, "eine leere Zeile zwischen zwei Durchfahrten");
        if (!race.abortedAt.empty())
            return atLine(csv->line, "eine Zeile nach dem Abbruch des Rennens");
        // A filled last column makes the row a session mark, whatever its other fields look like,
        // so this comes before the other kinds are tried.
        if (kind && csv->fields.size() == columns && !csv->fields[columns - 1].empty()) {
            if (!isRecordTime(csv->fields[0]))
                return atLine(csv->line, "Zeit " + fieldInMessage(csv->fields[0]) +
                                             " hat nicht die Form JJJJ-MM-TTThh:mm:ss.mmm");
            auto mark = timing::markOf(csv->fields[1], csv->fields[3], csv->fields[columns - 1]);
            if (const auto* error = std::get_if<std::string>(&mark))
                return atLine(csv->line, escapedControls(*error));
            race.marks.push_back(std::get<timing::SessionMark>(std::move(mark)));
            // The callback is optional. The row it is given lasts only for this turn of the loop,
            // so it must copy what it wants to keep.
            if (seen.mark)
                seen.mark(*csv, race.marks.back());
            if (race.firstTime.empty())
                race.firstTime = csv->fields[0];
            continue;
        }
        std::string problem;
        if (isAbortedLine(*csv, columns, problem)) {
            if (!problem.empty())
                return problem;
            race.abortedAt = std::move(csv->fields[0]);
            continue;
        }
        int placedCar = 0;
        int place = 0;
        if (isPlaceLine(*csv, columns, placedCar, place, problem)) {
            if (!problem.empty())
                return problem;
            // Cars count from 1, the array from 0. A place line replaces a place taken from an
            // earlier passage of the car, and a name given here replaces an earlier one; an empty
            // name changes nothing.
            race.finalPlaces.at(std::size_t(placedCar - 1)) = std::uint8_t(place);
            if (!csv->fields[2].empty())
                race.drivers.at(std::size_t(placedCar - 1)) = std::move(csv->fields[2]);
            continue;
        }
        auto row = recordRowOf(*csv, columns);
        if (const auto* error = std::get_if<std::string>(&row))
            return *error;
        RecordRow& kept = race.rows.emplace_back(std::get<RecordRow>(row));
        // A car's place on a line before: the car drove on after its finish.
        std::uint8_t& placed = race.finalPlaces.at(kept.car - 1u);
        // Asked before the row's own place is stored. If car 3 gets place 1 on one row, that row
        // does not count as after the finish, but car 3's next row does, even with its place field
        // empty.
        kept.afterFinish = kept.afterFinish || placed > 0;
        if (kept.place > 0)
            placed = kept.place;
        // Called before the name is moved out of the row further down, so that the callback sees
        // every field.
        if (seen.passage)
            seen.passage(*csv, kept);
        if (race.firstTime.empty())
            race.firstTime = csv->fields[0];
        if (!csv->fields[2].empty())
            race.drivers.at(kept.car - 1u) = std::move(csv->fields[2]);
    }
    // The loop also ends when the reader fails. The data is then dropped, but the callbacks have
    // already been given the rows before the error.
    if (!reader.error().empty())
        return reader.error();
    return race;
}

// The same reading from text in memory, which is copied into a stream first, so both ways in
// follow one set of rules.
std::variant<RaceData, std::string> parseRaceRecord(std::string_view text, const RowsSeen& seen) {
    std::istringstream in{std::string(text)};
    return readRaceRecord(in, seen);
}

} // namespace report
