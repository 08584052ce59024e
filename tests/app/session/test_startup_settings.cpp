// The start-up settings as the one read of "ovalis.ini" gives them: the port
// names, the race record's folder, the scoreboard, the speech output and the
// names of cars 3 to 8, with the defaults wherever the file cannot serve.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "session/StartupSettings.h"
#include "support/TempFolder.h"

// The address-space limit below cannot be combined with the shadow memory of
// the address sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define OVALIS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer by a macro, Clang through __has_feature, which stands in a nested
// #if because a preprocessor without it could not parse the call. The out-of-memory test uses the
// result to skip itself.
#define OVALIS_ADDRESS_SANITIZER 1
#endif
#endif

using session::IniFile;
using session::readStartupSettings;
using session::StartupSettings;
namespace fs = std::filesystem;

namespace {

using Ports = std::vector<std::pair<std::string, std::string>>;

// A test hands over a file's content and compares the settings read from it, so a table row covers
// parsing, checking and defaults together.
class StartupSettingsFile : public testing::Test {
protected:
    // The settings of a file of that content; nullopt: no file.
    StartupSettings read(const std::optional<std::string>& content) {
        // The row before may have left a file, and nullopt must really mean none; remove_all also
        // accepts a path where nothing exists.
        fs::remove_all(path);
        if (content)
            writeBytes(path, *content);
        return readStartupSettings(path);
    }

    TempFolder folder;
    std::string path = folder.file("ovalis.ini");
};

TEST_F(StartupSettingsFile, PortsAreTheFirstOfEqualKeysInAnyLetterCaseAndAnySection) {
    struct Case {
        const char* what;
        std::string content;
        Ports expected;
    };
    // In the last row the second section is joined to the first: Com7 is already known as COM7 and
    // is dropped, COM9 is appended. The result is a vector of pairs compared in sequence, so file
    // order and the spelling of the first key count as well.
    const std::vector<Case> cases = {
        {"no section", "[TApplication.Form1]\r\nCOM1=/dev/x\r\n", {}},
        {"the first of equal keys, blanks stripped, in file order",
         "[Ports]\r\nCOM7=/dev/serial/by-id/first\r\ncom7=/dev/serial/by-id/second\r\n"
         " COM8 = /dev/pts/80\r\nCOM8=/dev/pts/81\r\n",
         {{"COM7", "/dev/serial/by-id/first"}, {"COM8", "/dev/pts/80"}}},
        {"a second section of the name adds only new names",
         "[Ports]\r\nCOM7=/dev/ttyUSB3\r\n\r\n[TApplication.Form1]\r\n"
         "ledt1DriverName_Text=Anna\r\n\r\n[ports]\r\nCom7=/dev/ttyUSB4\r\nCOM9=/dev/pts/90\r\n",
         {{"COM7", "/dev/ttyUSB3"}, {"COM9", "/dev/pts/90"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.content).ports, c.expected) << c.what;
}

TEST_F(StartupSettingsFile, RecordFolderIsReadAgainstTheStartFolder) {
    // The expected paths are built from the folder the test runs in. An empty Folder is not taken
    // as a relative path: like a missing one it gives an empty string, not the start folder.
    const std::string cwd = fs::current_path().string();
    struct Case {
        const char* what;
        std::optional<std::string> content;
        std::string folder;
    };
    // Dots are resolved, so ./a/../races/ ends in races, and its closing separator stays; the
    // empty last part of the expected path adds the same one. The absolute row is left out on
    // Windows, where a path that starts with a bare slash is not absolute.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, ""},
        {"no section", "[Ports]\r\nCOM9=/dev/null\r\n", ""},
        {"an empty value", "[Record]\r\nFolder=\r\n", ""},
        {"relative to the start folder", "[Record]\r\nFolder=races\r\n",
         (fs::path(cwd) / "races").string()},
        {"relative with dots", "[Record]\r\nFolder=./a/../races/\r\n",
         (fs::path(cwd) / "races" / "").string()},
        {"letter case of section and key", "[RECORD]\r\nfolder = races\r\n",
         (fs::path(cwd) / "races").string()},
#ifndef _WIN32
        {"absolute", "[Record]\r\nFolder=/srv/club races\r\n", "/srv/club races"},
#endif
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.content).recordFolder, c.folder) << c.what;
}

TEST_F(StartupSettingsFile, TheRecordsTrackIsNamedOrStrecke) {
    struct Case {
        const char* what;
        std::optional<std::string> content;
        std::string track;
    };
    // An empty value counts as missing and gives the default, and of 60 characters the first 40
    // are kept.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, "Strecke"},
        {"no key", "[Record]\r\nFolder=races\r\n", "Strecke"},
        {"an empty value", "[Record]\r\nTrack=\r\n", "Strecke"},
        {"a name", "[Record]\r\nTrack=Keller-Oval\r\n", "Keller-Oval"},
        {"cut as a driver's name", "[Record]\r\nTrack=" + std::string(60, 'x') + "\r\n",
         std::string(40, 'x')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.content).recordTrack, c.track) << c.what;
}

TEST_F(StartupSettingsFile, ScoreboardIsOffUnlessAUsablePortIsGiven) {
    struct Case {
        const char* what;
        std::string section; // the lines of "[Scoreboard]"
        // 0 stands for no scoreboard, whether no port was given or it could not be used; the
        // problem column tells the two apart.
        int port;
        std::string address;
        bool problem;
    };
    // Ports run from 1 to 65535 and the whole value has to be a number, so 80x is refused and not
    // read as 80. 99999999999 is beyond a 32-bit int and must not wrap round into the valid range.
    // A missing Port is silent but an empty one is a problem, while an empty Address just gives
    // 127.0.0.1.
    const std::vector<Case> cases = {
        {"no keys", "", 0, "127.0.0.1", false},
        {"a port", "Port=8080\r\n", 8080, "127.0.0.1", false},
        {"a port with blanks and an address", "port = 8081 \r\nAddress= 0.0.0.0\r\n", 8081,
         "0.0.0.0", false},
        {"the highest port", "Port=65535\r\n", 65535, "127.0.0.1", false},
        {"the lowest port", "Port=1\r\n", 1, "127.0.0.1", false},
        {"port 0", "Port=0\r\n", 0, "127.0.0.1", true},
        {"beyond the highest port", "Port=65536\r\n", 0, "127.0.0.1", true},
        {"negative", "Port=-80\r\n", 0, "127.0.0.1", true},
        {"not a number", "Port=http\r\n", 0, "127.0.0.1", true},
        {"a number with text behind it", "Port=80x\r\n", 0, "127.0.0.1", true},
        {"empty", "Port=\r\n", 0, "127.0.0.1", true},
        {"far beyond an int", "Port=99999999999\r\n", 0, "127.0.0.1", true},
        {"an empty address keeps the default", "Port=8080\r\nAddress=\r\n", 8080, "127.0.0.1",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const session::ScoreboardSettings scoreboard =
            read("[Scoreboard]\r\n" + c.section).scoreboard;
        EXPECT_EQ(scoreboard.port, c.port);
        EXPECT_EQ(scoreboard.enabled(), c.port > 0);
        EXPECT_EQ(scoreboard.address, c.address);
        // Here it matters only whether there is a text; the exact wording for a bad port is
        // compared in the test of unusable values.
        EXPECT_EQ(!scoreboard.problem.empty(), c.problem) << scoreboard.problem;
    }
}

TEST_F(StartupSettingsFile, RaceIsPracticeUnlessOneUsableLimitIsGiven) {
    struct Case {
        const char* what;
        std::string section; // the lines of "[Race]"
        int laps;
        int minutes;
        // Empty when there is nothing to report, otherwise the given key and value, or both pairs
        // when Laps and Minutes are given together.
        std::string problem;
    };
    // Laps may be 1 to 999 and minutes 1 to 600; with both given neither is used, so 20 and 10 end
    // as 0 and 0. The cut counts characters, not bytes: 39 x, an ä and a z make 41, so the z goes
    // and the two bytes of the ä stay together before the ellipsis.
    const std::vector<Case> cases = {
        {"no keys", "", 0, 0, ""},
        {"a lap race", "Laps=20\r\n", 20, 0, ""},
        {"a time race with blanks", "minutes = 10 \r\n", 0, 10, ""},
        {"the fewest laps", "Laps=1\r\n", 1, 0, ""},
        {"the most laps", "Laps=999\r\n", 999, 0, ""},
        {"the longest time", "Minutes=600\r\n", 0, 600, ""},
        {"not a number", "Laps=abc\r\n", 0, 0, "Laps=abc"},
        {"no laps", "Laps=0\r\n", 0, 0, "Laps=0"},
        {"too many laps", "Laps=1000\r\n", 0, 0, "Laps=1000"},
        {"too long", "Minutes=601\r\n", 0, 0, "Minutes=601"},
        {"a fraction", "Minutes=1.5\r\n", 0, 0, "Minutes=1.5"},
        {"empty", "Laps=\r\n", 0, 0, "Laps="},
        {"both", "Laps=20\r\nMinutes=10\r\n", 0, 0, "Laps=20 Minutes=10"},
        {"a long value is cut", "Laps=" + std::string(300, '7') + "\r\n", 0, 0,
         "Laps=" + std::string(40, '7') + "\u2026"},
        {"cut between characters, not inside one", "Laps=" + std::string(39, 'x') + "\xc3\xa4z\r\n",
         0, 0, "Laps=" + std::string(39, 'x') + "\xc3\xa4\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const session::RaceSettings race = read("[Race]\r\n" + c.section).race;
        EXPECT_EQ(race.laps, c.laps);
        EXPECT_EQ(race.minutes, c.minutes);
        EXPECT_EQ(race.problem, c.problem);
    }
    // Without a file there is nothing to complain about, unlike a limit that is given but
    // unusable.
    EXPECT_EQ(read(std::nullopt).race.problem, "");
}

TEST_F(StartupSettingsFile, SpeechIsOffUnlessEnabledAndKeepsUsableValuesOnly) {
    struct Case {
        const char* what;
        std::string section; // the lines of "[Speech]"
        bool enabled;
        std::vector<int> cars;
        std::string locale;
        std::string voice;
        // nullopt leaves the rate to the speech engine. 0 could not serve for that, as it lies
        // inside the accepted range of -1 to 1.
        std::optional<double> rate;
        bool onlyBest = false;
    };
    // Cars is read piece by piece: 5,1 ,5,3 gives 1, 3, 5, and of 0,9,x,8,-1 just 8 remains; with
    // nothing usable left the default 1, 2 holds. A rate needs a point, so 0,5 is refused and not
    // read as 0. For Announce, anything but best means every lap.
    const std::vector<Case> cases = {
        {"no keys", "", false, {1, 2}, "de_DE", "", std::nullopt},
        {"enabled", "Enabled=1\r\n", true, {1, 2}, "de_DE", "", std::nullopt},
        {"only 1 enables", "Enabled=yes\r\n", false, {1, 2}, "de_DE", "", std::nullopt},
        {"0 is off", "Enabled=0\r\n", false, {1, 2}, "de_DE", "", std::nullopt},
        {"cars sorted, each once, blanks allowed",
         "Cars= 5,1 ,5,3\r\n",
         false,
         {1, 3, 5},
         "de_DE",
         "",
         std::nullopt},
        {"cars outside 1 to 8 and no numbers left out",
         "Cars=0,9,x,8,-1\r\n",
         false,
         {8},
         "de_DE",
         "",
         std::nullopt},
        {"no usable car keeps the default",
         "Cars=0,9\r\n",
         false,
         {1, 2},
         "de_DE",
         "",
         std::nullopt},
        {"an empty list keeps the default", "Cars=\r\n", false, {1, 2}, "de_DE", "", std::nullopt},
        {"locale and voice",
         "Locale=en_GB\r\nVoice= Anna \r\n",
         false,
         {1, 2},
         "en_GB",
         "Anna",
         std::nullopt},
        {"an empty locale keeps the default",
         "Locale=\r\n",
         false,
         {1, 2},
         "de_DE",
         "",
         std::nullopt},
        {"a rate", "Rate=0.5\r\n", false, {1, 2}, "de_DE", "", 0.5},
        {"the lowest rate", "Rate=-1\r\n", false, {1, 2}, "de_DE", "", -1.0},
        {"the highest rate", "Rate=1.0\r\n", false, {1, 2}, "de_DE", "", 1.0},
        {"a rate beyond 1", "Rate=1.5\r\n", false, {1, 2}, "de_DE", "", std::nullopt},
        {"a rate with a decimal comma", "Rate=0,5\r\n", false, {1, 2}, "de_DE", "", std::nullopt},
        {"a rate that is no number", "Rate=fast\r\n", false, {1, 2}, "de_DE", "", std::nullopt},
        {"only the best laps", "Announce=best\r\n", false, {1, 2}, "de_DE", "", std::nullopt, true},
        {"best in any case, with blanks",
         "Announce= Best \r\n",
         false,
         {1, 2},
         "de_DE",
         "",
         std::nullopt,
         true},
        {"all laps", "Announce=all\r\n", false, {1, 2}, "de_DE", "", std::nullopt, false},
        {"an unknown choice says every lap",
         "Announce=bestzeit\r\n",
         false,
         {1, 2},
         "de_DE",
         "",
         std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The section name in small letters makes the whole table also check that sections are
        // found in any letter case.
        const session::SpeechSettings speech = read("[speech]\r\n" + c.section).speech;
        EXPECT_EQ(speech.enabled, c.enabled);
        EXPECT_EQ(speech.cars, c.cars);
        EXPECT_EQ(speech.locale, c.locale);
        EXPECT_EQ(speech.voice, c.voice);
        // Comparing doubles exactly works here because the accepted rates 0.5, -1 and 1 have exact
        // binary forms.
        EXPECT_EQ(speech.rate, c.rate);
        EXPECT_EQ(speech.onlyBest, c.onlyBest);
    }
}

// A value that is given but cannot be used is one status-log line that
// quotes it, cut short, and says what is taken instead; the rest of the
// settings are read as ever.
TEST_F(StartupSettingsFile, EachUnusableValueIsOneLineAndTheDefault) {
    const std::string longPort(100000, '8');
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> problems;
        // From this column on the defaults are what an unusable value leaves behind, so a row can
        // stop after its problems. A row that changes a later column has to repeat the ones before
        // it.
        std::string address = "127.0.0.1"; // what the scoreboard listens on
        std::optional<double> rate = std::nullopt;
        std::vector<int> cars{1, 2};
        std::string locale = "de_DE";
    };
    // This text and the next end inside their section, so a key appended to one belongs to it.
    // When both are joined, a key has to follow its own section directly.
    const std::string speech = "[Speech]\r\nEnabled=1\r\n";
    const std::string board = "[Scoreboard]\r\nPort=8132\r\n";
    const std::vector<Case> cases = {
        {"usable values say nothing",
         speech + "Rate=-0.25\r\nCars=3,1\r\nLocale=en_GB\r\n" + board + "Address=0.0.0.0\r\n",
         {},
         "0.0.0.0",
         -0.25,
         {1, 3},
         "en_GB"},
        {"a rate beyond 1",
         speech + "Rate=2\r\n",
         {"Sprachausgabe: Rate=2 ist keine Zahl von -1.0 bis 1.0 (mit Punkt), es gilt die des "
          "Sprachmoduls"}},
        {"a rate with a decimal comma",
         speech + "Rate=0,5\r\n",
         {"Sprachausgabe: Rate=0,5 ist keine Zahl von -1.0 bis 1.0 (mit Punkt), es gilt die des "
          "Sprachmoduls"}},
        {"a rate that is not a number",
         speech + "Rate=nan\r\n",
         {"Sprachausgabe: Rate=nan ist keine Zahl von -1.0 bis 1.0 (mit Punkt), es gilt die des "
          "Sprachmoduls"}},
        {"a rate with an exponent",
         speech + "Rate=1e-1\r\n",
         {"Sprachausgabe: Rate=1e-1 ist keine Zahl von -1.0 bis 1.0 (mit Punkt), es gilt die des "
          "Sprachmoduls"}},
        {"cars outside 1 to 8",
         speech + "Cars=0,9,-1\r\n",
         {"Sprachausgabe: Cars=0,9,-1 ist keine Liste der Autos 1 bis 8, angesagt werden 1,2"}},
        {"some cars usable: those are taken",
         speech + "Cars=4,x,2\r\n",
         {"Sprachausgabe: Cars=4,x,2 ist keine Liste der Autos 1 bis 8, angesagt werden 2,4"},
         "127.0.0.1",
         std::nullopt,
         {2, 4}},
        {"no cars",
         speech + "Cars=\r\n",
         {"Sprachausgabe: Cars= ist keine Liste der Autos 1 bis 8, angesagt werden 1,2"}},
        {"enabled as a word",
         "[Speech]\r\nEnabled=true\r\n",
         {"Sprachausgabe: Enabled=true ist weder 0 noch 1, die Sprachausgabe bleibt aus"}},
        {"an unknown choice of laps to say",
         speech + "Announce=bestzeit\r\n",
         {"Sprachausgabe: Announce=bestzeit ist weder all noch best, angesagt wird jede Runde"}},
        {"a locale of another shape",
         speech + "Locale=Deutsch (Schweiz)\r\n",
         {"Sprachausgabe: Locale=Deutsch (Schweiz) ist keine Sprache wie de_DE, es gilt de_DE"}},
        {"a locale no engine has is the engine's to say",
         speech + "Locale=xx_YY\r\n",
         {},
         "127.0.0.1",
         std::nullopt,
         {1, 2},
         "xx_YY"},
        {"a group address",
         board + "Address=224.0.0.1\r\n",
         {"Anzeigetafel: Address=224.0.0.1 ist eine Gruppenadresse (Multicast), es gilt "
          "127.0.0.1"}},
        {"the last group address",
         board + "Address=239.255.255.255\r\n",
         {"Anzeigetafel: Address=239.255.255.255 ist eine Gruppenadresse (Multicast), es gilt "
          "127.0.0.1"}},
        {"the first address after the groups", board + "Address=240.0.0.1\r\n", {}, "240.0.0.1"},
        {"the broadcast address",
         board + "Address=255.255.255.255\r\n",
         {"Anzeigetafel: Address=255.255.255.255 ist die Rundrufadresse (Broadcast), es gilt "
          "127.0.0.1"}},
        {"an IPv6 group address",
         board + "Address=ff02::1\r\n",
         {"Anzeigetafel: Address=ff02::1 ist eine Gruppenadresse (Multicast), es gilt 127.0.0.1"}},
        {"an IPv4 address written as IPv6",
         board + "Address=::FFFF:127.0.0.2\r\n",
         {},
         "127.0.0.2"},
        {"a group address written as IPv6",
         board + "Address=::ffff:224.0.0.1\r\n",
         {"Anzeigetafel: Address=::ffff:224.0.0.1 ist eine Gruppenadresse (Multicast), es gilt "
          "127.0.0.1"}},
        {"IPv6 loopback is the server's", board + "Address=::1\r\n", {}, "::1"},
        {"a host name",
         board + "Address=localhost\r\n",
         {"Anzeigetafel: Address=localhost ist keine IP-Adresse, es gilt 127.0.0.1"}},
        {"a part beyond 255",
         board + "Address=127.0.0.256\r\n",
         {"Anzeigetafel: Address=127.0.0.256 ist keine IP-Adresse, es gilt 127.0.0.1"}},
        {"a long address, cut",
         board + "Address=" + std::string(100000, '1') + "\r\n",
         {"Anzeigetafel: Address=" + std::string(40, '1') +
          "… ist keine IP-Adresse, es gilt 127.0.0.1"}},
        {"a long port is the port's problem, not here",
         "[Scoreboard]\r\nPort=" + longPort + "\r\n",
         {}},
        {"one line each, in the order of the file",
         board + "Address=224.0.0.1\r\n" + speech + "Rate=2\r\nCars=9\r\n",
         {"Anzeigetafel: Address=224.0.0.1 ist eine Gruppenadresse (Multicast), es gilt 127.0.0.1",
          "Sprachausgabe: Cars=9 ist keine Liste der Autos 1 bis 8, angesagt werden 1,2",
          "Sprachausgabe: Rate=2 ist keine Zahl von -1.0 bis 1.0 (mit Punkt), es gilt die des "
          "Sprachmoduls"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StartupSettings settings = read(c.content);
        // The lines are compared in sequence. In the last row the address comes first, then Cars,
        // then Rate, although Rate stands before Cars in the file.
        EXPECT_EQ(settings.problems, c.problems);
        EXPECT_EQ(settings.scoreboard.address, c.address);
        EXPECT_EQ(settings.speech.rate, c.rate);
        EXPECT_EQ(settings.speech.cars, c.cars);
        EXPECT_EQ(settings.speech.locale, c.locale);
    }
    // A bad port is reported in scoreboard.problem and not in settings.problems, so the row with
    // the long port expects no lines and its text is checked here. Of the 100000 digits the
    // message quotes 40.
    const std::string problem =
        read("[Scoreboard]\r\nPort=" + longPort + "\r\n").scoreboard.problem;
    EXPECT_EQ(problem, "Port=" + std::string(40, '8') + "… ist keine Portnummer (1 bis 65535)")
        << "a port value of 100 KB, cut";
}

TEST_F(StartupSettingsFile, DriversAreCarsThreeToEightOnly) {
    const StartupSettings settings = read("[Drivers]\r\nCar1=Ann\r\nCar2=Ben\r\nCar3= Cleo \r\n"
                                          "car8=Hal\r\nCar9=Ida\r\nCar5=\r\n");
    // The loop goes past both ends of the range: of() has to answer with an empty string for cars
    // 1, 2 and 9 although the file names them, as it does for car 4, which is not given, and car
    // 5, which is empty.
    for (int car = 1; car <= 9; ++car)
        EXPECT_EQ(settings.driverNames.of(car), car == 3   ? "Cleo"
                                                : car == 8 ? "Hal"
                                                           : "")
            << "car " << car;
}

// The whole name stays in the file: what the program keeps of a name is its
// first 40 characters, whole UTF-8 characters counted.
TEST_F(StartupSettingsFile, DriversNamesAreCutAfterFortyCharacters) {
    // One mebibyte, which together with the other lines still has to fit into MaxSessionFileBytes;
    // beyond that limit the defaults would apply and the names would be empty.
    const std::string huge(1 << 20, 'n');
    const StartupSettings settings =
        read("[Drivers]\r\nCar3=" + huge + "\r\nCar4=" + std::string(39, 'a') +
             "\u00fc\u00fc\r\nCar5=" + std::string(40, 'e') + "\r\n");
    EXPECT_EQ(settings.driverNames.of(3), std::string(40, 'n'));
    // Car 4 is given 41 characters in 43 bytes. The first 40 characters take 41 bytes; a cut after
    // 40 bytes would split the first ü.
    EXPECT_EQ(settings.driverNames.of(4), std::string(39, 'a') + "\u00fc");
    EXPECT_EQ(settings.driverNames.of(5), std::string(40, 'e')) << "exactly 40 stay whole";
}

// Whatever is wrong with the file, start-up goes on with the defaults, and
// the settings say why nothing was taken from it.
TEST_F(StartupSettingsFile, AFileThatCannotServeGivesTheDefaultsAndSaysWhy) {
    // Both texts begin with usable settings, so it shows in the result whether the content was
    // read. The padding is one comment line, up to the limit in one and a single byte further in
    // the other.
    std::string tooLarge = "[Ports]\r\nCOM7=/dev/ttyUSB3\r\n[Speech]\r\nEnabled=1\r\n";
    tooLarge.resize(session::MaxSessionFileBytes + 1, ';');
    std::string atTheLimit = "[Ports]\r\nCOM7=/dev/ttyUSB3\r\n[Speech]\r\nEnabled=1\r\n";
    atTheLimit.resize(session::MaxSessionFileBytes, ';');
    struct Case {
        const char* what;
        std::optional<std::string> content;
        IniFile::LoadResult state;
        bool defaults;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, IniFile::LoadResult::Missing, true},
        {"an empty file", "", IniFile::LoadResult::Loaded, true},
        {"exactly at the size limit", atTheLimit, IniFile::LoadResult::Loaded, false},
        {"one byte beyond the size limit", tooLarge, IniFile::LoadResult::TooLarge, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StartupSettings settings = read(c.content);
        EXPECT_EQ(settings.fileState, c.state);
        EXPECT_EQ(settings.ports.empty(), c.defaults);
        EXPECT_EQ(settings.speech.enabled, !c.defaults);
        // The document is there exactly when the file was loaded, an empty one included, so its
        // user has to expect null after a missing or refused file.
        EXPECT_EQ(settings.document != nullptr, c.state == IniFile::LoadResult::Loaded);
        // A missing file is not a refusal and gets no text, unlike one that is too large.
        EXPECT_EQ(session::refusalOf(settings.fileState).empty(),
                  c.state != IniFile::LoadResult::TooLarge);
    }
    fs::remove(path);
    fs::create_directory(path);
    // Called directly, because read() would first remove the folder. The folder has to be told
    // apart from a missing file: it is Unreadable and has a refusal text.
    const StartupSettings folderThere = readStartupSettings(path);
    EXPECT_EQ(folderThere.fileState, IniFile::LoadResult::Unreadable) << "a folder under the name";
    EXPECT_TRUE(folderThere.ports.empty());
    EXPECT_FALSE(session::refusalOf(folderThere.fileState).empty());
}

// The window restores its values from the document the settings came from,
// so the file is read once.
TEST_F(StartupSettingsFile, TheDocumentReadIsKeptForTheWindow) {
    const StartupSettings settings =
        read("[TApplication.Form1]\r\nledt1DriverName_Text=Anna\r\n[Ports]\r\nCOM7=/dev/x\r\n");
    ASSERT_NE(settings.document, nullptr);
    // With the file gone, the value can come only from the document held in memory.
    fs::remove(path);
    EXPECT_EQ(settings.document->readString("TApplication.Form1", "ledt1DriverName_Text", ""),
              "Anna");
}

#ifndef _WIN32
// Reading a large file needs memory in proportion to it; when there is none
// the read gives up instead of ending the program.
TEST_F(StartupSettingsFile, OutOfMemoryGivesTheDefaultsInsteadOfEndingTheProgram) {
#ifdef OVALIS_ADDRESS_SANITIZER
    GTEST_SKIP() << "an address-space limit and the address sanitizer exclude each other";
#else
    // Short distinct keys, just within the size limit: the most index per byte.
    std::string file = "[Ports]\r\n";
    file.reserve(session::MaxSessionFileBytes);
    // The longest line is k, seven digits and three more characters, 11 bytes in all, so the
    // margin of 16 keeps the file within the limit. A larger file would give TooLarge instead of
    // the state expected below.
    for (int n = 0; file.size() + 16 < session::MaxSessionFileBytes; ++n)
        file.append("k").append(std::to_string(n)).append("=\r\n");
    writeBytes(path, file);

    // The limit applies to a whole process and would also hit the tests that follow, so a child
    // takes it on and answers by its exit code: 0 for the expected settings, 1 for others, 2 when
    // the limit could not be set.
    const pid_t child = ::fork();
    if (child == 0) {
        // Room for the file's bytes, not for the index of its 1.6 million keys.
        long pages = 0;
        // The first number in statm is the present size of the process in pages. The limit is that
        // size plus 48 MiB, since a fixed figure would depend on how much the test program has
        // already mapped.
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (48u << 20);
        const rlimit bounded{limit, limit};
        if (::setrlimit(RLIMIT_AS, &bounded) != 0)
            ::_exit(2);
        // Lack of memory has to come back as Unreadable without ports, not as an exception. The
        // child then leaves through _exit: returning would run the remaining tests in a second
        // process, and exit would flush output buffers copied from the parent.
        const StartupSettings settings = readStartupSettings(path);
        ::_exit(settings.ports.empty() && settings.fileState == IniFile::LoadResult::Unreadable
                    ? 0
                    : 1);
    }
    // On failure fork gives -1, which waitpid would take to mean any child.
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An allocation failure that nobody catches ends a process through std::terminate, by default
    // with an abort signal, and that is the outcome to be ruled out. The exit code below has a
    // meaning only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << "the read ended the program (signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
#endif

} // namespace
