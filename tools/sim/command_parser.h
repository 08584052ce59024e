// Splits the byte stream from the timer into the unit's commands. The timer
// writes the reset in two writes 40 ms apart, and a read may return any piece
// of a command, so the parser keeps its state between calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Command {
    enum class Kind {
        Poll,       // "?
        ResetFirst, // "= seen; the unit waits for the rest up to '$'
        Reset,      // the rest of the reset arrived; its argument is in text
        Junk,       // bytes that start no known command; kept in text
    };
    Kind kind;
    std::string text;

    bool operator==(const Command&) const = default;
};

class CommandParser {
public:
    std::vector<Command> Feed(std::string_view bytes);

private:
    enum class State { Idle, Quote, ResetArgument };
    // A reset argument longer than this is no reset the unit knows.
    static constexpr std::size_t MaxResetArgument = 8;

    void flushJunk(std::vector<Command>& out);

    State state_ = State::Idle;
    std::string argument_;
    std::string junk_;
};

} // namespace sim
