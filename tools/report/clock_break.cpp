/*
 * Goes through the rows in file order and remembers one unit time per car, so a passage is
 * compared only with the same car's last one and the order between cars does not matter.
 */
#include "report/clock_break.h"

#include "timing/board_text.h"
#include "timing/cars.h"

#include <array>

namespace report {

std::optional<ClockBreak> clockBreakOf(const RaceData& race) {
    std::array<std::optional<std::int32_t>, 8> latest{};
    for (std::size_t i = 0; i < race.rows.size(); ++i) {
        const RecordRow& row = race.rows[i];
        // Cars run from 1 to 8: at() throws for others, car 0 wrapping to a huge index.
        std::optional<std::int32_t>& before = latest.at(row.car - 1u);
        // An equal time gives a difference of 0 and is no break.
        if (before && timing::lapDifference(row.unitTime, *before) < 0)
            return ClockBreak{i, row.car, *before, row.unitTime};
        before = row.unitTime;
    }
    return std::nullopt;
}

std::string clockBreakNote(const ClockBreak& clockBreak) {
    return std::string(UnknownTime) + " Die Uhr der Zentrale läuft zurück (Auto " +
           std::to_string(clockBreak.car) + ": " + timing::fixedSecondsText(clockBreak.after, ".") +
           " s nach " + timing::fixedSecondsText(clockBreak.before, ".") +
           " s, war die Zentrale aus?): ab dort keine Gesamtzeit und kein Abstand in Sekunden.\n";
}

} // namespace report
