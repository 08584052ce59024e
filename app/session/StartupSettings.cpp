#include "session/StartupSettings.h"

#include "timing/programme_text.h"

#include "session/TextRules.h"
#include "timing/short_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <filesystem>

namespace session {
namespace {

// Strips blanks and tabs only, and returns its own string, so the result does not depend on the
// text passed in.
std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The number must fill the whole text: "12a", "12 ", "" and values beyond int give none. A leading
// "-" is read, so callers check the lower bound themselves; a leading "+" is refused.
std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Read once: a later change of the working folder does not move it.
std::string absoluteFolder(const std::string& folder) {
    // Empty must stay empty, since it means that no record is kept; made absolute, it could turn
    // into a real folder.
    if (folder.empty())
        return {};
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    // When the path cannot be made absolute, the folder is used as written. Otherwise "." and ".."
    // are resolved in the text alone, without looking at the disk.
    return error ? folder : absolute.lexically_normal().string();
}

// "Key=value" for a message: the value cut short, so that a line stays a
// line whatever the file holds.
std::string setting(std::string_view key, std::string_view value) {
    const std::string_view kept = timing::firstCharacters(value);
    std::string shown = std::string(key) + "=" + std::string(kept);
    return kept.size() < value.size() ? shown + "…" : shown;
}

// A dotted quad "a.b.c.d", each part 0 to 255; its four numbers.
std::optional<std::array<int, 4>> ipv4Of(std::string_view text) {
    std::array<int, 4> parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The first three parts end at a point, the last at the end of the text. A length of 1 to
        // 3 is required, so "1..2.3" and "1.2.3.0004" fail here, and "1.2.3.4.5" fails because its
        // last part is "4.5".
        const std::size_t dot = i < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos || dot == 0 || dot > 3)
            return std::nullopt;
        const std::optional<int> part = wholeNumber(text.substr(0, dot));
        // The sign is checked apart from the value: "-0" reads as 0 and would pass the range.
        if (!part || *part < 0 || *part > 255 || text[0] == '-')
            return std::nullopt;
        parts[i] = *part;
        text.remove_prefix(i < 3 ? dot + 1 : dot);
    }
    return parts;
}

// Only the text is folded, so the prefix must be given in lower case.
bool startsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// The address to listen on, or why it serves no page: a group (multicast)
// or broadcast address takes no connection, so the page it announces
// could never be reached. An IPv4 address written as IPv6 is taken as the
// IPv4 address it is; the server cannot listen on that form.
struct ListenAddress {
    std::string address;
    std::string refusal; // why there is none, after the value
};

ListenAddress listenAddressOf(const std::string& address) {
    // The longest IPv6 text with an IPv4 tail and a short zone.
    constexpr std::size_t LongestAddress = 45 + 16;
    const std::string noAddress = " ist keine IP-Adresse";
    // Checked before any parsing, so an overlong value is turned down by its length alone.
    if (address.size() > LongestAddress)
        return {{}, noAddress};
    std::string_view v4 = address;
    if (address.find(':') != std::string::npos) {
        for (const std::string_view mapped : {"::ffff:", "0:0:0:0:0:ffff:"})
            if (startsWithFolded(address, mapped) && ipv4Of(v4.substr(mapped.size())))
                v4.remove_prefix(mapped.size());
        // An equal length means that no prefix was removed, so this is still an IPv6 text.
        if (v4.size() == address.size()) {
            if (startsWithFolded(address, "ff"))
                return {{}, " ist eine Gruppenadresse (Multicast)"};
            return {address, {}}; // other IPv6 forms: the server's own check
        }
    }
    const std::optional<std::array<int, 4>> parts = ipv4Of(v4);
    if (!parts)
        return {{}, noAddress};
    if ((*parts)[0] >= 224 && (*parts)[0] <= 239)
        return {{}, " ist eine Gruppenadresse (Multicast)"};
    if (v4 == "255.255.255.255")
        return {{}, " ist die Rundrufadresse (Broadcast)"};
    return {std::string(v4), {}};
}

// The address is checked even when no port is given, so a wrong one is reported although nothing
// listens. A refused address leaves the default in place, which the message then names.
ScoreboardSettings scoreboardOf(const IniFile& ini, std::vector<std::string>& problems) {
    ScoreboardSettings settings;
    const std::string address = trimmed(ini.readString("Scoreboard", "Address", ""));
    if (!address.empty()) {
        const ListenAddress listen = listenAddressOf(address);
        if (listen.refusal.empty())
            settings.address = listen.address;
        else
            problems.push_back("Anzeigetafel: " + setting("Address", address) + listen.refusal +
                               ", es gilt " + settings.address);
    }
    // A missing key and an empty value differ: without the key the port stays 0 with no complaint,
    // while "Port=" with nothing after it is a problem.
    if (!ini.hasKey("Scoreboard", "Port"))
        return settings;
    const std::string port = trimmed(ini.readString("Scoreboard", "Port", ""));
    const std::optional<int> number = wholeNumber(port);
    // On failure the port stays 0, which keeps the scoreboard off; 70000 ends here, as does 0
    // itself.
    if (!number || *number < 1 || *number > 65535)
        settings.problem = setting("Port", port) + " ist keine Portnummer (1 bis 65535)";
    else
        settings.port = *number;
    return settings;
}

// "1,2,5": the cars named, in order, each once; entries that are no car
// number are left out. An empty or unusable list keeps the default.
std::vector<int> carListOf(std::string_view text, std::vector<int> fallback, bool& allUsable) {
    // For "2,1,2,9" the 9 clears allUsable and the result is 1,2. A repeated number is no error,
    // and neither is a comma at the very end, since the loop stops once nothing is left.
    std::vector<int> cars;
    allUsable = !text.empty();
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::optional<int> car = wholeNumber(trimmed(text.substr(0, comma)));
        if (car && *car >= 1 && *car <= 8)
            cars.push_back(*car);
        else
            allUsable = false;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    std::sort(cars.begin(), cars.end());
    // unique removes neighbours only, so the sort has to come first.
    cars.erase(std::unique(cars.begin(), cars.end()), cars.end());
    return cars.empty() ? fallback : cars;
}

std::string carsText(const std::vector<int>& cars) {
    std::string text;
    for (const int car : cars) {
        if (!text.empty())
            text += ',';
        text += std::to_string(car);
    }
    return text;
}

// A rate as the engine takes it: a decimal number with a point, -1 to 1.
// No exponent, no hexadecimal, no "nan" or "inf".
std::optional<double> rateOf(const std::string& text) {
    // The character check comes before the parsing because from_chars would also take "nan" and
    // "inf". It refuses "0,5" and "1e-1" as well.
    const bool plain =
        !text.empty() && text.find_first_not_of("+-.0123456789") == std::string::npos;
    if (!plain)
        return std::nullopt;
    double value = 0;
    // from_chars takes no leading "+", so it is stepped over: "+0.5" is read from the "0".
    const char* first = text.data() + (text.front() == '+' ? 1 : 0);
    const auto [end, error] =
        std::from_chars(first, text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= -1.0) ||
        !(value <= 1.0))
        return std::nullopt;
    return value;
}

// "de_DE", "de", "pt-BR", "sr_Latn_RS": a language of two or three letters
// and up to two more parts. Whether the engine has a voice for it, the
// engine says.
bool looksLikeLocale(std::string_view text) {
    // Checks one part of the name for its length and for letters, with digits allowed on request.
    // An empty part fails on the lower length, so "de_" and "_DE" are refused.
    const auto letters = [](std::string_view part, std::size_t low, std::size_t high, bool digits) {
        if (part.size() < low || part.size() > high)
            return false;
        for (const char c : part)
            if (!std::isalpha(static_cast<unsigned char>(c)) &&
                !(digits && std::isdigit(static_cast<unsigned char>(c))))
                return false;
        return true;
    };
    std::size_t parts = 0;
    while (true) {
        const std::size_t separator = text.find_first_of("_-");
        const std::string_view part = text.substr(0, separator);
        if (!(parts == 0 ? letters(part, 2, 3, false) : letters(part, 2, 8, true)))
            return false;
        // Counts the part just accepted; a fourth one ends the check, even if it is well formed.
        if (++parts > 3)
            return false;
        if (separator == std::string_view::npos)
            return true;
        text.remove_prefix(separator + 1);
    }
}

SpeechSettings speechOf(const IniFile& ini, std::vector<std::string>& problems) {
    SpeechSettings settings;
    const auto problem = [&](std::string_view key, std::string_view value, std::string_view why) {
        problems.push_back("Sprachausgabe: " + setting(key, value) + std::string(why));
    };
    const std::string enabled = trimmed(ini.readString("Speech", "Enabled", ""));
    // Speech needs exactly "1"; "true" or "yes" leaves it off and is reported below.
    settings.enabled = enabled == "1";
    if (!enabled.empty() && enabled != "0" && enabled != "1")
        problem("Enabled", enabled, " ist weder 0 noch 1, die Sprachausgabe bleibt aus");
    if (ini.hasKey("Speech", "Cars")) {
        const std::string cars = trimmed(ini.readString("Speech", "Cars", ""));
        bool allUsable = false;
        // The current list goes in as the fallback, so a value without one usable car keeps it.
        // With "1,x" car 1 is announced and the message still appears, naming the list in effect.
        settings.cars = carListOf(cars, settings.cars, allUsable);
        if (!allUsable)
            problem("Cars", cars,
                    " ist keine Liste der Autos 1 bis 8, angesagt werden " +
                        carsText(settings.cars));
    }
    const std::string locale = trimmed(ini.readString("Speech", "Locale", ""));
    if (looksLikeLocale(locale))
        settings.locale = locale;
    else if (!locale.empty())
        problem("Locale", locale, " ist keine Sprache wie de_DE, es gilt " + settings.locale);
    // The copy is made within this one statement, because the trimmed text is a temporary that
    // ends with it.
    settings.voice =
        std::string(timing::firstCharacters(trimmed(ini.readString("Speech", "Voice", ""))));
    const std::string announce = trimmed(ini.readString("Speech", "Announce", ""));
    settings.onlyBest = equalsIgnoreCase(announce, "best");
    // Anything else keeps every lap: a typing error must not silence one.
    if (!announce.empty() && !settings.onlyBest && !equalsIgnoreCase(announce, "all"))
        problem("Announce", announce, " ist weder all noch best, angesagt wird jede Runde");
    const std::string rate = trimmed(ini.readString("Speech", "Rate", ""));
    if (!rate.empty()) {
        // A refused rate leaves the optional empty, the same state as no rate given.
        settings.rate = rateOf(rate);
        if (!settings.rate)
            problem("Rate", rate,
                    " ist keine Zahl von -1.0 bis 1.0 (mit Punkt), es gilt die des Sprachmoduls");
    }
    return settings;
}

RaceSettings raceOf(const IniFile& ini) {
    RaceSettings settings;
    const bool laps = ini.hasKey("Race", "Laps");
    const bool minutes = ini.hasKey("Race", "Minutes");
    const std::string lapsText = trimmed(ini.readString("Race", "Laps", ""));
    const std::string minutesText = trimmed(ini.readString("Race", "Minutes", ""));
    // With both keys present neither is used, even if both values are good: "Laps=20" with
    // "Minutes=10" leaves both at 0 and puts the two settings into the problem text.
    if (laps && minutes) {
        settings.problem = setting("Laps", lapsText) + " " + setting("Minutes", minutesText);
        return settings;
    }
    // 0 can stand for "not usable" because the lowest value allowed is 1. Laps=1000 gives 0 and is
    // reported, 999 is kept.
    const auto within = [](const std::string& text, int highest) {
        const std::optional<int> number = wholeNumber(text);
        return number && *number >= 1 && *number <= highest ? *number : 0;
    };
    if (laps) {
        settings.laps = within(lapsText, 999);
        if (settings.laps == 0)
            settings.problem = setting("Laps", lapsText);
    } else if (minutes) {
        settings.minutes = within(minutesText, 600);
        if (settings.minutes == 0)
            settings.problem = setting("Minutes", minutesText);
    }
    return settings;
}

} // namespace

StartupSettings startupSettingsOf(const IniFile& ini, IniFile::LoadResult fileState) {
    StartupSettings settings;
    settings.fileState = fileState;
    settings.ports = ini.readSection("Ports");
    settings.recordFolder = absoluteFolder(ini.readString("Record", "Folder", ""));
    if (const std::string track = ini.readString("Record", "Track", ""); !track.empty())
        settings.recordTrack = std::string(timing::firstCharacters(track));
    settings.scoreboard = scoreboardOf(ini, settings.problems);
    settings.speech = speechOf(ini, settings.problems);
    settings.race = raceOf(ini);
    for (int car = timing::FirstFileNamedCar; car <= timing::LastFileNamedCar; ++car)
        // Cut here: the whole name stays in the file and nowhere else.
        settings.driverNames[car] = std::string(
            timing::firstCharacters(ini.readString("Drivers", "Car" + std::to_string(car), "")));
    if (const timing::IniSection programme = ini.readSection("Programme"); !programme.empty())
        settings.programme = timing::programmeOf(
            programme, timing::RaceRule{settings.race.laps, settings.race.minutes},
            settings.problems);
    return settings;
}

// An empty result means there is nothing to report, so a state newly added to the enumeration
// needs its own case here to be mentioned.
std::string refusalOf(IniFile::LoadResult fileState) {
    switch (fileState) {
    case IniFile::LoadResult::Loaded:
    case IniFile::LoadResult::Missing:
        break;
    case IniFile::LoadResult::TooLarge:
        return "it is larger than " + std::to_string(MaxSessionFileBytes / (1024u * 1024u)) +
               " MiB and taken as damaged; it is not saved over";
    case IniFile::LoadResult::ForeignLink:
        return std::string(ForeignLinkProblem) + "; it is not saved over";
    case IniFile::LoadResult::Unreadable:
        return "it could not be read; it is not saved over";
    }
    return {};
}

LoadedSessionFile loadSessionFile(const std::string& iniFileName) noexcept {
    LoadedSessionFile file;
    try {
        auto ini = std::make_shared<IniFile>();
        file.state = ini->load(iniFileName);
        // The document is handed over only after a full read, so a null pointer tells callers that
        // there is no content to restore from.
        if (file.state == IniFile::LoadResult::Loaded)
            file.document = std::move(ini);
    } catch (...) {
        // An exception is reported like a failed read, and the document is cleared to match that
        // state.
        file.state = IniFile::LoadResult::Unreadable;
        file.document.reset();
    }
    return file;
}

StartupSettings readStartupSettings(const std::string& iniFileName) noexcept {
    try {
        LoadedSessionFile file = loadSessionFile(iniFileName);
        StartupSettings settings =
            startupSettingsOf(file.document ? *file.document : IniFile(), file.state);
        // Moved only after the settings are built, since the statement before still reads from it.
        settings.document = std::move(file.document);
        return settings;
    } catch (...) {
        StartupSettings defaults;
        defaults.fileState = IniFile::LoadResult::Unreadable;
        return defaults;
    }
}

} // namespace session
