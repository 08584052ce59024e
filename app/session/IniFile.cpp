#include "IniFile.h"

#include "TextRules.h"

namespace session {

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view LineEnd = "\r\n";

// Calls visit with each line, without its line end (CR LF, LF or CR).
template <typename Visit> void forEachLine(std::string_view bytes, Visit visit) {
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
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

bool isComment(std::string_view line) {
    return !line.empty() && line.front() == ';';
}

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

std::string entryIndexKey(std::string_view foldedSection, std::string_view key) {
    std::string indexKey;
    indexKey.reserve(foldedSection.size() + 1 + key.size());
    indexKey += foldedSection;
    indexKey += '\n';
    indexKey += key;
    for (std::size_t i = foldedSection.size() + 1; i < indexKey.size(); ++i) {
        if (indexKey[i] >= 'A' && indexKey[i] <= 'Z')
            indexKey[i] = static_cast<char>(indexKey[i] - 'A' + 'a');
    }
    return indexKey;
}

void appendLine(std::string& out, std::string_view line) {
    out += line;
    out += LineEnd;
}

} // namespace

std::string_view IniFile::Line::key() const {
    return stripControlAndBlanks(std::string_view(text).substr(0, keyEnd));
}

std::string_view IniFile::Line::value() const {
    return stripControlAndBlanks(std::string_view(text).substr(keyEnd + 1));
}

IniFile::LoadResult IniFile::load(const std::string& path) {
    const FileContent content = readWholeFile(path, MaxSessionFileBytes);
    parse(content.bytes);
    switch (content.outcome) {
    case ReadOutcome::Read:
        return LoadResult::Loaded;
    case ReadOutcome::Missing:
        return LoadResult::Missing;
    case ReadOutcome::TooLarge:
        refuseSave_ = true;
        return LoadResult::TooLarge;
    case ReadOutcome::Unreadable:
        break;
    }
    refuseSave_ = true;
    return LoadResult::Unreadable;
}

void IniFile::parse(std::string_view bytes) {
    // A document that could not be read to its end (no memory) must never
    // replace the file it came from.
    refuseSave_ = true;
    // Blank lines and the leading control characters of the first line are
    // dropped anyway, so a mark behind them is the file's mark: otherwise it
    // would be written first and read as the mark on the next load.
    std::size_t start = 0;
    while (start < bytes.size() && static_cast<unsigned char>(bytes[start]) <= 32)
        ++start;
    hasByteOrderMark_ = bytes.substr(start).starts_with(ByteOrderMark);
    if (hasByteOrderMark_)
        bytes.remove_prefix(start + ByteOrderMark.size());
    leadingLines_.clear();
    lines_.clear();
    sections_.clear();
    names_.clear();
    entries_.clear();

    std::string foldedName; // of the current section
    forEachLine(bytes, [&](std::string_view raw) {
        const std::string_view text = stripControlAndBlanks(raw);
        if (text.empty())
            return;
        if (isSectionLine(text)) {
            const std::string_view name = stripControlAndBlanks(text.substr(1, text.size() - 2));
            foldedName = foldCase(name);
            addSection(std::string(name), foldedName, std::string(text));
            return;
        }
        // Lines before the first section belong to no section: they are
        // kept as they stand but no key can reach them.
        if (sections_.empty()) {
            leadingLines_.push_back({std::string(text), None, false});
            return;
        }
        const std::size_t equals = text.find('=');
        const bool entry = !isComment(text) && equals != std::string_view::npos;
        lines_.push_back({std::string(text), entry ? equals : None, false});
        ++sections_.back().readLines;
        if (entry)
            indexLastEntry(sections_.size() - 1, foldedName);
    });
    refuseSave_ = false;
}

std::size_t IniFile::addSection(std::string name, std::string_view foldedName, std::string header) {
    const std::size_t position = sections_.size();
    const auto [chain, first] = names_.try_emplace(std::string(foldedName));
    sections_.push_back(
        {std::move(name), std::move(header), lines_.size(), 0, {}, None, first, false});
    if (first)
        chain->second.first = position;
    else
        sections_[chain->second.last].nextOfItsName = position;
    chain->second.last = position;
    return position;
}

void IniFile::indexLastEntry(std::size_t section, std::string_view foldedName) {
    Section& owner = sections_[section];
    const std::size_t line = owner.lineCount() - 1;
    Line& entry = const_cast<Line&>(lineOf(owner, line));
    entry.firstOfItsKey =
        entries_.try_emplace(entryIndexKey(foldedName, entry.key()), EntryPlace{section, line})
            .second;
}

const IniFile::Line& IniFile::lineOf(const Section& section, std::size_t line) const {
    return line < section.readLines ? lines_[section.firstLine + line]
                                    : section.writtenLines[line - section.readLines];
}

template <typename Visit>
void IniFile::forEachSectionOf(const NameChain& chain, Visit visit) const {
    for (std::size_t position = chain.first; position != None;
         position = sections_[position].nextOfItsName)
        visit(position);
}

const IniFile::NameChain* IniFile::findName(std::string_view section) const {
    const auto found = names_.find(foldCase(section));
    return found == names_.end() ? nullptr : &found->second;
}

const IniFile::Line* IniFile::findEntry(std::string_view section, std::string_view key) const {
    const auto found = entries_.find(entryIndexKey(foldCase(section), key));
    if (found == entries_.end())
        return nullptr;
    return &lineOf(sections_[found->second.section], found->second.line);
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    return findEntry(section, key) != nullptr;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const Line* entry = findEntry(section, key);
    return std::string(entry ? entry->value() : defaultValue);
}

std::vector<std::pair<std::string, std::string>>
IniFile::readSection(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> entries;
    if (const NameChain* chain = findName(section)) {
        forEachSectionOf(*chain, [&](std::size_t position) {
            const Section& candidate = sections_[position];
            for (std::size_t line = 0; line < candidate.lineCount(); ++line) {
                const Line& entry = lineOf(candidate, line);
                if (entry.firstOfItsKey)
                    entries.emplace_back(entry.key(), entry.value());
            }
        });
    }
    return entries;
}

std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> names;
    for (const Section& section : sections_) {
        if (section.firstOfItsName && !section.erased)
            names.push_back(section.name);
    }
    return names;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // The key as its line will read back; so a key given with blanks around
    // it updates the line it denotes instead of adding a second one.
    const std::string cleanKey(stripControlAndBlanks(withoutLineBreaks(key)));
    const std::string cleanValue = withoutLineBreaks(value);
    if (const Line* found = findEntry(section, cleanKey)) {
        Line& entry = const_cast<Line&>(*found);
        const std::string spelling(entry.key());
        entry.text = entryText(spelling, cleanValue);
        entry.keyEnd = spelling.size();
        return;
    }
    // A new key goes to the first section of the name, or to a new one.
    std::size_t target = 0;
    std::string foldedName;
    if (const NameChain* chain = findName(section)) {
        target = chain->first;
        foldedName = foldCase(section);
    } else {
        const std::string name = withoutLineBreaks(section);
        foldedName = foldCase(name);
        target = addSection(name, foldedName, "[" + name + "]");
    }
    sections_[target].writtenLines.push_back(
        {entryText(cleanKey, cleanValue), cleanKey.size(), false});
    indexLastEntry(target, foldedName);
}

void IniFile::eraseSection(std::string_view section) {
    const auto found = names_.find(foldCase(section));
    if (found == names_.end())
        return;
    forEachSectionOf(found->second, [&](std::size_t position) {
        Section& erased = sections_[position];
        for (std::size_t line = 0; line < erased.lineCount(); ++line) {
            const Line& entry = lineOf(erased, line);
            if (entry.firstOfItsKey)
                entries_.erase(entryIndexKey(found->first, entry.key()));
        }
        erased.erased = true;
        erased.writtenLines = {};
    });
    names_.erase(found);
}

std::string IniFile::serialise() const {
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
        if (!first)
            out += LineEnd;
        first = false;
        appendLine(out, section.header);
        for (std::size_t line = 0; line < section.lineCount(); ++line)
            appendLine(out, lineOf(section, line).text);
    }
    return out;
}

bool IniFile::save(const std::string& path) const {
    if (refuseSave_)
        return false;
    try {
        return replaceFileContent(path, serialise());
    } catch (...) {
        return false;
    }
}

} // namespace session
