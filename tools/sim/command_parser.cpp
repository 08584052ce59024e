/*
 * Cuts a byte stream into commands with a three-state machine whose state, half-read argument and
 * junk outlive a call, so a command may arrive in pieces. Feed takes one byte at a time, and
 * flushJunk turns the bytes that fitted no command into a Junk entry. Junk is flushed before a
 * command is added, which keeps the output in the order of the bytes.
 */
#include "sim/command_parser.h"

namespace sim {

void CommandParser::flushJunk(std::vector<Command>& out) {
    if (junk_.empty())
        return;
    out.push_back({Command::Kind::Junk, junk_});
    junk_.clear();
}

std::vector<Command> CommandParser::Feed(std::string_view bytes) {
    std::vector<Command> out;
    for (const char c : bytes) {
        switch (state_) {
        case State::Idle:
            if (c == '"')
                state_ = State::Quote;
            else
                junk_ += c;
            break;
        case State::Quote:
            if (c == '?') {
                flushJunk(out);
                out.push_back({Command::Kind::Poll, {}});
                state_ = State::Idle;
            } else if (c == '=') {
                flushJunk(out);
                out.push_back({Command::Kind::ResetFirst, {}});
                argument_.clear();
                state_ = State::ResetArgument;
            } else if (c == '"') {
                // Of two quotes in a row only the first is junk; the second may still begin a
                // command, as in ""? which gives junk and a poll.
                junk_ += '"';
            } else {
                junk_ += '"';
                junk_ += c;
                state_ = State::Idle;
            }
            break;
        case State::ResetArgument:
            if (c == '$') {
                out.push_back({Command::Kind::Reset, argument_});
                state_ = State::Idle;
            } else if (c == '"') {
                // A new command cut the reset short: the unfinished reset is dropped.
                junk_ += "\"=" + argument_;
                state_ = State::Quote;
            } else if (argument_.size() >= MaxResetArgument) {
                // Eight argument bytes are held; a ninth that is neither '$' nor a quote turns the
                // whole attempt into junk, although ResetFirst was already reported.
                junk_ += "\"=" + argument_ + c;
                state_ = State::Idle;
            } else {
                argument_ += c;
            }
            break;
        }
    }
    // Junk is reported as soon as it is known not to begin a command.
    flushJunk(out);
    return out;
}

} // namespace sim
