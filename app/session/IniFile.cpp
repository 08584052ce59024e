/*
 * Turns INI text into sections and lines, answers lookups regardless of case, and writes the text
 * back with comments and lines without a key in place. Lines read lie in one flat array, lines_,
 * of which each section knows its part; lines added later are kept in the section itself. Lookups
 * go through indexOf(), which fills names_ on demand even from const methods, so concurrent
 * readers need a lock of their own. load() leaves its verdict in refusedAfter_, which save()
 * obeys.
 */
#include "session/IniFile.h"

#include "session/TextRules.h"

#include <unordered_set>

namespace session {

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view LineEnd = "\r\n";

// Calls visit with each line, without its line end (CR LF, LF or CR).
template <typename Visit> void forEachLine(std::string_view bytes, Visit visit) {
    // For "a\r\nb" the CR gives "a", its LF is skipped and start becomes 3, leaving "b" for the
    // check after the loop. A final line end gives no extra empty line.
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        visit(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        visit(bytes.substr(start));
}

bool isSectionLine(std::string_view line) {
    // The size is tested first because an empty view has no front(). "[]" is a section with an
    // empty name; "[A] ; note" is an ordinary line.
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

bool isComment(std::string_view line) {
    return !line.empty() && line.front() == ';';
}

// A line break inside a name, key or value would split its line in two at the next load.
std::string withoutLineBreaks(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return result;
}

std::string entryText(std::string_view key, std::string_view value) {
    std::string text;
    text.reserve(key.size() + 1 + value.size());
    text += key;
    text += '=';
    text += value;
    return text;
}

std::string sizeLimitText() {
    return std::to_string(MaxSessionFileBytes / (1024u * 1024u)) + " MiB";
}

void appendLine(std::string& out, std::string_view line) {
    out += line;
    out += LineEnd;
}

} // namespace

// Call key() and value() only on an entry, where keyEnd is the place of the '='. "Car3 = Ann" has
// keyEnd 5. Both return views into text, void once it changes.
std::string_view IniFile::Line::key() const {
    return stripControlAndBlanks(std::string_view(text).substr(0, keyEnd));
}

std::string_view IniFile::Line::value() const {
    return stripControlAndBlanks(std::string_view(text).substr(keyEnd + 1));
}

IniFile::LoadResult IniFile::load(const std::string& path) {
    const FileContent content = readWholeFile(path, MaxSessionFileBytes);
    // Run for every outcome, so that a failed read leaves an empty document. It ends with
    // refusedAfter_ at Loaded, so the refusals must be set after it; a missing file keeps Loaded
    // and may be created by a save.
    parse(content.bytes);
    switch (content.outcome) {
    case ReadOutcome::Read:
        return LoadResult::Loaded;
    case ReadOutcome::Missing:
        return LoadResult::Missing;
    case ReadOutcome::TooLarge:
        refusedAfter_ = LoadResult::TooLarge;
        return refusedAfter_;
    case ReadOutcome::ForeignLink:
        refusedAfter_ = LoadResult::ForeignLink;
        return refusedAfter_;
    case ReadOutcome::Unreadable:
        break;
    }
    refusedAfter_ = LoadResult::Unreadable;
    return refusedAfter_;
}

void IniFile::parse(std::string_view bytes) {
    // A document that could not be read to its end (no memory) must never
    // replace the file it came from.
    refusedAfter_ = LoadResult::Unreadable;
    // Blank lines and the leading control characters of the first line are
    // dropped anyway, so a mark behind them is the file's mark: otherwise it
    // would be written first and read as the mark on the next load.
    std::size_t start = 0;
    while (start < bytes.size() && static_cast<unsigned char>(bytes[start]) <= 32)
        ++start;
    // With one line feed before the mark, start is 1 and four bytes are removed.
    hasByteOrderMark_ = bytes.substr(start).starts_with(ByteOrderMark);
    if (hasByteOrderMark_)
        bytes.remove_prefix(start + ByteOrderMark.size());
    leadingLines_.clear();
    lines_.clear();
    sections_.clear();
    names_.clear();
    namesIndexed_ = false;
    passesLeft_ = NamesFoundByPass;

    // Counted first, so that the arrays are made once at their size: a
    // file of many small sections would otherwise move them again and again,
    // and touch twice the memory.
    std::size_t sectionCount = 0;
    // Must count exactly what the second pass puts into lines_: no blank lines and none before the
    // first section.
    std::size_t sectionLines = 0;
    forEachLine(bytes, [&](std::string_view raw) {
        const std::string_view text = stripControlAndBlanks(raw);
        if (isSectionLine(text))
            ++sectionCount;
        else if (!text.empty() && sectionCount > 0)
            ++sectionLines;
    });
    sections_.reserve(sectionCount);
    lines_.reserve(sectionLines);

    forEachLine(bytes, [&](std::string_view raw) {
        const std::string_view text = stripControlAndBlanks(raw);
        if (text.empty())
            return;
        if (isSectionLine(text)) {
            const std::string_view name = stripControlAndBlanks(text.substr(1, text.size() - 2));
            // The name is kept as offset and length within the header, as a view into bytes could
            // outlive them. "[ Drivers ]" gives 2 and 7.
            addSection(std::string(text), std::size_t(name.data() - text.data()), name.size());
            return;
        }
        // Lines before the first section belong to no section: they are
        // kept as they stand but no key can reach them.
        if (sections_.empty()) {
            leadingLines_.push_back({std::string(text), None, false});
            return;
        }
        const std::size_t equals = text.find('=');
        // The first '=' splits: "a=b=c" is the key a with the value b=c. Other lines get None, so
        // they are written back but no lookup finds them.
        const bool entry = !isComment(text) && equals != std::string_view::npos;
        lines_.push_back({std::string(text), entry ? equals : None, false});
        ++sections_.back().readLines;
    });
    refusedAfter_ = LoadResult::Loaded;
}

// Appends a section and keeps the existing index true to it. Under the full index the name gets an
// entry if it has none; otherwise only a name already looked up is linked, and any other is found
// by its own pass later. The returned position holds until the next parse().
std::size_t IniFile::addSection(std::string header, std::size_t nameBegin, std::size_t nameLength) {
    const std::size_t position = sections_.size();
    sections_.push_back(
        {std::move(header), nameBegin, nameLength, lines_.size(), 0, {}, None, false});
    // While the document is read nothing is indexed yet.
    if (names_.empty() && !namesIndexed_)
        return position;
    const std::string folded = foldCase(sections_.back().name());
    NameIndex* index = nullptr;
    if (namesIndexed_) {
        // A section of a new name has no keys yet: its index is complete.
        const auto [entry, made] = names_.try_emplace(folded);
        index = &entry->second;
        index->keysIndexed = index->keysIndexed || made;
    } else if (const auto found = names_.find(folded); found != names_.end()) {
        index = &found->second;
    } else {
        return position;
    }
    // The chain of same-named sections stays in file order, because the first entry of a key wins.
    // None means an empty chain, as left by a lookup that found no section.
    if (index->last == None)
        index->first = position;
    else
        sections_[index->last].nextOfItsName = position;
    index->last = position;
    return position;
}

const IniFile::Line& IniFile::lineOf(const Section& section, std::size_t line) const {
    return line < section.readLines ? lines_[section.firstLine + line]
                                    : section.writtenLines[line - section.readLines];
}

template <typename Visit>
void IniFile::forEachSectionOf(const NameIndex& index, Visit visit) const {
    for (std::size_t position = index.first; position != None;
         position = sections_[position].nextOfItsName)
        visit(position);
}

void IniFile::indexNames() const {
    if (namesIndexed_)
        return;
    // Chains made for single names are dropped and built again with the rest; their keys are
    // indexed anew at the next lookup.
    names_.clear();
    try {
        for (std::size_t position = 0; position < sections_.size(); ++position) {
            const Section& section = sections_[position];
            if (section.erased)
                continue;
            section.nextOfItsName = None;
            NameIndex& index = names_[foldCase(section.name())];
            if (index.last == None)
                index.first = position;
            else
                sections_[index.last].nextOfItsName = position;
            index.last = position;
        }
    } catch (...) {
        // Half an index would hide sections from every later lookup.
        names_.clear();
        throw;
    }
    namesIndexed_ = true;
}

// Walks the sections in file order. try_emplace() refuses a key already filed, so of "a=1" and a
// later "A=2" only the first is flagged firstOfItsKey.
void IniFile::indexKeys(NameIndex& index) const {
    if (index.keysIndexed)
        return;
    try {
        forEachSectionOf(index, [&](std::size_t position) {
            const Section& section = sections_[position];
            for (std::size_t line = 0; line < section.lineCount(); ++line) {
                const Line& entry = lineOf(section, line);
                if (entry.isEntry())
                    entry.firstOfItsKey =
                        index.firstEntries
                            .try_emplace(foldCase(entry.key()), EntryPlace{position, line})
                            .second;
            }
        });
    } catch (...) {
        // Leftovers would make a retry take the true first entries for duplicates.
        index.firstEntries.clear();
        throw;
    }
    index.keysIndexed = true;
}

// The entry is made even if no section matches: first then stays None, and the next lookup knows
// the name is absent without another pass.
void IniFile::indexOneName(std::string_view section) const {
    const auto [entry, made] = names_.try_emplace(foldCase(section));
    if (!made)
        return;
    NameIndex& index = entry->second;
    for (std::size_t position = 0; position < sections_.size(); ++position) {
        const Section& candidate = sections_[position];
        if (candidate.erased || !equalsIgnoreCase(candidate.name(), section))
            continue;
        candidate.nextOfItsName = None;
        if (index.last == None)
            index.first = position;
        else
            sections_[index.last].nextOfItsName = position;
        index.last = position;
    }
}

// Returns the name's index with its keys ready, or null if there is no such section. The first
// NamesFoundByPass new names cost one pass over the sections each; the next one indexes all names.
// After that, a name not in names_ does not exist.
IniFile::NameIndex* IniFile::indexOf(std::string_view section) const {
    const std::string folded = foldCase(section);
    auto found = names_.find(folded);
    if (found == names_.end() && !namesIndexed_) {
        if (passesLeft_ > 0) {
            --passesLeft_;
            indexOneName(section);
        } else {
            indexNames();
        }
        found = names_.find(folded);
    }
    if (found == names_.end() || found->second.first == None)
        return nullptr;
    indexKeys(found->second);
    return &found->second;
}

const IniFile::Line* IniFile::findEntry(std::string_view section, std::string_view key) const {
    const NameIndex* index = indexOf(section);
    if (index == nullptr)
        return nullptr;
    const auto found = index->firstEntries.find(foldCase(key));
    if (found == index->firstEntries.end())
        return nullptr;
    return &lineOf(sections_[found->second.section], found->second.line);
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    return findEntry(section, key) != nullptr;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const Line* entry = findEntry(section, key);
    // A key present with an empty value gives the empty text, not the default.
    return std::string(entry ? entry->value() : defaultValue);
}

// Merges all sections of the name in file order, with one value per key. indexOf() must run first,
// as it sets the firstOfItsKey flags of the lines read.
std::vector<std::pair<std::string, std::string>>
IniFile::readSection(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> entries;
    const NameIndex* index = indexOf(section);
    if (index == nullptr)
        return entries;
    forEachSectionOf(*index, [&](std::size_t position) {
        const Section& candidate = sections_[position];
        for (std::size_t line = 0; line < candidate.lineCount(); ++line) {
            const Line& entry = lineOf(candidate, line);
            if (entry.isEntry() && entry.firstOfItsKey)
                entries.emplace_back(entry.key(), entry.value());
        }
    });
    return entries;
}

std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const Section& section : sections_) {
        // [Drivers] followed by [DRIVERS] gives "Drivers" once.
        if (!section.erased && seen.insert(foldCase(section.name())).second)
            names.emplace_back(section.name());
    }
    return names;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // The section and the key as their lines will read back; so a key given
    // with blanks around it updates the line it denotes instead of adding a
    // second one.
    const std::string name = withoutLineBreaks(section);
    // Copied at once, since the view points into a temporary that ends with this statement.
    const std::string cleanKey(stripControlAndBlanks(withoutLineBreaks(key)));
    const std::string cleanValue = withoutLineBreaks(value);
    NameIndex* index = indexOf(name);
    if (index != nullptr) {
        const auto found = index->firstEntries.find(foldCase(cleanKey));
        if (found != index->firstEntries.end()) {
            Line& entry =
                const_cast<Line&>(lineOf(sections_[found->second.section], found->second.line));
            // Copied before text is replaced, as key() is a view into it. The file's spelling
            // stays: Bob written to Car3 turns "car3 = Ann" into "car3=Bob", with keyEnd 4. The
            // index stays right because neither key nor place changes.
            const std::string spelling(entry.key());
            entry.text = entryText(spelling, cleanValue);
            entry.keyEnd = spelling.size();
            return;
        }
    }
    // A new key goes to the first section of the name, or to a new one.
    std::size_t target = 0;
    if (index != nullptr) {
        target = index->first;
    } else {
        target = addSection("[" + name + "]", 1, name.size());
        // addSection() has linked the new section, so this lookup finds it and index is not null
        // below.
        index = indexOf(name);
    }
    // Taken only after addSection(), which may move the array. The new line goes behind those
    // read, so no section's firstLine shifts; the name has no such key yet, hence the true flag.
    Section& owner = sections_[target];
    owner.writtenLines.push_back({entryText(cleanKey, cleanValue), cleanKey.size(), true});
    index->firstEntries.try_emplace(foldCase(cleanKey), EntryPlace{target, owner.lineCount() - 1});
}

void IniFile::eraseSections(const std::function<bool(std::string_view name)>& which) {
    bool erasedAny = false;
    for (Section& section : sections_) {
        if (section.erased || !which(section.name()))
            continue;
        // Only marked, since removing it would shift the positions of later sections. Its read
        // lines stay in lines_, where other sections' firstLine values count on them.
        section.erased = true;
        section.writtenLines = {};
        erasedAny = true;
    }
    // Which names lost sections is not worth tracking: the index is made
    // again on request.
    if (erasedAny) {
        names_.clear();
        namesIndexed_ = false;
        passesLeft_ = NamesFoundByPass;
    }
}

std::string IniFile::serialise() const {
    // An upper bound, so that out is allocated once. "[A]" with "x=1" counts 15 bytes but gives
    // 10: no mark is written, nor a blank line before the first section.
    std::size_t size = ByteOrderMark.size();
    for (const Line& line : leadingLines_)
        size += line.text.size() + LineEnd.size();
    for (const Section& section : sections_) {
        if (section.erased)
            continue;
        size += section.header.size() + 2 * LineEnd.size();
        for (std::size_t line = 0; line < section.lineCount(); ++line)
            size += lineOf(section, line).text.size() + LineEnd.size();
    }
    std::string out;
    out.reserve(size);
    if (hasByteOrderMark_)
        out += ByteOrderMark;
    for (const Line& line : leadingLines_)
        appendLine(out, line.text);
    bool first = true;
    for (const Section& section : sections_) {
        if (section.erased)
            continue;
        // parse() dropped the file's own blank lines; one is put between sections instead.
        if (!first)
            out += LineEnd;
        first = false;
        appendLine(out, section.header);
        for (std::size_t line = 0; line < section.lineCount(); ++line)
            appendLine(out, lineOf(section, line).text);
    }
    return out;
}

SaveResult IniFile::save(const std::string& path) const {
    // Edits made since the load do not lift a refusal; only reading again does.
    switch (refusedAfter_) {
    case LoadResult::Loaded:
    case LoadResult::Missing:
        break;
    case LoadResult::TooLarge:
        return SaveResult::failed("it was not read, being larger than " + sizeLimitText() +
                                  ", and is kept");
    case LoadResult::ForeignLink:
        return SaveResult::failed(std::string(ForeignLinkProblem));
    case LoadResult::Unreadable:
        return SaveResult::failed("it could not be read, and is kept");
    }
    try {
        // Built in full before the file is touched, so a lack of memory here leaves the old file
        // whole.
        const std::string bytes = serialise();
        // Line ends grow to CR LF on the way out: a file read within the
        // limit may leave it over.
        if (bytes.size() > MaxSessionFileBytes)
            return SaveResult::failed("it would be larger than " + sizeLimitText() +
                                      ", more than a start reads; the old file is kept");
        return replaceFileContent(path, bytes);
    } catch (...) {
        return SaveResult::failed("out of memory");
    }
}

} // namespace session
