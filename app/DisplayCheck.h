// Whether the toolkit will find a display to open its window on. Asked
// before the application object is made: without one the toolkit aborts
// with a plug-in error ("Reinstalling the application may fix this
// problem") that tells a racer nothing.
#pragma once

#include <QString>

// Empty when a display can be reached, or when the platform was chosen on
// the command line or in QT_QPA_PLATFORM (the toolkit then answers for it);
// otherwise one line for stderr that says what is missing.
QString displayProblem(int argc, char* argv[]);
