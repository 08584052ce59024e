/*
 * Lays out the report's tables as plain text: cell widths are measured in characters, and each
 * cell is then padded to its column's width. The overload that takes a column index only builds
 * the alignment flags and passes them on.
 */
#include "report/text_table.h"

#include <algorithm>
#include <cstdio>

namespace report {

std::string secondsText(double milliseconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", milliseconds / 1000.0);
    return buffer;
}

std::size_t shownWidth(const std::string& text) {
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "ü" is 0xC3
        // 0xBC and counts as one.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string textTable(const std::vector<std::vector<std::string>>& cells,
                      const std::vector<bool>& left) {
    // The first row sets the number of columns, so there must be at least one row, and no row may
    // be longer than the first.
    std::vector<std::size_t> widths(cells.front().size(), 0);
    for (const auto& row : cells)
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], shownWidth(row[c]));
    std::string table;
    for (const auto& row : cells) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string pad(widths[c] - shownWidth(row[c]), ' ');
            line += left[c] ? row[c] + pad : pad + row[c];
            line += c + 1 < row.size() ? "  " : "";
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        table += line + '\n';
    }
    return table;
}

std::string textTable(const std::vector<std::vector<std::string>>& cells, std::size_t leftColumn) {
    std::vector<bool> left(cells.front().size(), false);
    if (leftColumn < left.size())
        left[leftColumn] = true;
    return textTable(cells, left);
}

} // namespace report
