// The INI document: how lines are read, matched and written back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/IniFile.h"
#include "session/TextRules.h"

using session::IniFile;

namespace {

// Feeds texts to IniFile and checks what the lookups return and what serialise writes. A test gets
// its document from parsed or starts with an empty one, reads it or edits it with writeString and
// eraseSections, and often compares the whole output, because damage to a neighbouring line would
// show only there. Names match in any letter case, the first occurrence of a key wins, and the
// output has CR LF line ends with one blank line between sections. The tests work in memory and
// share no document.
IniFile parsed(std::string_view bytes) {
    IniFile ini;
    ini.parse(bytes);
    return ini;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Every section of that name, in any letter case, as a save removes its lists.
void eraseNamed(IniFile& ini, std::string_view name) {
    // The whole name has to match: "gone" takes [Gone] and [GONE] but leaves [Keep.Gone].
    ini.eraseSections(
        [name](std::string_view section) { return session::equalsIgnoreCase(section, name); });
}

} // namespace

TEST(IniFileLayout, NewDocumentIsWrittenWithCrLfAndOneBlankLineBetweenSections) {
    IniFile ini;
    EXPECT_EQ(ini.serialise(), "");
    ini.writeString("A", "one", "1");
    ini.writeString("B", "two", "2");
    // Section A exists already, so the key joins it there although B was written last.
    ini.writeString("A", "three", "3");
    EXPECT_EQ(ini.serialise(), "[A]\r\none=1\r\nthree=3\r\n\r\n[B]\r\ntwo=2\r\n");
}

TEST(IniFileLayout, ForeignContentStaysInPlaceAroundUpdatesAndAdditions) {
    // Mixes what a hand-edited file may hold: a byte order mark, comments, lines before the first
    // section, lines without an equals sign, several blank lines and none at all between sections.
    const std::string before = "\xEF\xBB\xBF"
                               "; written by hand\n"
                               "stray line before any section\n"
                               "orphan=value\n"
                               "\n"
                               "[Ports]\n"
                               "COM7=/dev/serial/by-id/usb-FTDI-if00\n"
                               "; pseudo-terminal for tests\n"
                               "COM8 = /dev/pts/4\n"
                               "\n\n"
                               "[TApplication.Form1]\n"
                               "Color=clRed\n"
                               "ledt1DriverName_Text=Old\n"
                               "not an entry\n"
                               "Other=\"quoted\"\n"
                               "[Zeta]\n"
                               "z=1\n";
    IniFile ini = parsed(before);
    // The first write finds its key and changes that line where it stands. The second finds the
    // section but not the key and adds a line at the section's end, behind "Other". The third
    // finds neither and adds a section at the end of the document.
    ini.writeString("TApplication.Form1", "ledt1DriverName_Text", "New");
    ini.writeString("TApplication.Form1", "ledt2DriverName_Text", "Second");
    ini.writeString("Added", "k", "v");
    // Blank lines of the input are dropped and one is written before every section but the first,
    // so [Ports] follows the orphan line directly and [Zeta] gains a blank line. Lines that were
    // not written to keep their inner blanks, as "COM8 = /dev/pts/4" shows.
    EXPECT_EQ(ini.serialise(), "\xEF\xBB\xBF"
                               "; written by hand\r\n"
                               "stray line before any section\r\n"
                               "orphan=value\r\n"
                               "[Ports]\r\n"
                               "COM7=/dev/serial/by-id/usb-FTDI-if00\r\n"
                               "; pseudo-terminal for tests\r\n"
                               "COM8 = /dev/pts/4\r\n"
                               "\r\n"
                               "[TApplication.Form1]\r\n"
                               "Color=clRed\r\n"
                               "ledt1DriverName_Text=New\r\n"
                               "not an entry\r\n"
                               "Other=\"quoted\"\r\n"
                               "ledt2DriverName_Text=Second\r\n"
                               "\r\n"
                               "[Zeta]\r\n"
                               "z=1\r\n"
                               "\r\n"
                               "[Added]\r\n"
                               "k=v\r\n");
}

TEST(IniFileLayout, ReserialisingAWrittenDocumentChangesNothing) {
    IniFile ini;
    // The value holds quotes and an equals sign on purpose: it is written without escaping, and
    // reading splits only at the first equals sign, so it comes back whole.
    ini.writeString("S", "key", "a \"b\" = c");
    ini.writeString("T", "x", "");
    const std::string once = ini.serialise();
    EXPECT_EQ(parsed(once).serialise(), once);
}

TEST(IniFileLayout, UpdatedKeyKeepsItsSpellingAndSectionItsHeader) {
    IniFile ini = parsed("[TAPPLICATION.FORM1]\r\nLEDT1DRIVERNAME_TEXT=Old\r\n");
    ini.writeString("TApplication.Form1", "ledt1DriverName_Text", "New");
    // Only the value is replaced. Spelling the names as the caller does would change lines that a
    // person or another program wrote.
    EXPECT_EQ(ini.serialise(), "[TAPPLICATION.FORM1]\r\nLEDT1DRIVERNAME_TEXT=New\r\n");
}

TEST(IniFileLayout, LineBreaksInsideWrittenTextsCannotSplitTheLine) {
    IniFile ini;
    ini.writeString("S", "key", "first\r\n[Injected]\nsecond");
    // Each CR and each LF becomes one blank, so CR LF leaves two blanks before "[Injected]" and
    // the single LF one after it. The text stays on the key's line and cannot start a section.
    EXPECT_EQ(ini.serialise(), "[S]\r\nkey=first  [Injected] second\r\n");
    EXPECT_EQ(parsed(ini.serialise()).sectionNames(), std::vector<std::string>{"S"});
}

TEST(IniFileLayout, ByteOrderMarkIsKeptButNeverAdded) {
    IniFile withMark = parsed("\xEF\xBB\xBF[S]\nk=v\n");
    // The mark has to be taken off before the line is read, or "[S]" would not be at its start and
    // no section would be found.
    EXPECT_EQ(withMark.readString("S", "k", "-"), "v");
    EXPECT_EQ(withMark.serialise(), "\xEF\xBB\xBF[S]\r\nk=v\r\n");
    // A file of nothing but the mark keeps it, though there is no line to carry it.
    EXPECT_EQ(parsed("\xEF\xBB\xBF").serialise(), "\xEF\xBB\xBF");
    EXPECT_EQ(parsed("[S]\nk=v\n").serialise(), "[S]\r\nk=v\r\n");
    // Behind blank lines, which are dropped, the mark is still the file's:
    // the next read must see what this one saw.
    for (const char* text : {"\r\n\xEF\xBB\xBF[S]\r\nk=v\r\n", "\x01 \xEF\xBB\xBF[S]\nk=v\n"}) {
        // In the second text a control character and a blank come before the mark; they are
        // skipped like the empty line in the first.
        IniFile first = parsed(text);
        EXPECT_EQ(first.readString("S", "k", "-"), "v");
        EXPECT_EQ(first.serialise(), "\xEF\xBB\xBF[S]\r\nk=v\r\n");
    }
}

// Every spelling of the same content, as other writers and hand edits
// produce it, reads the same.
TEST(IniFileReading, LineEndsBlanksAndLetterCaseDoNotMatter) {
    // Covers CR LF, LF and CR alone, a last line without an end, blanks around names and values
    // and inside the brackets, and a control character trimmed like a blank. In the last text the
    // commented key does not count and the second "Key" loses to the first.
    const std::vector<std::string> spellings = {
        "[Sec]\r\nKey=Value\r\n",
        "[Sec]\nKey=Value\n",
        "[Sec]\nKey=Value",
        "[Sec]\rKey=Value\r",
        "\n\n  [Sec]  \n\n\tKey = Value \t\n",
        "[ Sec ]\nKey=\tValue\x01\n",
        "[SEC]\nKEY=Value\n",
        "[sec]\r\n;Key=Comment\r\nkey=Value\r\nKey=Second\r\n",
    };
    for (const std::string& text : spellings) {
        SCOPED_TRACE(testing::PrintToString(text));
        const IniFile ini = parsed(text);
        EXPECT_TRUE(ini.hasKey("Sec", "Key"));
        EXPECT_TRUE(ini.hasKey("sEC", "kEY"));
        EXPECT_EQ(ini.readString("Sec", "Key", "-"), "Value");
        // One entry in every spelling: the repeated key of the last text is left out, not listed
        // twice.
        EXPECT_EQ(ini.readSection("SEC").size(), 1u);
    }
}

TEST(IniFileReading, ValueIsEverythingAfterTheFirstEqualsSign) {
    // Quotes are plain characters here and stay part of the value, including those inside it.
    const IniFile ini = parsed("[S]\n"
                               "eq=a=b==c\n"
                               "quoted=\"Max \"Turbo\" M\"\n"
                               "single='x'\n"
                               "empty=\n"
                               "=noKey\n"
                               "utf8=J\xC3\xBCrgen\n");
    EXPECT_EQ(ini.readString("S", "eq", "-"), "a=b==c");
    EXPECT_EQ(ini.readString("S", "quoted", "-"), "\"Max \"Turbo\" M\"");
    EXPECT_EQ(ini.readString("S", "single", "-"), "'x'");
    // hasKey tells an empty value from a missing key. The default is returned only for a missing
    // one, so "empty" reads as "" and not as "-".
    EXPECT_TRUE(ini.hasKey("S", "empty"));
    EXPECT_EQ(ini.readString("S", "empty", "-"), "");
    // A line that starts with the equals sign is an entry whose key is the empty text.
    EXPECT_EQ(ini.readString("S", "", "-"), "noKey");
    EXPECT_EQ(ini.readString("S", "utf8", "-"), "J\xC3\xBCrgen");
    EXPECT_EQ(ini.readString("S", "missing", "default"), "default");
    EXPECT_FALSE(ini.hasKey("S", "missing"));
    EXPECT_FALSE(ini.hasKey("Other", "eq"));
}

TEST(IniFileReading, CommentsStrayLinesAndLinesBeforeTheFirstSectionAreNoEntries) {
    const IniFile ini = parsed("before=1\n"
                               "[S]\n"
                               "; commented=2\n"
                               "no equals sign\n"
                               "k=v\n");
    // Lines before the first header belong to no section, not to one with an empty name.
    EXPECT_FALSE(ini.hasKey("", "before"));
    EXPECT_FALSE(ini.hasKey("S", "before"));
    EXPECT_FALSE(ini.hasKey("S", "; commented"));
    EXPECT_FALSE(ini.hasKey("S", "no equals sign"));
    EXPECT_EQ(ini.readSection("S"), (Entries{{"k", "v"}}));
}

TEST(IniFileReading, RepeatedSectionsAndKeysGiveTheFirstOccurrence) {
    IniFile ini = parsed("[Ports]\n"
                         "COM2=/dev/a\n"
                         "COM1=/dev/b\n"
                         "[Other]\n"
                         "x=1\n"
                         "[PORTS]\n"
                         "com2=/dev/c\n"
                         "COM3=/dev/d\n");
    // Both [Ports] blocks read as one list: COM2 and COM1 from the first, then COM3 from the
    // second. The second com2 is hidden by the first, with its value.
    EXPECT_EQ(ini.readSection("ports"),
              (Entries{{"COM2", "/dev/a"}, {"COM1", "/dev/b"}, {"COM3", "/dev/d"}}));
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"Ports", "Other"}));

    // Changes the line that reads find, the first one. The hidden com2=/dev/c stays in the file as
    // it was.
    ini.writeString("Ports", "COM2", "/dev/e");
    EXPECT_EQ(ini.readString("PORTS", "com2", "-"), "/dev/e");
    // COM4 is in neither block, so it goes to the end of the first one and not behind COM3.
    ini.writeString("Ports", "COM4", "/dev/f");
    EXPECT_EQ(ini.serialise(), "[Ports]\r\nCOM2=/dev/e\r\nCOM1=/dev/b\r\nCOM4=/dev/f\r\n\r\n"
                               "[Other]\r\nx=1\r\n\r\n"
                               "[PORTS]\r\ncom2=/dev/c\r\nCOM3=/dev/d\r\n");
}

TEST(IniFileEditing, EraseSectionRemovesEveryOccurrenceIgnoringCase) {
    IniFile ini = parsed("[Keep]\na=1\n[Gone]\nb=2\n[Keep.Gone]\nc=3\n[GONE]\nd=4\n");
    eraseNamed(ini, "gone");
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"Keep", "Keep.Gone"}));
    EXPECT_EQ(ini.serialise(), "[Keep]\r\na=1\r\n\r\n[Keep.Gone]\r\nc=3\r\n");
    // Erasing "Keep" must leave "Keep.Gone" for the next call; after both, nothing remains, not
    // even a blank line.
    eraseNamed(ini, "Keep");
    eraseNamed(ini, "Keep.Gone");
    EXPECT_EQ(ini.serialise(), "");
}

TEST(IniFileEditing, ParsingReplacesTheWholeDocument) {
    IniFile ini = parsed("\xEF\xBB\xBF; old\n[Old]\nk=v\n");
    // A second parse starts afresh: the old lines, the names to look up and the byte order mark
    // are all gone.
    ini.parse("[New]\nk=w\n");
    EXPECT_FALSE(ini.hasKey("Old", "k"));
    EXPECT_EQ(ini.serialise(), "[New]\r\nk=w\r\n");
}

// The lookups go through an index of names: after every kind of edit it must
// still find what a search through the lines would find.
TEST(IniFileEditing, LookupsFollowEveryEdit) {
    IniFile ini = parsed("[A]\nk=1\n[B]\nk=2\n[a]\nk=3\nj=4\n");
    // Takes both [A] and [a], so j, which only the second one held, is gone as well.
    eraseNamed(ini, "A");
    EXPECT_FALSE(ini.hasKey("a", "k"));
    EXPECT_FALSE(ini.hasKey("A", "j"));
    EXPECT_EQ(ini.readString("B", "k", "-"), "2");

    // The name comes back as a new section at the end, spelled anew.
    ini.writeString("a", "K", "5");
    EXPECT_EQ(ini.readSection("A"), (Entries{{"K", "5"}}));
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"B", "a"}));
    EXPECT_EQ(ini.serialise(), "[B]\r\nk=2\r\n\r\n[a]\r\nK=5\r\n");

    // A key given with blanks or a line break names the line it reads back as.
    ini.writeString("B", "  k\t", "6");
    // The line break turns into a blank, so 7 is stored under "new key" and the next write
    // replaces it with 8.
    ini.writeString("B", "new\nkey", "7");
    ini.writeString("B", "new key", "8");
    EXPECT_EQ(ini.readSection("b"), (Entries{{"k", "6"}, {"new key", "8"}}));
    EXPECT_EQ(ini.serialise(), "[B]\r\nk=6\r\nnew key=8\r\n\r\n[a]\r\nK=5\r\n");
}

// The save looks up the window's names after the start-up settings have
// looked up theirs, so the index of all names is made before the list's
// sections are erased; what stays must be found again, not added twice.
TEST(IniFileEditing, SectionsKeptByAnEraseAreFoundAfterTheFullIndexWasMade) {
    // The two list sections stand between others, so an erase moves what follows: [Ports] goes
    // from third to second place and [Speech] from sixth to fourth.
    IniFile ini = parsed("[TApplication.Form1]\nledt1DriverName_Text=Ann\n"
                         "[TApplication.Form1.ListBoxComPorts_Items]\nCount=1\nItem0=COM1\n"
                         "[Ports]\nCOM7=/dev/x\n[Record]\nFolder=races\n"
                         "[TApplication.Form1.ListBoxComPorts_Items.Old]\nCount=0\n"
                         "[Speech]\nEnabled=1\n");
    // The answers do not matter, only that the names were looked up before the erase, among them
    // two that the document does not have.
    for (const char* name :
         {"Ports", "Record", "Scoreboard", "Speech", "Drivers", "TApplication.Form1"})
        ini.hasKey(name, "any");
    // Compares the beginning of the name, so the section ending in ".Old" goes too.
    ini.eraseSections([](std::string_view name) {
        return name.starts_with("TApplication.Form1.ListBoxComPorts_Items");
    });

    EXPECT_EQ(ini.readString("tapplication.form1", "LEDT1DRIVERNAME_TEXT", "-"), "Ann");
    EXPECT_EQ(ini.readString("Ports", "COM7", "-"), "/dev/x");
    EXPECT_FALSE(ini.hasKey("TApplication.Form1.ListBoxComPorts_Items", "Count"));
    // The first and third writes must change the existing lines, the second must join the kept
    // section. A stale lookup would put a value into the wrong section or add a second one of the
    // same name.
    ini.writeString("TApplication.Form1", "ledt1DriverName_Text", "Bea");
    ini.writeString("TApplication.Form1", "ledt2DriverName_Text", "Cid");
    ini.writeString("Record", "Folder", "heats");
    EXPECT_EQ(ini.serialise(), "[TApplication.Form1]\r\nledt1DriverName_Text=Bea\r\n"
                               "ledt2DriverName_Text=Cid\r\n\r\n"
                               "[Ports]\r\nCOM7=/dev/x\r\n\r\n[Record]\r\nFolder=heats\r\n\r\n"
                               "[Speech]\r\nEnabled=1\r\n");
}

TEST(IniFileEditing, NewKeyOfARepeatedSectionGoesToItsFirstOccurrence) {
    IniFile ini = parsed("[S]\na=1\n[T]\n[s]\nb=2\n");
    ini.writeString("S", "c", "3");
    // B is found as "b" in the second block and changed there; only a key found in no block goes
    // to the first. [T] stays although it is empty.
    ini.writeString("S", "B", "4");
    EXPECT_EQ(ini.readSection("S"), (Entries{{"a", "1"}, {"c", "3"}, {"b", "4"}}));
    EXPECT_EQ(ini.serialise(), "[S]\r\na=1\r\nc=3\r\n\r\n[T]\r\n\r\n[s]\r\nb=4\r\n");
}

// A large file reads the same as a small one: every key once, the first
// occurrence, in file order.
TEST(IniFileReading, ManyKeysAndSectionsKeepTheFileRules) {
    // Large enough that a search through all lines for every key would make the test very slow.
    constexpr int Keys = 100000;
    std::string bytes = "[Ports]\r\n";
    for (int n = 0; n < Keys; ++n)
        bytes += "COM" + std::to_string(n) + "=first" + std::to_string(n) + "\r\n";
    for (int n = 0; n < Keys; ++n)
        bytes += "[Other" + std::to_string(n) + "]\r\nx=" + std::to_string(n) + "\r\n";
    bytes += "[PORTS]\r\n";
    // The same keys again in lower case and reverse order: taking a later value, or the order of
    // the second block, shows at once in the comparison below.
    for (int n = Keys - 1; n >= 0; --n)
        bytes += "com" + std::to_string(n) + "=second\r\n";
    bytes += "last=1\r\n";

    IniFile ini = parsed(bytes);
    const Entries ports = ini.readSection("ports");
    // The 100000 repeated keys are dropped; "last" is the only new one from the second block,
    // which makes 100001.
    ASSERT_EQ(ports.size(), std::size_t(Keys) + 1);
    for (int n = 0; n < Keys; ++n) {
        // ASSERT stops at the first difference; a wrong order would otherwise print up to 100000
        // failures.
        ASSERT_EQ(ports[std::size_t(n)].first, "COM" + std::to_string(n));
        ASSERT_EQ(ports[std::size_t(n)].second, "first" + std::to_string(n));
    }
    EXPECT_EQ(ports.back(), (Entries::value_type{"last", "1"}));
    // The 100000 [Other...] sections and one name for both [Ports] blocks.
    EXPECT_EQ(ini.sectionNames().size(), std::size_t(Keys) + 1);
    EXPECT_EQ(ini.readString("OTHER99999", "X", "-"), "99999");

    ini.eraseSections([](std::string_view section) {
        // The prefix is checked first, because substr(5) throws for a name shorter than five
        // characters. A name without the prefix, such as "Ports", gives no number and is kept.
        const std::optional<int> n = session::startsWithIgnoreCase(section, "Other")
                                         ? session::parseDecimalInteger(section.substr(5))
                                         : std::nullopt;
        // True erases: Other0, Other2 and so on go, Other1 stays.
        return n && *n % 2 == 0;
    });
    // 50000 odd-numbered sections remain, and "Ports".
    EXPECT_EQ(ini.sectionNames().size(), std::size_t(Keys) / 2 + 1);
    EXPECT_FALSE(ini.hasKey("Other0", "x"));
    EXPECT_EQ(ini.readString("Other1", "x", "-"), "1");
    // After half the sections are gone, what is written must still read back as the same document.
    EXPECT_EQ(parsed(ini.serialise()).serialise(), ini.serialise());
}
