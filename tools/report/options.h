// The report's command line, read apart from the program so that help,
// version and a refusal are answered before the toolkit starts.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace report {

struct Options {
    bool help = false;
    bool version = false;
    std::string record;    // the race record to read (the first, with several)
    std::string chartPath; // -o; empty: beside the record, with .png
    // Every record named, in order; more than one are the sessions of an
    // evening, printed together, without a chart.
    std::vector<std::string> records;
    // The records database ("ovalis.sqlite" in the race record's folder):
    std::string importFolder = {};          // --import: its race files into its database
    std::vector<std::string> evenings = {}; // --evening DATE, each once: the evenings
    std::string driver = {};                // --driver NAME: a driver's evenings
    std::string track = "Strecke";          // --track NAME: for --import and --driver
    std::string recordsFolder = ".";        // --records FOLDER: where the database is

    bool readsDatabase() const { return !evenings.empty() || !driver.empty(); }
};

// What was wrong with the command line, in German, without the program's
// name; the usage goes with it.
class OptionError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The arguments after the program's name. Help and version are answered as
// soon as they are met, whatever follows them.
Options parseOptions(const std::vector<std::string>& args);

// The help: usage, what the tool does, then one option a line, two blanks
// in, as the other programs' help; the manual's OPTIONS are written from it.
std::string usageText();

} // namespace report
