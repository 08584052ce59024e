// Reads a CSV file with Python's csv module, the reader the race record must
// satisfy, and hands the rows back. Each field crosses the pipe as hex of its
// UTF-8 bytes, so no quoting of our own stands between Python and the test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using CsvRows = std::vector<std::vector<std::string>>;

#if defined(_WIN32)
// The Windows build's tests run under Wine, without Python: they skip.
inline bool pythonAvailable() {
    return false;
}
inline std::optional<CsvRows> readWithPythonCsv(const std::string&) {
    return std::nullopt;
}
#else
inline bool pythonAvailable() {
    return std::system("python3 -c 'import csv' >/dev/null 2>&1") == 0;
}

// The rows as csv.reader gives them (the file opened with newline='' and
// UTF-8, as the module's documentation asks); nothing if Python failed.
inline std::optional<CsvRows> readWithPythonCsv(const std::string& path) {
    const std::string script =
        "import csv,sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    for row in csv.reader(f, strict=True):\n"
        "        print(' '.join('x' + v.encode('utf-8').hex() for v in row))\n";
    std::string command = "python3 -c \"" + script + "\" '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    if (::pclose(pipe) != 0)
        return std::nullopt;
    CsvRows rows;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        std::vector<std::string> fields;
        std::size_t f = 0;
        while (f < line.size()) {
            std::size_t stop = line.find(' ', f);
            if (stop == std::string::npos)
                stop = line.size();
            std::string field;
            for (std::size_t i = f + 1; i + 1 < stop; i += 2)
                field += char(std::stoi(line.substr(i, 2), nullptr, 16));
            fields.push_back(field);
            f = stop + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}
#endif
