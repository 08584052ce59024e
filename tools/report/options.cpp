#include "options.h"

#include "report/shown_text.h"

namespace report {

Options parseOptions(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            return options;
        }
        if (arg == "--version") {
            options.version = true;
            return options;
        }
        if (arg == "-o") {
            if (i + 1 >= args.size())
                throw OptionError("-o braucht den Namen des Diagramms");
            options.chartPath = args[++i];
        } else if (arg.empty()) {
            throw OptionError("ein leeres Argument ist kein Rennprotokoll");
        } else if (arg[0] == '-') {
            // Also "-": the record is a file, never standard input.
            throw OptionError("unbekannte Option " + fieldInMessage(arg));
        } else {
            if (options.record.empty())
                options.record = arg;
            options.records.push_back(arg);
        }
    }
    if (options.record.empty())
        throw OptionError("kein Rennprotokoll angegeben");
    if (options.records.size() > 1 && !options.chartPath.empty())
        throw OptionError("-o gilt für ein Rennprotokoll, nicht für einen Abend");
    return options;
}

std::string usageText() {
    return "Aufruf: ovalis-report [OPTIONEN] RENNEN.csv [WEITERE.csv ...]\n"
           "Gibt die Ergebnisse eines Rennprotokolls (einer CSV-Datei, die Ovalis schreibt) aus\n"
           "und zeichnet sein Rundendiagramm. Mehrere Rennprotokolle sind die Läufe eines\n"
           "Abends: jedes Ergebnis, die Wertung des Abends und die beste Runde jedes Fahrers.\n"
           "\n"
           "  -o DIAGRAMM.png  schreibt das Diagramm dorthin (sonst neben das Rennprotokoll,\n"
           "                   mit der Endung .png)\n"
           "  -h, --help       zeigt diese Hilfe und endet\n"
           "  --version        zeigt die Version und endet\n";
}

} // namespace report
