// The session file "ovalis.ini" as an editable document. Reading keeps every
// line of the file, so that a save writes back what the program does not use
// (other sections, other keys, comments, lines it cannot classify) in the
// place where it stood. Only the lines of values that were written change.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "FileStore.h"

namespace session {

// Larger files are taken as damage: nothing is read from them and they are
// never replaced. Far beyond any session file (a few hundred bytes), and
// small enough that reading one costs little time and memory.
inline constexpr std::size_t MaxSessionFileBytes = 16u * 1024u * 1024u;

// Every lookup goes through an index of sections and keys by name, so that
// reading, editing and writing a document cost time in proportion to its
// size, however many sections and keys a damaged or hand-grown file holds.
class IniFile {
public:
    enum class LoadResult {
        Loaded,     // the file was read
        Missing,    // no file: the document is empty
        Unreadable, // a file is there but could not be read: the document is
                    // empty and save() refuses to replace that file
        TooLarge,   // a file over MaxSessionFileBytes: treated as Unreadable
    };

    IniFile() = default;
    // The index points into the document's own sections: a copy would point
    // into the original. Moving keeps the sections where they are.
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;
    IniFile(IniFile&&) noexcept = default;
    IniFile& operator=(IniFile&&) noexcept = default;

    // Replaces the document by the file's content.
    LoadResult load(const std::string& path);

    // Replaces the document by the given bytes (the file's content). Lines
    // may end with CR LF, LF or CR; a UTF-8 byte-order mark at the start is
    // kept for the serialisation.
    void parse(std::string_view bytes);

    // Section names and keys are matched with ASCII letter case ignored. If a
    // section or key occurs more than once, the first occurrence counts.
    bool hasKey(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // The section's entries in file order, one per key (the first occurrence).
    std::vector<std::pair<std::string, std::string>> readSection(std::string_view section) const;
    // Names of all sections in file order, each once, as spelled first.
    std::vector<std::string> sectionNames() const;

    // An existing key keeps its line and its spelling; a new key goes to the
    // end of its section, a new section to the end of the document. CR and LF
    // in the key or value would split the line and are written as blanks.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    // Removes every section of that name with all its lines.
    void eraseSection(std::string_view section);

    // The file's bytes: every line ends with CR LF, one blank line between
    // two sections and none after the last.
    std::string serialise() const;

    // Replaces the file atomically (see replaceFileContent). Returns false on
    // failure, and without trying if the last load() found the file
    // unreadable or too large: its content is unknown and would be lost.
    bool save(const std::string& path) const;

private:
    static constexpr std::size_t NotAnEntry = std::string::npos;
    struct Line {
        std::string text; // as read (stripped) or as written
        // Entries only: where the key ends (the "=" that follows it). The key
        // and the value are the text on either side, stripped.
        std::size_t keyEnd = NotAnEntry;
        // The first line of its key under its section's name: the one that
        // counts. Lines are never removed singly, so this never changes.
        bool firstOfItsKey = false;

        bool isEntry() const { return keyEnd != NotAnEntry; }
        std::string_view key() const;
        std::string_view value() const;
    };
    struct Section {
        std::string name;
        std::string foldedName; // the name in lower case, as the index has it
        std::string header;
        bool firstOfItsName = false; // the spelling sectionNames() gives
        std::vector<Line> lines;
    };
    using Sections = std::list<Section>;
    using SameName = std::vector<Sections::iterator>; // in file order
    struct EntryPlace {
        Section* section = nullptr;
        std::size_t line = 0;
    };

    const Line* findEntry(std::string_view section, std::string_view key) const;
    const SameName* findName(std::string_view section) const;
    // Appends a section at the end and indexes it under its name.
    SameName& addSection(std::string name, std::string header);
    // Appends an entry line to a section and indexes its key, unless the key
    // already occurs earlier under the same name.
    void addEntry(Section& section, Line line);

    bool hasByteOrderMark_ = false;
    bool refuseSave_ = false;
    std::vector<Line> leadingLines_; // lines before the first section
    Sections sections_;
    // Two flat indexes, so that a file of many small sections costs no
    // table per section: the sections of each folded name, and where each
    // key first occurs, by folded section name, a line break (which no
    // section name holds) and folded key.
    std::unordered_map<std::string, SameName> names_;
    std::unordered_map<std::string, EntryPlace> entries_;
};

} // namespace session
