/*
 * Turns run events into the race director's spoken calls: calls_ makes the words, and say hands
 * them one by one to the speech view. Laps and ticks count only while the run is directed. Laps
 * also leave their driver names behind, which the classification needs when a session ends.
 */
#include "speech/CallsView.h"

namespace speech {

CallsView::CallsView(SpeechView& speech, const timing::Run& run) : speech_(speech), run_(run) {}

void CallsView::say(const timing::RaceCalls::Calls& calls) {
    for (const std::string& words : calls)
        speech_.call(words);
}

void CallsView::reset(const timing::ResetEvent& reset) {
    if (reset.session)
        calls_.begin(run_.control().programme().session());
}

void CallsView::lap(const timing::LapEvent& passage) {
    if (!run_.directed())
        return;
    // Stored before the end check below, so a lap that ends the session already counts with its
    // driver's name.
    if (timing::isTableCar(passage.car))
        drivers_[std::size_t(passage.car)] = passage.driver;
    say(calls_.lap(passage));
    overIfEnded(passage.sessionOver);
}

void CallsView::tick(const timing::TickEvent& tick) {
    if (!run_.directed())
        return;
    say(calls_.lights(tick.lights));
    say(calls_.tick(tick));
    overIfEnded(tick.sessionOver);
}

void CallsView::overIfEnded(bool ended) {
    // A race's result is the race's own news, said by the speech once every
    // place is final; the other sessions end here.
    if (!ended || run_.control().programme().session().kind == timing::SessionKind::Race)
        return;
    std::vector<std::string> classified;
    for (const timing::ClassifiedCar& car : run_.control().classification()) {
        const std::string& driver = drivers_[std::size_t(car.car)];
        // A car without a stored name goes by its number: car 3 becomes "Auto 3".
        classified.push_back(driver.empty() ? "Auto " + std::to_string(car.car) : driver);
    }
    say(calls_.over(classified));
}

void CallsView::yellow(bool out) {
    say(calls_.yellow(out));
}

void CallsView::aborted() {
    say(calls_.aborted());
}

} // namespace speech
