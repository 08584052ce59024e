// The simulator's command line.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/control_unit.h"

namespace sim {

struct Options {
    bool help = false;
    bool version = false;
    std::string linkPath;                  // --link
    std::optional<std::string> scriptPath; // --script, "-" for stdin
    std::string logPath;                   // --log
    std::optional<double> exitAfterSeconds;
    // A pseudo-terminal delivers at once; a real line at 19200 baud takes
    // about this long to carry a poll and a telegram back. The timer looks for
    // waiting bytes right after it polls and relies on the answer not being
    // there yet.
    double replyDelayMs = 10.0;
    bool carsGiven = false;            // without --cars, script mode drives no cars
    std::vector<TimedAction> vanishes; // --vanish and --unplug-at, merged into the script
    UnitConfig unit;
};

class OptionError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

Options ParseOptions(const std::vector<std::string>& args);

// "1:8000:1000,2:7500:800"; "none" or "" for an empty track.
std::vector<CarSetting> ParseCars(const std::string& text);
// "badsum=0.1,split=0.05,double=0.05,car=0.02"
FaultRates ParseFaults(const std::string& text);

std::string UsageText();

} // namespace sim
