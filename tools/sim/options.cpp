/*
 * Turns the command line into an Options value, most of which is the configuration the simulated
 * unit is built from. ParseOptions walks the arguments once, left to right, and hands the
 * list-valued ones to ParseCars and ParseFaults; numbers go through one checked reader. Whatever
 * cannot be accepted is thrown as an OptionError that names the option, so no half-read result
 * reaches the caller. Files named here are not opened, only their paths are kept.
 */
#include "options.h"

#include <charconv>
#include <limits>
#include <sstream>

namespace sim {

namespace {

// Empty text gives no parts, and a separator at the very end adds none: "a,b," gives two parts,
// while "a,,b" gives three with an empty one in the middle.
std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// The whole text has to be the number, so "12x", " 12" and "+12" are refused, as is a minus sign
// for an unsigned type. Both limits are themselves allowed. A value too large for T is reported as
// not a number, since the conversion already fails. T is named at each call because the limits are
// often plain int literals.
template <typename T> T number(const std::string& text, const std::string& what, T min, T max) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        throw OptionError(what + ": not a number: '" + text + "'");
    if (value < min || value > max)
        throw OptionError(what + ": out of range: '" + text + "'");
    return value;
}

} // namespace

std::vector<CarSetting> ParseCars(const std::string& text) {
    std::vector<CarSetting> cars;
    // No cars is a valid answer, an empty track, and not an error.
    if (text.empty() || text == "none")
        return cars;
    for (const std::string& item : splitOn(text, ',')) {
        const auto fields = splitOn(item, ':');
        // A missing last field is caught here too: "1:8000:" splits into two fields only.
        if (fields.size() != 3)
            throw OptionError("--cars: expected car:mean:spread, got '" + item + "'");
        CarSetting carSetting;
        carSetting.car = number<unsigned>(fields[0], "--cars car", 1, 8);
        carSetting.meanLapMs = number<std::int64_t>(fields[1], "--cars mean", 1, 86'400'000);
        // The spread stays below the mean, so the shortest lap, mean minus spread, is at least 1
        // ms: a mean of 8000 allows a spread up to 7999.
        carSetting.spreadMs =
            number<std::int64_t>(fields[2], "--cars spread", 0, carSetting.meanLapMs - 1);
        // Compares with the cars accepted so far; as numbers run from 1 to 8 and none may repeat,
        // the list never grows beyond eight.
        for (const CarSetting& other : cars)
            if (other.car == carSetting.car)
                throw OptionError("--cars: car " + fields[0] + " given twice");
        cars.push_back(carSetting);
    }
    return cars;
}

// Kinds that are not named keep the rate 0, and of a kind named twice the last rate counts. Empty
// text gives no faults at all.
FaultRates ParseFaults(const std::string& text) {
    FaultRates rates;
    for (const std::string& item : splitOn(text, ',')) {
        const auto equals = item.find('=');
        if (equals == std::string::npos)
            throw OptionError("--faults: expected kind=rate, got '" + item + "'");
        const std::string kind = item.substr(0, equals);
        // The rate is read before the kind is looked up, so an item wrong in both is reported for
        // its number.
        const double rate = number<double>(item.substr(equals + 1), "--faults " + kind, 0.0, 1.0);
        if (kind == "badsum")
            rates.wrongChecksum = rate;
        else if (kind == "split")
            rates.split = rate;
        else if (kind == "double")
            rates.twoAtOnce = rate;
        else if (kind == "car")
            rates.foreignCar = rate;
        else
            throw OptionError("--faults: unknown kind '" + kind + "'");
    }
    return rates;
}

Options ParseOptions(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Splits --name=value at the first '=' only, so --faults=split=0.1 becomes the name
        // --faults with the value split=0.1. Arguments that do not begin with two dashes are left
        // whole.
        if (const auto equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.erase(equals);
        }
        // Call this at most once per option: without an inline value it takes the next argument
        // and moves i past it, so a second call would swallow another option. The next argument is
        // taken whatever it looks like, even with leading dashes.
        const auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= args.size())
                throw OptionError(name + " needs a value");
            return args[++i];
        };

        if (name == "--help" || name == "-h") {
            // Parsing goes on after this, so a faulty option later on the line still throws.
            options.help = true;
        } else if (name == "--version" || name == "-v") {
            options.version = true;
        } else if (name == "--link") {
            options.linkPath = value();
        } else if (name == "--seed") {
            options.unit.seed =
                number<std::uint64_t>(value(), name, 0, std::numeric_limits<std::uint64_t>::max());
        } else if (name == "--speed") {
            // The lower limit keeps the speed above zero, which ControlUnit relies on when it
            // divides by it to find the next crossing.
            options.unit.speed = number<double>(value(), name, 0.001, 1000.0);
        } else if (name == "--cars") {
            options.unit.cars = ParseCars(value());
            // Set for "none" as well, so that an empty list asked for can be told from --cars not
            // being given.
            options.carsGiven = true;
        } else if (name == "--script") {
            options.scriptPath = value();
        } else if (name == "--status-length") {
            const int length = number<int>(value(), name, 0, 100);
            // The range given to number is only a coarse bound; just the two lengths the unit can
            // send get past this test.
            if (length != ShortStatusLength && length != LongStatusLength)
                throw OptionError("--status-length: 17 or 19");
            options.unit.statusLength = length;
        } else if (name == "--faults") {
            // Replaces the rates as a whole: a second --faults does not add to the first but
            // starts again from zero.
            options.unit.faults = ParseFaults(value());
        } else if (name == "--vanish") {
            const std::string text = value();
            const auto colon = text.find(':');
            if (colon == std::string::npos)
                throw OptionError("--vanish: expected AT_MS:FOR_MS");
            TimedAction vanish;
            vanish.atMs = number<std::int64_t>(text.substr(0, colon), name, 0, 1'000'000'000);
            vanish.vanishMs = number<std::int64_t>(text.substr(colon + 1), name, 0, 1'000'000'000);
            // Kept in the order given, not sorted by time. ControlUnit looks only at the next
            // timed entry, so whoever moves these into the script's timed list has to put them in
            // order of atMs.
            options.vanishes.push_back(vanish);
        } else if (name == "--unplug-at") {
            // Seconds, as a racer would say it; a list or repeated.
            for (const std::string& item : splitOn(value(), ',')) {
                const auto colon = item.find(':');
                if (colon == std::string::npos)
                    throw OptionError("--unplug-at: expected AT_S:FOR_S, got '" + item + "'");
                TimedAction unplug;
                // The half added before the cast rounds to the nearest millisecond, as the values
                // cannot be negative: a product of 1000.9999 becomes 1001 instead of being cut to
                // 1000. The limit of 1e6 seconds equals the 1,000,000,000 ms of --vanish, so 30:5
                // here and 30000:5000 there give the same action.
                unplug.atMs = static_cast<std::int64_t>(
                    number<double>(item.substr(0, colon), name, 0, 1e6) * 1000.0 + 0.5);
                unplug.vanishMs = static_cast<std::int64_t>(
                    number<double>(item.substr(colon + 1), name, 0, 1e6) * 1000.0 + 0.5);
                options.vanishes.push_back(unplug);
            }
        } else if (name == "--exit-after") {
            // Seconds, with fractions allowed, whereas --reply-delay below is in milliseconds.
            options.exitAfterSeconds = number<double>(value(), name, 0.0, 1e9);
        } else if (name == "--reply-delay") {
            options.replyDelayMs = number<double>(value(), name, 0.0, 10'000.0);
        } else if (name == "--log") {
            options.logPath = value();
        } else {
            // Quotes the argument as typed, not name, from which an inline value has been cut:
            // --sped=2 is shown in full.
            throw OptionError("unknown option '" + args[i] + "' (see --help)");
        }
    }
    return options;
}

// Written by hand, with nothing that ties it to the parser: a new option, fault kind, default or
// limit has to be changed here as well. The raw string opens right before the first word so that
// the help does not begin with an empty line.
std::string UsageText() {
    return R"(Usage: ovalis-sim [OPTIONS]
Simulates the track's control unit on a pseudo-terminal. Prints the terminal's
device path on the first line of stdout (and again each time it comes back
after a vanish), then answers the timer's commands until stopped.

  --link PATH          keep a symbolic link PATH to the device while it exists
  --seed N             seed of the cars and faults (default 1); same seed, same run
  --speed F            the unit's clock runs F times real time (default 1)
  --cars LIST          car:mean_ms:spread_ms,... (default 1:8000:1000,2:7800:700;
                       "none" for an empty track). Laps are drawn uniformly in
                       mean +- spread.
  --script FILE        answer the polls as FILE says ("-" reads stdin); without
                       --cars no car drives on its own
  --status-length N    status replies of 17 (default) or 19 bytes
  --faults LIST        kind=rate,... chance per reported passage, kinds:
                       badsum (wrong checksum), split (reply in two writes, the
                       second answers the next poll), double (next reply in the
                       same write), car (car number 0 or 9..15)
  --vanish AT:FOR      AT ms after start, close the device for FOR ms, then
                       come back (new device, same link); repeatable
  --unplug-at AT:FOR[,AT:FOR...]
                       the same in seconds, as a pulled USB cable: e.g. 30:5
                       unplugs 30 s after start for 5 s; repeatable. While
                       unplugged the unit's clock runs on and it keeps up to
                       64 passages, reported one a poll after the replug.
                       SIGUSR1 unplugs until SIGUSR2 plugs the device in again.
  --reply-delay MS     answer MS ms after the command came in (default 10,
                       about what a real line at 19200 baud takes; 0: at once)
  --exit-after S       end after S seconds
  --log FILE           one line per event: monotonic time in microseconds
                       (CLOCK_MONOTONIC), then the event:
                         rx poll N | rx reset-1 | rx reset-2 HEX | rx junk HEX
                         tx HEX | vanish MS | device PATH | passage CAR TIME
                         unplug (SIGUSR1) | forgotten CAR TIME (queue full)
                         dropped HEX (answer not yet written at an unplug)
                         undelivered HEX (written, never read by the timer)
  -h, --help           show this help and exit
  -v, --version        show the version and exit

Script lines ('#' starts a comment; polls count from 1 since start):
  poll N: REPLY [+ REPLY ...]      the answer to poll N; several in one write
  poll N: split [K] REPLY [+ ...]  first K bytes (default half) answer poll N,
                                   the rest answers poll N+1
  poll N: vanish MS                no answer; the device goes away for MS ms
  poll N-M: ...                    the same answer to each of polls N to M
  at MS: passage CAR [sensor S] [badsum]   a car crosses the line MS ms after
                                   start; reported by the following polls
  at MS: vanish DURATION           the device goes away for DURATION ms
  at MS: flood RATE DURATION       RATE telegrams a second nobody asked for
                                   (car 1 at the unit's time) for DURATION ms
REPLY: telegram CAR TIME [sensor S] [badsum] | status | ack | silent | auto |
       raw HEX   (CAR 0..15; TIME 32-bit, decimal or 0x hex; auto is what the
       unit answers unscripted: the oldest unreported passage, else status)
)";
}

} // namespace sim
