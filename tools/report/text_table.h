// The report's tables for a terminal: columns lined up by characters, times
// in seconds with three decimals.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace report {

// "7.950" for 7950 ms, a dot whatever the machine's regional settings.
std::string secondsText(double milliseconds);

// Characters, not bytes: a UTF-8 name lines up with the others.
std::size_t shownWidth(const std::string& text);

// Columns padded to their widest cell, two spaces apart, no spaces at the
// end of a line: a column whose left[c] holds reads from the left (a name),
// the others from the right (numbers).
std::string textTable(const std::vector<std::vector<std::string>>& cells,
                      const std::vector<bool>& left);

// The same with one column read from the left.
std::string textTable(const std::vector<std::vector<std::string>>& cells, std::size_t leftColumn);

} // namespace report
