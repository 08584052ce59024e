// The race director's page's requests, carried out on the window: the
// window stays the owner of the link, the unit's reset, the name fields of
// cars 1 and 2 and the run; the evening's rules are the run's race control.
// Each operation that moves the evening saves the programme at once, and
// the board shows the change with its next push, which this sends.
#pragma once

#include "racecontrol/Director.h"
#include "timing/race_control.h"

#include <string>

class TForm1;

class WindowDirector : public racecontrol::Director {
public:
    explicit WindowDirector(TForm1& form);

    racecontrol::Result setDriverName(int car, const QString& name) override;
    racecontrol::Result setProgramme(const std::vector<racecontrol::Session>& sessions) override;
    racecontrol::Result start() override;
    racecontrol::Result abort() override;
    racecontrol::Result next() override;
    racecontrol::Result yellow(bool on) override;
    racecontrol::Result penalty(int car, racecontrol::PenaltyKind kind,
                                const QString& reason) override;
    racecontrol::Result strikeLap(int car) override;
    racecontrol::Evening evening() const override;

    // A session ended by its own rule (a passage or a tick of the window).
    void sessionOver();
    // At start-up, with the programme the session file kept: the sessions
    // of it that ended, read back from the evening's race files.
    void restoreEnded();

private:
    // Why a start cannot be made on the window's link now.
    timing::StartLink linkNow() const;
    // The evening moved: the programme saved, the board pushed.
    racecontrol::Result moved(const std::string& refusal, bool savesProgramme = true);
    void saveProgramme();
    void publish();

    TForm1& form_;
};
