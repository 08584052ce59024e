// The examples of ovalis.ini in the README and in the manual pages, pasted
// as they stand into a file and read by the program's own start-up read:
// none may give a problem line, each value must reach the setting its key
// names, and every key must be one the program reads. The manual names
// every section the program reads.
#include "session/StartupSettings.h"
#include "support/TempFolder.h"
#include "timing/programme_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using session::StartupSettings;
namespace fs = std::filesystem;

namespace {

// Set by the build as a macro; the test reads the pages from the source tree.
const fs::path SourceDir = OVALIS_SOURCE_DIR;

// One fenced block, with the file and line of its opening fence so that a failure can be found in
// the page.
struct Example {
    std::string where; // "README.md:342"
    std::string text;
};

// A file that cannot be opened gives no lines and no error; the tests notice by finding no
// examples or no section names.
std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // The file is opened in binary mode, so a carriage return before the line feed stays and
        // is cut here. Left in, it would keep a fence or a section line from being recognised.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Nothing is trimmed: a blank or a comment after the bracket makes it no section line, and neither
// is "[]", which has no name.
bool isSectionLine(const std::string& line) {
    return line.size() > 2 && line.front() == '[' && line.back() == ']';
}

// The fenced blocks of a file; with a language, those fenced ```ini, else
// those whose first line that is not blank is a section, as a manual page
// has them.
std::vector<Example> blocksOf(const fs::path& file, const std::string& language) {
    const std::vector<std::string> lines = linesOf(file);
    std::vector<Example> examples;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the line begins with a fence.
        if (lines[i].rfind("```", 0) != 0)
            continue;
        // The whole line must match, so a fence with anything after the language is not taken.
        const bool wanted = lines[i] == "```" + language;
        const std::size_t opened = i;
        std::string text;
        // Moves the outer index on to the closing fence, which the outer loop then steps over.
        // Otherwise the closing fence would be taken for the opening of the next block. A block
        // left open runs to the end of the file.
        for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i)
            text += lines[i] + "\n";
        // Skips blank lines and the first line's indentation. A block with nothing but blanks has
        // an empty first line and so is no section.
        const std::size_t first = text.find_first_not_of(" \t\n");
        const std::string firstLine =
            first == std::string::npos ? "" : text.substr(first, text.find('\n', first) - first);
        if (language.empty() ? isSectionLine(firstLine) : wanted)
            examples.push_back({file.filename().string() + ":" + std::to_string(opened + 1), text});
    }
    return examples;
}

using Check = std::function<bool(const StartupSettings&, const std::string& value)>;

// One key of the file and the test of its effect: reached is given the settings read and the text
// after the equals sign, not the key's name.
struct Key {
    const char* section;
    std::string key; // "*": any key
    Check reached;
};

// Reads up to the first character that is no digit, so "20 ; laps" gives 20 and text without a
// number gives 0. What follows a number has to be caught elsewhere.
int number(const std::string& text) {
    return std::atoi(text.c_str());
}

// Every key the start-up reads, with what its value must have become.
std::vector<Key> knownKeys() {
    std::vector<Key> keys = {
        {"Record", "Folder",
         [](const StartupSettings& s, const std::string& v) {
             // Only the last part of the folder read is compared, as it may be a longer path than
             // the one written. An example therefore has to name a single folder.
             return !s.recordFolder.empty() && fs::path(s.recordFolder).filename() == v;
         }},
        {"Record", "Track",
         [](const StartupSettings& s, const std::string& v) { return s.recordTrack == v; }},
        {"Scoreboard", "Port",
         [](const StartupSettings& s, const std::string& v) {
             return s.scoreboard.port == number(v);
         }},
        {"Scoreboard", "Address",
         [](const StartupSettings& s, const std::string& v) { return s.scoreboard.address == v; }},
        {"Speech", "Enabled",
         [](const StartupSettings& s, const std::string& v) {
             // Anything but "1" is expected to mean off. A refused "true" that leaves speech off
             // passes here, and only the reader's problem line gives it away.
             return s.speech.enabled == (v == "1");
         }},
        {"Speech", "Cars",
         [](const StartupSettings& s, const std::string& v) {
             // The list is written out again in the order it was stored: a "2,1" kept as 1 and 2
             // becomes "1,2" and does not match.
             std::string cars;
             for (const int car : s.speech.cars)
                 cars += (cars.empty() ? "" : ",") + std::to_string(car);
             return cars == v;
         }},
        {"Speech", "Locale",
         [](const StartupSettings& s, const std::string& v) { return s.speech.locale == v; }},
        {"Speech", "Voice",
         [](const StartupSettings& s, const std::string& v) { return s.speech.voice == v; }},
        {"Speech", "Announce",
         [](const StartupSettings& s, const std::string& v) {
             return s.speech.onlyBest == (v == "best");
         }},
        {"Speech", "Rate",
         [](const StartupSettings& s, const std::string& v) {
             // The rate must have been set at all, and it is compared exactly, so the reader has
             // to arrive at the same double as strtod.
             return s.speech.rate && *s.speech.rate == std::strtod(v.c_str(), nullptr);
         }},
        {"Race", "Laps",
         [](const StartupSettings& s, const std::string& v) { return s.race.laps == number(v); }},
        {"Race", "Minutes",
         [](const StartupSettings& s, const std::string& v) {
             return s.race.minutes == number(v);
         }},
        {"Ports", "*",
         [](const StartupSettings& s, const std::string& v) {
             // The check does not know the key, so it is content if any of the ports has this
             // value.
             return std::any_of(s.ports.begin(), s.ports.end(),
                                [&](const auto& port) { return port.second == v; });
         }},
    };
    // Cars 1 and 2 have no key here, so an example with Car1 is reported as read by nobody. The
    // number is captured by value because the check is called after the loop has ended.
    for (int car = 3; car <= 8; ++car)
        keys.push_back({"Drivers", "Car" + std::to_string(car),
                        [car](const StartupSettings& s, const std::string& v) {
                            return s.driverNames.of(car) == v;
                        }});
    for (int n = 1; n <= timing::MaxSessions; ++n)
        keys.push_back({"Programme", "Session" + std::to_string(n),
                        [n](const StartupSettings& s, const std::string& v) {
                            // The count is tested before the access: Session3 in a programme of
                            // two fails here instead of reading past the end. Keys count from 1,
                            // the sessions from 0.
                            return s.programme && n <= s.programme->count() &&
                                   timing::sessionOf(v) ==
                                       s.programme->sessions()[std::size_t(n - 1)];
                        }});
    keys.push_back({"Programme", "Current", [](const StartupSettings& s, const std::string& v) {
                        // The file counts sessions from 1 and the programme from 0, so Current=2
                        // needs current() to be 1.
                        return s.programme && s.programme->current() + 1 == number(v);
                    }});
    keys.push_back({"Programme", "State", [](const StartupSettings& s, const std::string& v) {
                        return s.programme && timing::stateOf(v) == s.programme->state();
                    }});
    keys.push_back({"Programme", "Since", [](const StartupSettings& s, const std::string& v) {
                        return s.programme && s.programme->since() == v;
                    }});
    return keys;
}

// What is wrong with an example pasted into ovalis.ini as it stands; empty
// when nothing is.
std::vector<std::string> problemsOf(const std::string& text) {
    TempFolder folder;
    const std::string file = folder.file("ovalis.ini");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is read. Binary mode keeps the example's bytes as they are.
    std::ofstream(file, std::ios::binary) << text;
    const StartupSettings settings = session::readStartupSettings(file);
    std::vector<std::string> problems = settings.problems;
    if (settings.fileState != session::IniFile::LoadResult::Loaded)
        problems.push_back("the file is not read");
    // The scoreboard and the race each carry a problem text of their own, which is gathered here
    // with the general list.
    for (const std::string& problem : {settings.scoreboard.problem, settings.race.problem})
        if (!problem.empty())
            problems.push_back(problem);

    const std::vector<Key> keys = knownKeys();
    // Goes through the example's own text a second time, so that a key the start-up passes over in
    // silence is noticed too.
    std::string section;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() == ';')
            continue;
        if (isSectionLine(line)) {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // Split at the first equals sign and not trimmed: a value may contain another one, while
        // "Laps = 20" gives the key "Laps " with a blank, which matches no entry.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            problems.push_back("neither a section, a key nor a comment: " + line);
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        // A key before the first section is looked up under an empty name and is found nowhere.
        const auto known = std::find_if(keys.begin(), keys.end(), [&](const Key& k) {
            return k.section == section && (k.key == "*" || k.key == key);
        });
        if (known == keys.end())
            problems.push_back("[" + section + "] " + key + " is read by nobody");
        else if (!known->reached(settings, value))
            problems.push_back("[" + section + "] " + line + " does not reach its setting");
    }
    return problems;
}

// Empty for no problems, so a test can compare with "" and a failure prints one problem to a line.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

} // namespace

TEST(DocumentedSettings, EveryExampleWorksWhenPastedAsItStands) {
    std::vector<Example> examples = blocksOf(SourceDir / "README.md", "ini");
    // Kept so that the check after the manual pages can tell whether they added any; without it
    // the README's examples alone would hide a manual in which none are found.
    const std::size_t inReadme = examples.size();
    EXPECT_GE(inReadme, 1u) << "the README's examples are found";
    for (const fs::directory_entry& page : fs::directory_iterator(SourceDir / "packaging" / "man"))
        if (page.path().extension() == ".scd")
            for (Example& example : blocksOf(page.path(), ""))
                examples.push_back(std::move(example));
    EXPECT_GT(examples.size(), inReadme) << "the manual's examples are found";
    std::vector<std::string> sections;
    for (const Example& example : examples) {
        EXPECT_EQ(joined(problemsOf(example.text)), "") << example.where << ":\n" << example.text;
        std::istringstream lines(example.text);
        for (std::string line; std::getline(lines, line);)
            if (isSectionLine(line))
                sections.push_back(line);
    }
    // Asks for one section by name, as a lost example would otherwise leave the loop with less to
    // check and still pass.
    EXPECT_NE(std::find(sections.begin(), sections.end(), "[Race]"), sections.end())
        << "a race has its example";
}

// The rule above catches what a racer ran into.
TEST(DocumentedSettings, AnExampleThatFailsIsSeen) {
    struct Case {
        const char* what;
        std::string text;
    };
    // The examples fail in different ways: through the reader's problem lines, through a value
    // that does not arrive, or through a key or line the second pass does not know. Each needs at
    // least one problem, whichever way it is found.
    const Case cases[] = {
        {"a comment after a value",
         "[Race]\nLaps=20        ; a lap race: the first car to complete 20 laps wins\n"},
        {"both kinds of race at once", "[Race]\nLaps=20\n; or\nMinutes=10\n"},
        {"a key nobody reads", "[Race]\nRounds=20\n"},
        {"a key in the wrong section", "[Record]\nLaps=20\n"},
        {"a value out of range", "[Scoreboard]\nPort=81320\n"},
        {"a value that reaches another setting than it says", "[Speech]\nCars=2,1\n"},
        {"a line that is none of an ini file", "[Speech]\nEnabled 1\n"},
        {"a value refused, its setting left at a default that looks alike",
         "[Speech]\nEnabled=true\n"},
    };
    for (const Case& c : cases)
        EXPECT_NE(problemsOf(c.text), std::vector<std::string>{}) << c.what;
    // The counterpart: the comment on its own line passes, so the cases above do not fail merely
    // because everything does.
    EXPECT_EQ(problemsOf("[Race]\n; twenty laps\nLaps=20\n"), std::vector<std::string>{});
}

TEST(DocumentedSettings, TheManualNamesEverySectionTheProgramReads) {
    const std::vector<std::string> lines =
        linesOf(SourceDir / "packaging" / "man" / "ovalis.1.scd");
    std::string page;
    for (const std::string& line : lines)
        page += line + "\n";
    // This section has no entry among the known keys, so it is added by hand; the others come from
    // the table, each once.
    std::vector<std::string> sections{"TApplication.Form1"};
    for (const Key& key : knownKeys())
        if (std::find(sections.begin(), sections.end(), key.section) == sections.end())
            sections.push_back(key.section);
    // The asterisks are the page source's mark for bold, so a section mentioned only in plain text
    // or inside an example does not count as named.
    for (const std::string& section : sections)
        EXPECT_NE(page.find("*[" + section + "]*"), std::string::npos) << section;
}
