#include "IniFile.h"

#include "TextRules.h"

namespace session {

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view LineEnd = "\r\n";

std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        lines.push_back(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.push_back(bytes.substr(start));
    return lines;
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

void appendLine(std::string& out, std::string_view line) {
    out += line;
    out += LineEnd;
}

} // namespace

IniFile::LoadResult IniFile::load(const std::string& path) {
    const FileContent content = readWholeFile(path);
    parse(content.bytes);
    refuseSave_ = content.outcome == ReadOutcome::Unreadable;
    switch (content.outcome) {
    case ReadOutcome::Read:
        return LoadResult::Loaded;
    case ReadOutcome::Missing:
        return LoadResult::Missing;
    case ReadOutcome::Unreadable:
        break;
    }
    return LoadResult::Unreadable;
}

void IniFile::parse(std::string_view bytes) {
    // Blank lines and the leading control characters of the first line are
    // dropped anyway, so a mark behind them is the file's mark: otherwise it
    // would be written first and read as the mark on the next load.
    std::size_t start = 0;
    while (start < bytes.size() && static_cast<unsigned char>(bytes[start]) <= 32)
        ++start;
    hasByteOrderMark_ = bytes.substr(start).starts_with(ByteOrderMark);
    if (hasByteOrderMark_)
        bytes.remove_prefix(start + ByteOrderMark.size());
    refuseSave_ = false;
    leadingLines_.clear();
    sections_.clear();

    for (std::string_view raw : splitLines(bytes)) {
        const std::string_view text = stripControlAndBlanks(raw);
        if (text.empty())
            continue;
        if (isSectionLine(text)) {
            const std::string_view name = text.substr(1, text.size() - 2);
            sections_.push_back({std::string(stripControlAndBlanks(name)), std::string(text), {}});
            continue;
        }
        Line line{std::string(text), false, {}, {}};
        const std::size_t equals = text.find('=');
        // Lines before the first section belong to no section: they are
        // kept as they stand but no key can reach them.
        if (!sections_.empty() && !isComment(text) && equals != std::string_view::npos) {
            line.isEntry = true;
            line.key = stripControlAndBlanks(text.substr(0, equals));
            line.value = stripControlAndBlanks(text.substr(equals + 1));
        }
        (sections_.empty() ? leadingLines_ : sections_.back().lines).push_back(std::move(line));
    }
}

const IniFile::Line* IniFile::findEntry(std::string_view section, std::string_view key) const {
    for (const Section& candidate : sections_) {
        if (!equalsIgnoreCase(candidate.name, section))
            continue;
        for (const Line& line : candidate.lines) {
            if (line.isEntry && equalsIgnoreCase(line.key, key))
                return &line;
        }
    }
    return nullptr;
}

IniFile::Line* IniFile::findEntry(std::string_view section, std::string_view key) {
    return const_cast<Line*>(std::as_const(*this).findEntry(section, key));
}

IniFile::Section* IniFile::findSection(std::string_view section) {
    for (Section& candidate : sections_) {
        if (equalsIgnoreCase(candidate.name, section))
            return &candidate;
    }
    return nullptr;
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    return findEntry(section, key) != nullptr;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const Line* entry = findEntry(section, key);
    return std::string(entry ? std::string_view(entry->value) : defaultValue);
}

std::vector<std::pair<std::string, std::string>>
IniFile::readSection(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const Section& candidate : sections_) {
        if (!equalsIgnoreCase(candidate.name, section))
            continue;
        for (const Line& line : candidate.lines) {
            if (line.isEntry && findEntry(section, line.key) == &line)
                entries.emplace_back(line.key, line.value);
        }
    }
    return entries;
}

std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> names;
    for (const Section& section : sections_) {
        bool known = false;
        for (const std::string& name : names)
            known = known || equalsIgnoreCase(name, section.name);
        if (!known)
            names.push_back(section.name);
    }
    return names;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string cleanValue = withoutLineBreaks(value);
    if (Line* entry = findEntry(section, key)) {
        entry->value = stripControlAndBlanks(cleanValue);
        entry->text = entry->key + "=" + cleanValue;
        return;
    }
    Section* target = findSection(section);
    if (target == nullptr) {
        const std::string name = withoutLineBreaks(section);
        sections_.push_back({name, "[" + name + "]", {}});
        target = &sections_.back();
    }
    Line line;
    line.isEntry = true;
    line.key = stripControlAndBlanks(withoutLineBreaks(key));
    line.value = stripControlAndBlanks(cleanValue);
    line.text = line.key + "=" + cleanValue;
    target->lines.push_back(std::move(line));
}

void IniFile::eraseSection(std::string_view section) {
    std::erase_if(sections_, [&](const Section& candidate) {
        return equalsIgnoreCase(candidate.name, section);
    });
}

std::string IniFile::serialise() const {
    std::string out;
    if (hasByteOrderMark_)
        out += ByteOrderMark;
    for (const Line& line : leadingLines_)
        appendLine(out, line.text);
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (i > 0)
            out += LineEnd;
        appendLine(out, sections_[i].header);
        for (const Line& line : sections_[i].lines)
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
