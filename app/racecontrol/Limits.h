// What the race director's page allows. Plain values, so that tests can
// shorten them; the defaults are the rules of the page.
#pragma once

#include <cstdint>

namespace racecontrol {

struct Limits {
    // Wrong codes, from anyone, before the code is replaced: a code of six
    // digits faces at most this many guesses.
    int wrongCodes = 5;
    // How long the device that gave the last of them may not try again.
    int waitMilliseconds = 60000;
    // Devices paired at once; the next is refused until one logs out.
    int devices = 4;
    // The largest body of a request; every action fits in a few hundred
    // bytes, a programme of the most sessions in about 1.5 KiB.
    std::int64_t bodyBytes = 4096;
    // Waiting devices remembered at once; the oldest goes first.
    int waitingDevices = 256;
};

} // namespace racecontrol
