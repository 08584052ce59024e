// The bridge between the main window and the records across evenings: the
// view the window registers when the race record is on, its status lines
// in the status log.
#pragma once

#include "history/HistoryView.h"

#include <memory>

class LogPane;
struct FormEnvironment;

// The window's records, or none without a record folder: then no database
// is opened and no file made. Each of its lines goes to the status log as
// "Rekorde: <line>".
std::unique_ptr<history::HistoryView> makeHistoryView(const FormEnvironment& environment,
                                                      LogPane& statusLog);
