// The session file "ovalis.ini" as an editable document. Reading keeps every
// line of the file, so that a save writes back what the program does not use
// (other sections, other keys, comments, lines it cannot classify) in the
// place where it stood. Only the lines of values that were written change.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FileStore.h"

namespace session {

class IniFile {
public:
    enum class LoadResult {
        Loaded,     // the file was read
        Missing,    // no file: the document is empty
        Unreadable, // a file is there but could not be read: the document is
                    // empty and save() refuses to replace that file
    };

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
    // unreadable: its content is unknown and would be lost.
    bool save(const std::string& path) const;

private:
    struct Line {
        std::string text; // as read (stripped) or as written
        bool isEntry = false;
        std::string key;   // entries only, stripped
        std::string value; // entries only, stripped
    };
    struct Section {
        std::string name;
        std::string header;
        std::vector<Line> lines;
    };

    const Line* findEntry(std::string_view section, std::string_view key) const;
    Line* findEntry(std::string_view section, std::string_view key);
    Section* findSection(std::string_view section);

    bool hasByteOrderMark_ = false;
    bool refuseSave_ = false;
    std::vector<Line> leadingLines_; // lines before the first section
    std::vector<Section> sections_;
};

} // namespace session
