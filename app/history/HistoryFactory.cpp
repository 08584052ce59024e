#include "history/HistoryFactory.h"

#include "record/RecordThread.h"
#include "window/Form1.h"
#include "window/widgets/LogPane.h"

// The window's close waits for the records as long as for the race record,
// no longer.
static_assert(history::HistoryThread::ClosePatience <= RecordThread::ClosePatience);

std::unique_ptr<history::HistoryView> makeHistoryView(const FormEnvironment& environment,
                                                      LogPane& statusLog) {
    if (environment.recordFolder.empty() || !environment.recordsAcrossEvenings)
        return nullptr;
    history::HistorySettings settings;
    settings.folder = environment.recordFolder;
    settings.track = environment.recordTrack;
    // The sessions' kind and rule as the window runs its races.
    settings.rule = timing::RaceRule{environment.race.laps, environment.race.minutes};
    return std::make_unique<history::HistoryView>(settings, [&statusLog](const std::string& line) {
        statusLog.appendLine(QString::fromStdString(history::historyStatusLine(line)));
    });
}
