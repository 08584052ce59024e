// Everything the program takes from "ovalis.ini" before the window exists,
// from one read of the file: the port-name overrides, the race record's
// folder, the scoreboard, the speech output and the names of cars 3 to 8.
// The window's own session values are restored later from the same read
// document by the property storage. No Qt: the settings' rules are tested
// alone.
#pragma once

#include "session/IniFile.h"
#include "timing/driver_name.h"
#include "timing/programme.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace session {

// The session file, relative to the folder the program starts in.
inline constexpr const char* SessionFileName = "ovalis.ini";

// "[Scoreboard]": the live standings page. Off unless "Port=" is given.
struct ScoreboardSettings {
    int port = 0; // 0: off, nothing listens
    std::string address = "127.0.0.1";
    // Why a given "Port=" cannot be used (not a number, out of range);
    // empty when it can, or when none is given.
    std::string problem;

    bool enabled() const { return port > 0; }
};

// "[Speech]": spoken lap times. Off unless "Enabled=1".
struct SpeechSettings {
    bool enabled = false;
    std::vector<int> cars{1, 2}; // announced cars, 1 to 8, ascending, each once
    std::string locale = "de_DE";
    std::string voice;          // empty: the engine's default for the locale
    std::optional<double> rate; // -1.0 to 1.0; none: the engine's default
    // "Announce=best": only personal bests and fastest laps (and the news of
    // the link) are said; "all", the default, says every lap.
    bool onlyBest = false;
};

// "[Race]": a race that ends, "Laps=" (1 to 999) or "Minutes=" (1 to 600).
// Neither, or a value that cannot be used: open practice.
struct RaceSettings {
    int laps = 0;
    int minutes = 0;
    // What in the section cannot be used ("Laps=abc"), the value cut short
    // when long; empty when it can, or when the section is missing.
    std::string problem;
};

// The session file as one read left it: the document only where it was
// read.
struct LoadedSessionFile {
    IniFile::LoadResult state = IniFile::LoadResult::Missing;
    std::shared_ptr<const IniFile> document;
};

// Reads the file; never fails (out of memory counts as Unreadable).
LoadedSessionFile loadSessionFile(const std::string& iniFileName) noexcept;

struct StartupSettings {
    IniFile::LoadResult fileState = IniFile::LoadResult::Missing;
    // The file as read, for the window's restore; empty where it was not
    // read (missing, refused), and in settings made from a document given.
    std::shared_ptr<const IniFile> document;
    // "[Ports]": port name to device, in file order, each name once.
    std::vector<std::pair<std::string, std::string>> ports;
    // "[Record]" "Folder=", made absolute; empty: no record.
    std::string recordFolder;
    // "[Record]" "Track=": the layout the records across evenings are kept
    // for; "Strecke" when none is named. Cut as a driver's name is.
    std::string recordTrack = "Strecke";
    ScoreboardSettings scoreboard;
    SpeechSettings speech;
    RaceSettings race;
    // "[Drivers]" "Car3=" to "Car8=", indexed by car number; cars 1 and 2
    // take the window's name fields.
    timing::FileDriverNames driverNames;
    // "[Programme]": the evening's sessions and where it stands, kept by
    // the race director's page; none without the section (the evening
    // "[Race]" describes).
    std::optional<timing::Programme> programme;
    // One status-log line per value that is given but cannot be used, with
    // the value cut short and what is taken instead ("Sprachausgabe: Rate=2
    // ist keine Zahl ..."). A "Port=" that cannot be used is in
    // scoreboard.problem instead: then nothing listens.
    std::vector<std::string> problems;
};

// The settings of a read document; the defaults where a section, a key or
// the file is missing or a value cannot be used.
StartupSettings startupSettingsOf(const IniFile& ini, IniFile::LoadResult fileState);

// Why the start-up did not read the file, in a few words for a message;
// empty when it was read or is missing (a first start is no problem).
std::string refusalOf(IniFile::LoadResult fileState);

// Reads the file once. Never fails: a missing, unreadable or damaged file,
// or running out of memory, gives the defaults (fileState says which).
StartupSettings readStartupSettings(const std::string& iniFileName) noexcept;

} // namespace session
