/*
 * Turns the arguments into Options in one pass from left to right, then checks that what was
 * collected makes one job. Refusals are thrown as OptionError with a German message; arguments
 * repeated from the command line go through fieldInMessage where a value is quoted. Nothing here
 * looks at the file system, so a missing folder or file is found only by the code that uses the
 * options.
 */
#include "options.h"

#include "report/shown_text.h"

#include "timing/records.h"

#include <algorithm>

namespace report {

Options parseOptions(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            // Returning here skips the checks after the loop, so help needs no race record beside
            // it. An error in an argument further left has already been thrown.
            options.help = true;
            return options;
        }
        if (arg == "--version") {
            options.version = true;
            return options;
        }
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again. Missing and empty values are refused alike. arg refers to the element
        // itself and still names the option after i has moved.
        const auto value = [&](const char* what) -> const std::string& {
            if (i + 1 >= args.size() || args[i + 1].empty())
                throw OptionError(arg + " braucht " + what);
            return args[++i];
        };
        if (arg == "-o") {
            // Unlike the other options, -o accepts an empty name, which leaves chartPath as if -o
            // had not been given.
            if (i + 1 >= args.size())
                throw OptionError("-o braucht den Namen des Diagramms");
            options.chartPath = args[++i];
        } else if (arg == "--import") {
            options.importFolder = value("den Ordner der Rennprotokolle");
        } else if (arg == "--evening") {
            const std::string& date = value("ein Datum JJJJ-MM-TT");
            if (date.size() != 10 || !timing::dateOfIso(date))
                throw OptionError("--evening " + fieldInMessage(date) +
                                  " ist kein Datum JJJJ-MM-TT");
            // A date given twice is kept at its first position, so it gets one page and is printed
            // once.
            if (std::find(options.evenings.begin(), options.evenings.end(), date) ==
                options.evenings.end())
                options.evenings.push_back(date);
        } else if (arg == "--driver") {
            options.driver = value("den Namen eines Fahrers");
        } else if (arg == "--track") {
            options.track = value("den Namen einer Strecke");
        } else if (arg == "--records") {
            options.recordsFolder = value("den Ordner der Datenbank");
        } else if (arg.empty()) {
            throw OptionError("ein leeres Argument ist kein Rennprotokoll");
        } else if (arg[0] == '-') {
            // Also "-": the record is a file, never standard input.
            throw OptionError("unbekannte Option " + fieldInMessage(arg));
        } else {
            // The first name stays in record; records takes them all, the first included.
            if (options.record.empty())
                options.record = arg;
            options.records.push_back(arg);
        }
    }
    // Counts the jobs asked for, and exactly one must remain: "a.csv --driver Anna" makes 2 and is
    // refused. --track and --records only refine a job, so either alone makes 0. Several records
    // or evenings count as one job.
    const int modes = int(!options.record.empty()) + int(!options.importFolder.empty()) +
                      int(!options.evenings.empty()) + int(!options.driver.empty());
    if (modes > 1)
        throw OptionError("nur eines auf einmal: ein Rennprotokoll, --import, --evening oder "
                          "--driver");
    if (modes == 0)
        throw OptionError("kein Rennprotokoll angegeben");
    // With --evening or --driver the list of records is empty, so -o passes there.
    if (options.records.size() > 1 && !options.chartPath.empty())
        throw OptionError("-o gilt für ein Rennprotokoll, nicht für einen Abend");
    return options;
}

// The defaults named in the text, "Strecke" and the current folder, are set in Options; change
// both together.
std::string usageText() {
    return "Aufruf: ovalis-report [OPTIONEN] RENNEN.csv [WEITERE.csv ...]\n"
           "       ovalis-report --import ORDNER [--track STRECKE]\n"
           "       ovalis-report --evening JJJJ-MM-TT [--records ORDNER] [-o ABEND.pdf]\n"
           "       ovalis-report --driver NAME [--track STRECKE] [--records ORDNER] [-o "
           "DIAGRAMM.png]\n"
           "Gibt die Ergebnisse eines Rennprotokolls (einer CSV-Datei, die Ovalis schreibt) aus\n"
           "und zeichnet sein Rundendiagramm. Mehrere Rennprotokolle sind die Läufe eines\n"
           "Abends: jedes Ergebnis, die Wertung des Abends und die beste Runde jedes Fahrers.\n"
           "Liest und füllt auch die Rekorde (ovalis.sqlite).\n"
           "\n"
           "  -o DATEI         schreibt das Diagramm (PNG) oder den Abendbogen (PDF) dorthin\n"
           "                   (sonst neben das Rennprotokoll, mit der Endung .png)\n"
           "  --import ORDNER  übernimmt die Rennprotokolle des Ordners in seine ovalis.sqlite;\n"
           "                   eine schon übernommene Datei zählt einmal\n"
           "  --evening DATUM  gibt einen Abend aus: Sitzungen, Abendwertung, Bestzeiten;\n"
           "                   mehrmals: eine Seite je Abend im Abendbogen\n"
           "  --driver NAME    gibt die beste Runde des Fahrers je Abend aus und zeichnet sie\n"
           "  --track STRECKE  die Strecke (sonst \"Strecke\")\n"
           "  --records ORDNER  der Ordner mit ovalis.sqlite (sonst der aktuelle)\n"
           "  -h, --help       zeigt diese Hilfe und endet\n"
           "  --version        zeigt die Version und endet\n";
}

} // namespace report
