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
    indexKey += foldCase(key);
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
    entries_.clear();
    names_.clear();
    sections_.clear();

    Section* current = nullptr;
    forEachLine(bytes, [&](std::string_view raw) {
        const std::string_view text = stripControlAndBlanks(raw);
        if (text.empty())
            return;
        if (isSectionLine(text)) {
            const std::string_view name = text.substr(1, text.size() - 2);
            current =
                &*addSection(std::string(stripControlAndBlanks(name)), std::string(text)).back();
            return;
        }
        Line line{std::string(text), NotAnEntry, false};
        // Lines before the first section belong to no section: they are
        // kept as they stand but no key can reach them.
        if (current == nullptr) {
            leadingLines_.push_back(std::move(line));
            return;
        }
        const std::size_t equals = text.find('=');
        if (isComment(text) || equals == std::string_view::npos) {
            current->lines.push_back(std::move(line));
            return;
        }
        line.keyEnd = equals;
        addEntry(*current, std::move(line));
    });
    refuseSave_ = false;
}

IniFile::SameName& IniFile::addSection(std::string name, std::string header) {
    std::string folded = foldCase(name);
    SameName& sameName = names_[folded];
    const bool first = sameName.empty();
    sections_.push_back({std::move(name), std::move(folded), std::move(header), first, {}});
    sameName.push_back(std::prev(sections_.end()));
    return sameName;
}

void IniFile::addEntry(Section& section, Line line) {
    const EntryPlace place{&section, section.lines.size()};
    line.firstOfItsKey =
        entries_.try_emplace(entryIndexKey(section.foldedName, line.key()), place).second;
    section.lines.push_back(std::move(line));
}

const IniFile::SameName* IniFile::findName(std::string_view section) const {
    const auto found = names_.find(foldCase(section));
    return found == names_.end() ? nullptr : &found->second;
}

const IniFile::Line* IniFile::findEntry(std::string_view section, std::string_view key) const {
    const auto found = entries_.find(entryIndexKey(foldCase(section), key));
    if (found == entries_.end())
        return nullptr;
    return &found->second.section->lines[found->second.line];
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
    const SameName* sameName = findName(section);
    if (sameName == nullptr)
        return entries;
    for (const Sections::iterator& candidate : *sameName) {
        for (const Line& line : candidate->lines) {
            if (line.firstOfItsKey)
                entries.emplace_back(line.key(), line.value());
        }
    }
    return entries;
}

std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> names;
    for (const Section& section : sections_) {
        if (section.firstOfItsName)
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
    const SameName* sameName = findName(section);
    Section* target = nullptr;
    if (sameName != nullptr) {
        target = &*sameName->front();
    } else {
        const std::string name = withoutLineBreaks(section);
        target = &*addSection(name, "[" + name + "]").back();
    }
    addEntry(*target, Line{entryText(cleanKey, cleanValue), cleanKey.size(), false});
}

void IniFile::eraseSection(std::string_view section) {
    const auto found = names_.find(foldCase(section));
    if (found == names_.end())
        return;
    for (const Sections::iterator& erased : found->second) {
        for (const Line& line : erased->lines) {
            if (line.firstOfItsKey)
                entries_.erase(entryIndexKey(erased->foldedName, line.key()));
        }
        sections_.erase(erased);
    }
    names_.erase(found);
}

std::string IniFile::serialise() const {
    std::size_t size = ByteOrderMark.size();
    for (const Line& line : leadingLines_)
        size += line.text.size() + LineEnd.size();
    for (const Section& section : sections_) {
        size += section.header.size() + 2 * LineEnd.size();
        for (const Line& line : section.lines)
            size += line.text.size() + LineEnd.size();
    }
    std::string out;
    out.reserve(size);
    if (hasByteOrderMark_)
        out += ByteOrderMark;
    for (const Line& line : leadingLines_)
        appendLine(out, line.text);
    bool first = true;
    for (const Section& section : sections_) {
        if (!first)
            out += LineEnd;
        first = false;
        appendLine(out, section.header);
        for (const Line& line : section.lines)
            appendLine(out, line.text);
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
