// The bridge between the main window and its spoken lap times: the speech
// output the window owns when the session file switches speech on.
#pragma once

#include "speech/SpeechOutput.h"

#include <memory>

class LogPane;
struct FormEnvironment;

// The window's speech output, or none when speech is off: then nothing of
// the speech library is created. Its status lines go to the status log.
std::unique_ptr<speech::SpeechOutput> makeSpeechOutput(const FormEnvironment& environment,
                                                       LogPane& statusLog);
