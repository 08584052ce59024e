// Writes a manual page's OPTIONS from the program's own --help, so that the
// two cannot drift apart: reads the help on stdin and copies the page's
// scdoc source from TEMPLATE to OUTPUT with the line "@OPTIONS@" replaced.
//
// The help lists one option a line, two blanks in, its description after a
// run of blanks or on the lines below, which are indented further; the list
// ends at the first line that is neither. QCommandLineParser's help and the
// hand-written ones of the simulator and the report have that shape.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Option {
    std::string term;        // "-h, --help", "--link PATH", "--workdir <folder>"
    std::string description; // its lines joined; "++\n" breaks a line of a list
    std::size_t column = 0;  // where the description's text begins
};

bool isOptionLine(const std::string& line) {
    return line.size() > 3 && line.compare(0, 3, "  -") == 0;
}

bool isContinuation(const std::string& line) {
    return line.size() > 4 && line.compare(0, 4, "    ") == 0 &&
           line.find_first_not_of(' ') != std::string::npos;
}

std::size_t indentOf(const std::string& line) {
    return line.find_first_not_of(' ');
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<Option> optionsOf(std::istream& help) {
    std::vector<Option> options;
    for (std::string line; std::getline(help, line);) {
        if (isOptionLine(line)) {
            // The term ends where a run of two blanks begins.
            const auto gap = line.find("  ", 2);
            Option option{trimmed(line.substr(0, gap)), "", 0};
            if (gap != std::string::npos) {
                option.description = trimmed(line.substr(gap));
                option.column = gap + indentOf(line.substr(gap));
            }
            options.push_back(option);
        } else if (!options.empty() && isContinuation(line)) {
            Option& option = options.back();
            if (option.column == 0)
                option.column = indentOf(line);
            // Lines indented past the description are the items of a list.
            const char* joint = option.description.empty()       ? ""
                                : indentOf(line) > option.column ? "++\n"
                                                                 : " ";
            option.description += joint + trimmed(line);
        } else if (!options.empty()) {
            break;
        }
    }
    return options;
}

// scdoc takes * and _ as emphasis and \ as its escape.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '*' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// "-h, --help" -> "*-h*, *--help*"; "--link PATH" -> "*--link* _PATH_";
// "--workdir <folder>" -> "*--workdir* _folder_".
std::string termLine(const std::string& term) {
    std::string out;
    std::vector<std::string> alternatives;
    for (std::size_t from = 0;;) {
        // Only a comma before another dash parts two spellings.
        const auto comma = term.find(", -", from);
        alternatives.push_back(trimmed(term.substr(from, comma - from)));
        if (comma == std::string::npos)
            break;
        from = comma + 2;
    }
    for (const std::string& alternative : alternatives) {
        const auto blank = alternative.find(' ');
        if (!out.empty())
            out += ", ";
        out += '*' + escaped(alternative.substr(0, blank)) + '*';
        if (blank == std::string::npos)
            continue;
        std::string argument = trimmed(alternative.substr(blank));
        if (argument.size() > 2 && argument.front() == '<' && argument.back() == '>')
            argument = argument.substr(1, argument.size() - 2);
        out += " _" + escaped(argument) + '_';
    }
    return out;
}

// A sentence, as the rest of the page is written: a first word of letters
// gets its capital; one like "car:mean_ms" is a format and stays as it is.
std::string sentence(std::string text) {
    if (text.empty())
        return text;
    const auto wordEnd = std::min(text.find(' '), text.size());
    if (std::all_of(text.begin(), text.begin() + std::ptrdiff_t(wordEnd),
                    [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }))
        text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    if (text.back() != '.')
        text += '.';
    // The breaks of a list are scdoc's own, so they are not escaped.
    std::string out;
    for (std::size_t from = 0;;) {
        const auto joint = text.find("++\n", from);
        out += escaped(text.substr(from, joint - from));
        if (joint == std::string::npos)
            return out;
        out += "++\n\t";
        from = joint + 3;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: help_to_scdoc TEMPLATE OUTPUT < help\n";
        return 2;
    }
    const std::vector<Option> options = optionsOf(std::cin);
    if (options.empty()) {
        std::cerr << "help_to_scdoc: no options in the help on stdin\n";
        return 1;
    }
    std::ifstream page(argv[1]);
    if (!page) {
        std::cerr << "help_to_scdoc: cannot read " << argv[1] << '\n';
        return 1;
    }
    std::ostringstream out;
    bool replaced = false;
    for (std::string line; std::getline(page, line);) {
        if (line != "@OPTIONS@") {
            out << line << '\n';
            continue;
        }
        for (std::size_t i = 0; i < options.size(); ++i)
            out << (i ? "\n" : "") << termLine(options[i].term) << "\n\t"
                << sentence(options[i].description) << '\n';
        replaced = true;
    }
    if (!replaced) {
        std::cerr << "help_to_scdoc: no line @OPTIONS@ in " << argv[1] << '\n';
        return 1;
    }
    std::ofstream(argv[2]) << out.str();
    return 0;
}
