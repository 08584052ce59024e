// ovalis-report's work on the records database: --import, --evening and
// --driver. The toolkit runs (the SQL driver is a plugin it loads).
#pragma once

#include "options.h"

namespace report {

// The exit code: 0 when everything was done; 1 with one line on standard
// error per thing that was not.
int runImport(const Options& options);
int runDatabaseReport(const Options& options);

} // namespace report
