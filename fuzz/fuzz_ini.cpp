// Arbitrary bytes as the session file: read, write back, read again. The
// second read must give every section and key of the first with the same
// value, and writing it back again must give the same bytes. Then the input
// also drives the edits a save makes (writeString, eraseSections, and the
// replacement of a list section as the property storage does it), each
// checked at once and again after another write and read.
//
// What may legitimately differ: a value written by writeString keeps its
// leading and trailing blanks in the line until the file is read again (the
// read strips them), so the bytes settle after one more read and write; the
// values are equal throughout. Keys and section names given to writeString
// are those the program writes, or names of the same shape (see safeKey):
// a key with "=" in it, or starting with ";" or "[", cannot be written as a
// key line and reads back as something else.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "session/IniFile.h"

namespace {

using session::IniFile;
using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view WindowSection = "TApplication.Form1";
constexpr std::string_view ListSection = "TApplication.Form1.ListBoxComPorts_Items";
// A default no stripped value can equal, so a lookup that misses shows.
constexpr std::string_view Absent = "\x01"
                                    "absent";

// Everything a reader of the document can see.
struct Snapshot {
    std::vector<std::string> names;
    std::vector<Entries> sections; // readSection of each name

    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const IniFile& ini) {
    Snapshot result{ini.sectionNames(), {}};
    for (const std::string& name : result.names)
        result.sections.push_back(ini.readSection(name));
    return result;
}

bool isBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view strip(std::string_view text) {
    while (!text.empty() && isBlankOrControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlankOrControl(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isStripped(std::string_view text) {
    return strip(text).size() == text.size();
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - ('a' - 'A'));
    }
    return result;
}

// Every key and section name reads its value back, in any letter case.
void checkLookups(const IniFile& ini, const Snapshot& seen) {
    for (std::size_t s = 0; s < seen.names.size(); ++s) {
        const std::string& name = seen.names[s];
        FUZZ_CHECK(!hasLineBreak(name) && isStripped(name));
        for (const auto& [key, value] : seen.sections[s]) {
            FUZZ_CHECK(!hasLineBreak(key) && isStripped(key));
            FUZZ_CHECK(!hasLineBreak(value) && isStripped(value));
            FUZZ_CHECK(ini.hasKey(name, key));
            FUZZ_CHECK(ini.readString(name, key, Absent) == value);
            FUZZ_CHECK(ini.readString(upper(name), upper(key), Absent) == value);
        }
    }
}

// Every line ends with CR LF; one blank line between sections, none at the
// start or the end.
void checkLineEnds(std::string_view bytes) {
    if (bytes.starts_with(ByteOrderMark))
        bytes.remove_prefix(ByteOrderMark.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r')
            FUZZ_CHECK(i + 1 < bytes.size() && bytes[i + 1] == '\n');
        if (bytes[i] == '\n')
            FUZZ_CHECK(i > 0 && bytes[i - 1] == '\r');
    }
    FUZZ_CHECK(bytes.empty() || bytes.ends_with("\r\n"));
    FUZZ_CHECK(!bytes.starts_with("\r\n"));
    FUZZ_CHECK(!bytes.ends_with("\r\n\r\n"));
    FUZZ_CHECK(bytes.find("\r\n\r\n\r\n") == std::string_view::npos);
}

IniFile parsed(std::string_view bytes) {
    IniFile ini;
    ini.parse(bytes);
    return ini;
}

// A key the document can write as a key line and read back under the same
// name: what the program's own keys look like.
bool safeKey(std::string_view key) {
    return isStripped(key) && !hasLineBreak(key) && key.find('=') == std::string_view::npos &&
           !key.starts_with(';') && !key.starts_with('[');
}

std::string madeSafe(std::string text, bool forKey) {
    for (char& c : text) {
        if (c == '\r' || c == '\n' || (forKey && c == '='))
            c = '_';
    }
    std::string_view safe = strip(text);
    while (forKey && (safe.starts_with(';') || safe.starts_with('[')))
        safe = strip(safe.substr(1));
    return std::string(safe);
}

// What readString gives after writeString(value).
std::string storedValue(std::string_view value) {
    std::string result(value);
    for (char& c : result) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return std::string(strip(result));
}

class Editor {
public:
    Editor(IniFile& ini, const Snapshot& firstRead, FuzzedDataProvider& input)
        : ini_(ini), firstRead_(firstRead), input_(input) {}

    void run() {
        const int edits = input_.ConsumeIntegralInRange(0, 8);
        for (int i = 0; i < edits; ++i) {
            switch (input_.ConsumeIntegralInRange(0, 2)) {
            case 0:
                write();
                break;
            case 1:
                erase();
                break;
            default:
                replaceList();
                break;
            }
        }
    }

    // Sections of the first read that no edit touched keep their entries.
    void checkUntouched(const IniFile& ini) const {
        for (std::size_t s = 0; s < firstRead_.names.size(); ++s) {
            const std::string& name = firstRead_.names[s];
            bool touched = false;
            for (const std::string& edited : touched_)
                touched = touched || sameName(edited, name);
            if (!touched)
                FUZZ_CHECK(ini.readSection(name) == firstRead_.sections[s]);
        }
    }

private:
    std::string pickSection() {
        const std::size_t known = firstRead_.names.size();
        const std::size_t choice = input_.ConsumeIntegralInRange<std::size_t>(0, known + 3);
        if (choice < known)
            return firstRead_.names[choice];
        switch (choice - known) {
        case 0:
            return std::string(WindowSection);
        case 1:
            return std::string(ListSection);
        case 2:
            return std::string(ListSection) + ".Old";
        default:
            return madeSafe(input_.ConsumeRandomLengthString(24), false);
        }
    }

    std::string pickKey(const std::string& section) {
        static const std::vector<std::string> ProgramKeys = {"ledt1DriverName_Text",
                                                             "ledt2DriverName_Text",
                                                             "ListBoxComPorts_ItemIndex",
                                                             "Form1_Position",
                                                             "Count",
                                                             "Item0"};
        Entries present = ini_.readSection(section);
        std::erase_if(present, [](const auto& entry) { return !safeKey(entry.first); });
        const std::size_t choice =
            input_.ConsumeIntegralInRange<std::size_t>(0, ProgramKeys.size() + present.size());
        if (choice < ProgramKeys.size())
            return ProgramKeys[choice];
        if (choice - ProgramKeys.size() < present.size())
            return present[choice - ProgramKeys.size()].first;
        return madeSafe(input_.ConsumeRandomLengthString(24), true);
    }

    void write() {
        const std::string section = pickSection();
        const std::string key = pickKey(section);
        const std::string value = input_.ConsumeRandomLengthString(64);
        ini_.writeString(section, key, value);
        touched_.push_back(section);
        FUZZ_CHECK(ini_.readString(section, key, Absent) == storedValue(value));
        bool listed = false;
        for (const std::string& name : ini_.sectionNames())
            listed = listed || sameName(name, section);
        FUZZ_CHECK(listed);
    }

    void erase() {
        const std::string section = pickSection();
        ini_.eraseSections([&](std::string_view name) { return sameName(name, section); });
        touched_.push_back(section);
        for (const std::string& name : ini_.sectionNames())
            FUZZ_CHECK(!sameName(name, section));
        FUZZ_CHECK(ini_.readSection(section).empty());
    }

    // The list entry of a save: every section of the list, or below it,
    // removed, then Count and the items written into a new section.
    void replaceList() {
        const std::string below = std::string(ListSection) + ".";
        for (const std::string& name : ini_.sectionNames()) {
            if (sameName(name, ListSection) ||
                (name.size() >= below.size() && sameName(name.substr(0, below.size()), below))) {
                ini_.eraseSections([&](std::string_view other) { return sameName(other, name); });
                touched_.push_back(name);
            }
        }
        touched_.emplace_back(ListSection);
        const int count = input_.ConsumeIntegralInRange(0, 4);
        if (count == 0)
            return;
        Entries expected = {{"Count", std::to_string(count)}};
        ini_.writeString(ListSection, "Count", std::to_string(count));
        for (int position = 0; position < count; ++position) {
            const std::string key = "Item" + std::to_string(position);
            const std::string item = input_.ConsumeRandomLengthString(16);
            ini_.writeString(ListSection, key, item);
            expected.emplace_back(key, storedValue(item));
        }
        FUZZ_CHECK(ini_.readSection(ListSection) == expected);
    }

    IniFile& ini_;
    const Snapshot& firstRead_;
    FuzzedDataProvider& input_;
    std::vector<std::string> touched_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Read, write back, read again.
    IniFile first = parsed(input);
    const std::string firstBytes = first.serialise();
    const Snapshot firstRead = snapshot(first);
    checkLookups(first, firstRead);
    checkLineEnds(firstBytes);
    // The file's mark may stand behind blank lines, which are dropped.
    std::size_t firstText = 0;
    while (firstText < input.size() && static_cast<unsigned char>(input[firstText]) <= 32)
        ++firstText;
    FUZZ_CHECK(firstBytes.starts_with(ByteOrderMark) ==
               input.substr(firstText).starts_with(ByteOrderMark));

    IniFile second = parsed(firstBytes);
    FUZZ_CHECK(snapshot(second) == firstRead);
    FUZZ_CHECK(second.serialise() == firstBytes);

    // The edits of a save, driven by the same input.
    FuzzedDataProvider editInput(data, size);
    Editor editor(second, firstRead, editInput);
    editor.run();
    const Snapshot edited = snapshot(second);
    checkLookups(second, edited);
    editor.checkUntouched(second);

    const std::string editedBytes = second.serialise();
    checkLineEnds(editedBytes);
    const IniFile reread = parsed(editedBytes);
    FUZZ_CHECK(snapshot(reread) == edited);
    editor.checkUntouched(reread);
    const std::string settledBytes = reread.serialise();
    FUZZ_CHECK(parsed(settledBytes).serialise() == settledBytes);
    return 0;
}
