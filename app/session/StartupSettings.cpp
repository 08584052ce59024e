#include "StartupSettings.h"

#include "short_text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace session {
namespace {

std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Read once: a later change of the working folder does not move it.
std::string absoluteFolder(const std::string& folder) {
    if (folder.empty())
        return {};
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    return error ? folder : absolute.lexically_normal().string();
}

ScoreboardSettings scoreboardOf(const IniFile& ini) {
    ScoreboardSettings settings;
    const std::string address = trimmed(ini.readString("Scoreboard", "Address", ""));
    if (!address.empty())
        settings.address = address;
    if (!ini.hasKey("Scoreboard", "Port"))
        return settings;
    const std::string port = trimmed(ini.readString("Scoreboard", "Port", ""));
    const std::optional<int> number = wholeNumber(port);
    if (!number || *number < 1 || *number > 65535)
        settings.problem = "Port=" + port + " ist keine Portnummer (1 bis 65535)";
    else
        settings.port = *number;
    return settings;
}

// "1,2,5": the cars named, in order, each once; entries that are no car
// number are left out. An empty or unusable list keeps the default.
std::vector<int> carListOf(std::string_view text, std::vector<int> fallback) {
    std::vector<int> cars;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::optional<int> car = wholeNumber(trimmed(text.substr(0, comma)));
        if (car && *car >= 1 && *car <= 8)
            cars.push_back(*car);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    std::sort(cars.begin(), cars.end());
    cars.erase(std::unique(cars.begin(), cars.end()), cars.end());
    return cars.empty() ? fallback : cars;
}

SpeechSettings speechOf(const IniFile& ini) {
    SpeechSettings settings;
    settings.enabled = trimmed(ini.readString("Speech", "Enabled", "")) == "1";
    if (ini.hasKey("Speech", "Cars"))
        settings.cars = carListOf(ini.readString("Speech", "Cars", ""), settings.cars);
    const std::string locale = trimmed(ini.readString("Speech", "Locale", ""));
    if (!locale.empty())
        settings.locale = locale;
    settings.voice = trimmed(ini.readString("Speech", "Voice", ""));
    const std::string rate = trimmed(ini.readString("Speech", "Rate", ""));
    if (!rate.empty()) {
        // strtod follows the C locale, which the program never changes: "0.5".
        char* end = nullptr;
        const double value = std::strtod(rate.c_str(), &end);
        if (end == rate.c_str() + rate.size() && value >= -1.0 && value <= 1.0)
            settings.rate = value;
    }
    return settings;
}

} // namespace

StartupSettings startupSettingsOf(const IniFile& ini, IniFile::LoadResult fileState) {
    StartupSettings settings;
    settings.fileState = fileState;
    settings.ports = ini.readSection("Ports");
    settings.recordFolder = absoluteFolder(ini.readString("Record", "Folder", ""));
    settings.scoreboard = scoreboardOf(ini);
    settings.speech = speechOf(ini);
    for (int car = 3; car <= 8; ++car)
        // Cut here: the whole name stays in the file and nowhere else.
        settings.driverNames[static_cast<std::size_t>(car)] = std::string(
            timing::firstCharacters(ini.readString("Drivers", "Car" + std::to_string(car), "")));
    return settings;
}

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
        if (file.state == IniFile::LoadResult::Loaded)
            file.document = std::move(ini);
    } catch (...) {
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
        settings.document = std::move(file.document);
        return settings;
    } catch (...) {
        StartupSettings defaults;
        defaults.fileState = IniFile::LoadResult::Unreadable;
        return defaults;
    }
}

} // namespace session
