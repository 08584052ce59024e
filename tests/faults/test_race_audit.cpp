// The race audit decides which passages the window had to record; a slip in
// it would hide a lost or invented passage, so it is held to small races
// whose outcome is known.
#include "RaceAudit.h"

#include "sim/wire.h"

#include <gtest/gtest.h>

namespace {

using race_audit::AuditRace;

// Takes the encoder's defaults for the remaining fields, so a telegram made here differs from its
// neighbours only in car and time.
std::string telegram(unsigned car, std::int32_t time) {
    return sim::EncodePassage({car, time});
}

// Status replies and the acknowledgement below are traffic but not passages: they never count in
// telegramsSent, yet sharing a read with one still costs a passage, as in status + t3.
const std::string status = sim::EncodeStatus({});
const std::string longStatus = sim::EncodeStatus({}, sim::LongStatusLength);
const std::string ack = "=$";
const std::string t1 = telegram(1, 123456);
const std::string t2 = telegram(2, 130000);
// Car 8 is the last one the table holds, and the negative time shows that the sign of a time is no
// reason to reject a passage.
const std::string t3 = telegram(8, -5);
const std::string badSum = sim::EncodePassage({1, 140000, 1, true});
const std::string foreign = telegram(9, 150000);
const std::string car10 = telegram(10, 160000); // starts "?:" like a status reply

struct Race {
    const char* what;
    // One entry for each write of the unit, in order. How the bytes are divided here must not
    // change the outcome, only how the reads divide them.
    std::vector<std::string> writes;
    // One entry for each read of the window. Joined, the reads must repeat the written bytes from
    // the start; they may stop early, and what remains is unread.
    std::vector<std::string> reads;
    std::vector<std::string> toRecord;
    // Counts that a case leaves out keep their defaults. Each telegram sent ends up in exactly one
    // of readAlone, lostTogether, lostInPieces or unread, and readAlone splits into toRecord and
    // aloneButInvalid: with the bad checksum and cars 9 and 10, 4 read alone are 1 to record and 3
    // invalid.
    race_audit::Figures figures;
};

TEST(RaceAudit, SortsEveryTelegramByHowItWasRead) {
    // A single read can count under both readsTogether and readsInPieces: the tail of t1 joined to
    // t2 does, which gives 1 and 2 for that race.
    const Race races[] = {
        {"each reply alone, one left on the line",
         {ack, t1, status, t2, longStatus, t3, t1},
         {ack, t1, status, t2, longStatus, t3},
         {t1, t2, t3},
         {.telegramsSent = 4, .readAlone = 3, .toRecord = 3, .unread = 1}},
        {"two replies that came in one read are both lost",
         {t1, t2, status, t3},
         {t1 + t2, status + t3},
         {},
         {.telegramsSent = 3, .lostTogether = 3, .readsTogether = 2}},
        {"two writes read together count the same as one write of two",
         {t1 + t2, t3},
         {t1 + t2, t3},
         {t3},
         {.telegramsSent = 3,
          .readAlone = 1,
          .toRecord = 1,
          .lostTogether = 2,
          .readsTogether = 1}},
        {"a telegram read in two pieces is lost, the next one is not",
         {t1.substr(0, 6), t1.substr(6), t2},
         {t1.substr(0, 6), t1.substr(6), t2},
         {t2},
         {.telegramsSent = 2,
          .readAlone = 1,
          .toRecord = 1,
          .lostInPieces = 1,
          .readsInPieces = 2}},
        {"a piece that rides with a whole reply loses both",
         {t1.substr(0, 6), t1.substr(6) + t2},
         {t1.substr(0, 6), t1.substr(6) + t2},
         {},
         {.telegramsSent = 2,
          .lostTogether = 1,
          .lostInPieces = 1,
          .readsTogether = 1,
          .readsInPieces = 2}},
        {"a telegram begun in the last read is lost, not unread",
         {t2, t1},
         {t2, t1.substr(0, 4)},
         {t2},
         {.telegramsSent = 2,
          .readAlone = 1,
          .toRecord = 1,
          .lostInPieces = 1,
          .readsInPieces = 1}},
        {"wrong checksums and cars outside the table are read alone but not recorded",
         {badSum, foreign, car10, status, t1},
         {badSum, foreign, car10, status, t1},
         {t1},
         {.telegramsSent = 4, .readAlone = 4, .toRecord = 1, .aloneButInvalid = 3}},
        {"a telegram of car 10 ahead of a status reply, read together",
         {car10 + status, t2},
         {car10 + status, t2},
         {t2},
         {.telegramsSent = 2,
          .readAlone = 1,
          .toRecord = 1,
          .lostTogether = 1,
          .readsTogether = 1}},
    };
    for (const Race& race : races) {
        SCOPED_TRACE(race.what);
        const race_audit::Audit audit = AuditRace(race.writes, race.reads);
        // A reply left unread or cut off at the end is a loss and not a mismatch, so this stays
        // empty for all these races.
        EXPECT_EQ(audit.mismatch, "");
        std::vector<std::string> recorded;
        for (const auto& passage : audit.toRecord)
            recorded.push_back(passage.telegram);
        // Compares order as well as content, so a swapped or repeated passage fails too.
        EXPECT_EQ(recorded, race.toRecord);
        EXPECT_EQ(race_audit::Describe(audit.figures), race_audit::Describe(race.figures));
    }
}

TEST(RaceAudit, ReadsTheCarAndTimeOffTheWire) {
    // A literal telegram instead of an encoded one, so that an error shared by encoder and decoder
    // cannot cancel itself out.
    const auto passage = race_audit::PassageOf("?100102>0406$");
    ASSERT_TRUE(passage);
    EXPECT_EQ(passage->car, 1);
    EXPECT_EQ(passage->time, 123456);
    // One above the lowest 32-bit value: the sign has to survive the trip through the wire's
    // digits.
    const auto wrapped = race_audit::PassageOf(telegram(8, -2147483647));
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->car, 8);
    EXPECT_EQ(wrapped->time, -2147483647);
}

// Bytes missing at the end pass as unread, but a gap before a later reply does not: reading only
// t2 after t1 and t2 were written must be reported.
TEST(RaceAudit, ReadsTheUnitNeverSentAreCaught) {
    const struct {
        const char* what;
        std::vector<std::string> reads;
    } cases[] = {
        {"a byte changed", {t1, "?200000000000$"}},
        {"a reply twice", {t1, t1}},
        {"a reply skipped", {t2}},
        {"more than was sent", {t1, t2, t1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only asks for some message; its wording is left open.
        EXPECT_NE(AuditRace({t1, t2}, c.reads).mismatch, "");
    }
}

} // namespace
