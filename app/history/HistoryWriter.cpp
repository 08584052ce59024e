/*
 * Queues changes and writes them to the records database in batches, reporting through a callback.
 * Before open() is called, add() lets changes wait; afterwards it discards them while the database
 * is closed. flush() empties the queue only after a successful write.
 */
#include "history/HistoryWriter.h"

#include "record/RecordFile.h"

#include <algorithm>

namespace history {

HistoryWriter::HistoryWriter(std::filesystem::path folder, std::string track, Report report)
    : folder_(std::move(folder)), track_(std::move(track)), report_(std::move(report)) {}

bool HistoryWriter::open() {
    opened_ = true;
    std::vector<std::string> lines;
    const bool done = db_.open(folder_, track_, lines);
    if (report_)
        for (const std::string& line : lines)
            report_(line);
    return done;
}

void HistoryWriter::add(Change change) {
    if (opened_ && !db_.isOpen())
        return;
    pending_.push_back(std::move(change));
    if (pending_.size() <= MaxPending)
        return;
    // At 60001 waiting changes, erasing one Passage brings the count back to 60000; with no
    // Passage waiting, nothing is erased and the queue grows.
    const auto oldest = std::find_if(pending_.begin(), pending_.end(), [](const Change& waiting) {
        return std::holds_alternative<Passage>(waiting);
    });
    if (oldest != pending_.end())
        pending_.erase(oldest);
}

bool HistoryWriter::flush() {
    if (!db_.isOpen() || pending_.empty())
        return pending_.empty();
    std::string problem;
    // Copied, not moved, so a failed write leaves pending_ whole for the next flush().
    const std::vector<Change> batch(pending_.begin(), pending_.end());
    if (!db_.write(batch, problem)) {
        if (!failing_ && report_)
            report_("Schreiben in " + record::pathText(db_.file()) + " fehlgeschlagen: " + problem +
                    "; die Runden warten");
        failing_ = true;
        return false;
    }
    pending_.clear();
    if (failing_ && report_)
        report_(record::pathText(db_.file()) + " wird wieder geschrieben");
    failing_ = false;
    return true;
}

} // namespace history
