// The bridge between the main window and its spoken lap times: the speech
// view the window registers when the session file switches speech on.
#pragma once

#include "speech/SpeechView.h"

#include <memory>

class LogPane;
struct FormEnvironment;

// The window's speech, or none when speech is off: then nothing of the
// speech library is created. Its status lines go to the status log. With
// records, a lap that beats a best of every evening is said so.
std::unique_ptr<speech::SpeechView> makeSpeechView(const FormEnvironment& environment,
                                                   LogPane& statusLog,
                                                   const timing::RecordsNews* records = nullptr);
