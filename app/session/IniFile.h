// The session file "ovalis.ini" as an editable document. Reading keeps every
// line of the file, so that a save writes back what the program does not use
// (other sections, other keys, comments, lines it cannot classify) in the
// place where it stood. Only the lines of values that were written change.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "session/FileStore.h"

namespace session {

// Larger files are taken as damage: nothing is read from them and they are
// never replaced. Far beyond any session file (a few hundred bytes), and
// small enough that reading one costs little time and memory.
inline constexpr std::size_t MaxSessionFileBytes = 16u * 1024u * 1024u;

// Lookups go through an index of sections and keys by name, so that reading,
// editing and writing a document cost time in proportion to its size,
// however many sections and keys a damaged or hand-grown file holds. The
// index is made on request: the first few names asked for are found by one
// pass each over the sections, comparing names; the next one indexes all
// names at once. The keys of a name are indexed when the name is first asked
// for. The program asks for three names, so the names and keys of all other
// sections are never hashed.
class IniFile {
public:
    enum class LoadResult {
        Loaded,      // the file was read
        Missing,     // no file: the document is empty
        Unreadable,  // a file is there but could not be read: the document is
                     // empty and save() refuses to replace that file
        TooLarge,    // a file over MaxSessionFileBytes: treated as Unreadable
        ForeignLink, // someone else's symbolic link: not followed, treated
                     // as Unreadable (see readWholeFile)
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
    // Removes every section whose name the predicate accepts, in one pass.
    void eraseSections(const std::function<bool(std::string_view name)>& which);

    // The file's bytes: every line ends with CR LF, one blank line between
    // two sections and none after the last.
    std::string serialise() const;

    // Replaces the file atomically (see replaceFileContent). Fails without
    // trying if the last load() did not read the file (unreadable, too
    // large, someone else's link): its content is unknown and would be lost;
    // and if the bytes would be more than the next load() reads, since that
    // file would be refused at every start from then on.
    SaveResult save(const std::string& path) const;

private:
    static constexpr std::size_t None = std::size_t(-1);
    struct Line {
        std::string text; // as read (stripped) or as written
        // Entries only: where the key ends (the "=" that follows it). The key
        // and the value are the text on either side, stripped.
        std::size_t keyEnd = None;
        // The first line of its key under its section's name: the one that
        // counts. Set when the name's index is made, and kept by every edit
        // (lines are never removed singly).
        mutable bool firstOfItsKey = false;

        bool isEntry() const { return keyEnd != None; }
        std::string_view key() const;
        std::string_view value() const;
    };
    // The lines of a section are those read from the file, lines_[firstLine]
    // on, then those written into it since. Sections and lines live in flat
    // arrays, and the indexes hold positions in them, so that a file of
    // 100,000 small sections is not 100,000 small allocations of each kind.
    struct Section {
        std::string header;        // the line as read, or "[" + name + "]"
        std::size_t nameBegin = 0; // the name is a part of the header
        std::size_t nameLength = 0;
        std::size_t firstLine = 0;
        std::size_t readLines = 0;
        std::vector<Line> writtenLines;
        mutable std::size_t nextOfItsName = None; // the next of this name (index)
        bool erased = false;                      // left as a gap in sections_

        std::size_t lineCount() const { return readLines + writtenLines.size(); }
        std::string_view name() const {
            return std::string_view(header).substr(nameBegin, nameLength);
        }
    };
    struct EntryPlace {
        std::size_t section = 0;
        std::size_t line = 0; // within the section
    };
    // The sections of one name, in file order (first, then each section's
    // nextOfItsName), and where each of their keys first occurs, by key
    // folded to lower case.
    struct NameIndex {
        std::size_t first = None;
        std::size_t last = None;
        bool keysIndexed = false;
        std::unordered_map<std::string, EntryPlace> firstEntries;
    };

    const Line& lineOf(const Section& section, std::size_t line) const;
    template <typename Visit> void forEachSectionOf(const NameIndex& index, Visit visit) const;
    void indexNames() const;
    void indexOneName(std::string_view section) const;
    void indexKeys(NameIndex& index) const;
    // The index of a name with its keys; nullptr if no section has it.
    NameIndex* indexOf(std::string_view section) const;
    const Line* findEntry(std::string_view section, std::string_view key) const;
    // Appends an empty section named by a part of its header line; returns
    // its position.
    std::size_t addSection(std::string header, std::size_t nameBegin, std::size_t nameLength);

    bool hasByteOrderMark_ = false;
    // Why save() must not replace the file; Loaded when it may.
    LoadResult refusedAfter_ = LoadResult::Loaded;
    std::vector<Line> leadingLines_; // lines before the first section
    std::vector<Line> lines_;        // the lines of all sections, as read
    std::vector<Section> sections_;  // in file order
    // By section name folded to lower case. Made on request, so kept even by
    // the const lookups; every edit keeps it right.
    mutable std::unordered_map<std::string, NameIndex> names_;
    mutable bool namesIndexed_ = false; // all names, not only those asked for
    static constexpr int NamesFoundByPass = 4;
    mutable int passesLeft_ = NamesFoundByPass;
};

} // namespace session
