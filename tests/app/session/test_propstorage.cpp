// The session storage over a small stand-in for the window: the same
// components, properties and setter rules, without any widgets.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/IniFile.h"
#include "session/Placement.h"
#include "session/PropStorage.h"
#include "support/FirstRunFile.h"
#include "support/TempFolder.h"

using session::Component;
using session::Property;
using session::PropStorage;
using session::ValueKind;

namespace {

// ListBoxComPorts.ItemIndex stands before ListBoxComPorts.Items, so a stored selection meets the
// scanned entries before the stored ones replace them. Position names no component and is looked
// up on the form itself, which gives the key Form1_Position.
const std::string WindowSessionProperties =
    "ledt1DriverName.Text;ledt2DriverName.Text;ListBoxComPorts.ItemIndex;Position;"
    "ListBoxComPorts.Items";

// A single-selection list as the toolkit keeps it: a selection outside the
// entries is refused, and new entries keep the selection while it is in range.
struct FakeListBox {
    std::vector<std::string> items;
    // -1 stands for no selection. The setters keep the value there or below items.size(); a test
    // that assigns the field directly has to keep that rule itself.
    int itemIndex = -1;

    // The size is cast to int so that a negative index is compared as a signed number; against an
    // unsigned size, -1 would look huge and be refused. With no entries even 0 throws. The throw
    // comes before the assignment, so a refused index leaves the earlier selection in place.
    void setItemIndex(int index) {
        if (index >= static_cast<int>(items.size()))
            throw std::out_of_range("list index out of bounds");
        itemIndex = index < 0 ? -1 : index;
    }
    // The selection is kept by position, not by text: index 1 falls to -1 when one entry is left,
    // and with two other entries it stays on whatever now stands second.
    void setItems(const std::vector<std::string>& entries) {
        items = entries;
        if (itemIndex >= static_cast<int>(items.size()))
            itemIndex = -1;
    }
};

// The descriptions made by components() reach back into this object by pointer and reference, so a
// window has to stay in place and outlive their use.
struct FakeWindow {
    std::string driver1 = "Name_Car_1";
    std::string driver2 = "Name_Car_2";
    FakeListBox ports;
    std::string position = "poScreenCenter";
    std::string caption = "Ovalis v 0.1";

    static Property declared(std::string name, ValueKind kind) {
        Property property;
        property.name = std::move(name);
        property.kind = kind;
        return property;
    }

    // The lambdas hold a reference to the caller's field, so a getter called later sees the text
    // as it is then, and the setter writes straight into the window.
    static Property text(std::string name, std::string& field) {
        Property property = declared(std::move(name), ValueKind::Text);
        property.getText = [&field] { return field; };
        property.setText = [&field](const std::string& value) { field = value; };
        return property;
    }

    // Builds fresh descriptions bound to this window, in the order form, first name field, second
    // name field, list. The test with failing accessors addresses them by these positions.
    std::vector<Component> components() {
        Property itemIndex = declared("ItemIndex", ValueKind::Integer);
        itemIndex.getInt = [this] { return ports.itemIndex; };
        itemIndex.setInt = [this](int index) { ports.setItemIndex(index); };

        Property items = declared("Items", ValueKind::TextList);
        items.getList = [this] { return ports.items; };
        items.setList = [this](const std::vector<std::string>& entries) {
            ports.setItems(entries);
        };

        Property placement = declared("Position", ValueKind::Enumeration);
        // The setter below takes any text, so nothing in this window rejects an unknown placement;
        // the check has to come from the storage, which gets the allowed spellings here.
        placement.identifiers.assign(session::PositionIdentifiers.begin(),
                                     session::PositionIdentifiers.end());
        placement.getText = [this] { return position; };
        placement.setText = [this](const std::string& value) { position = value; };

        // Caption is described like the others although WindowSessionProperties does not name it,
        // which gives the tests a property that must stay out of the file.
        return {
            {"Form1", {text("Caption", caption), placement}},
            {"ledt1DriverName", {text("Text", driver1)}},
            {"ledt2DriverName", {text("Text", driver2)}},
            {"ListBoxComPorts", {itemIndex, items}},
        };
    }
};

class SessionFile : public testing::Test {
protected:
    // Makes a new storage on each call, so between a restoreInto and a saveFrom nothing is carried
    // over but the window and the file.
    PropStorage storage(FakeWindow& window,
                        const std::string& sessionProperties = WindowSessionProperties) {
        return PropStorage(path, "TApplication.Form1", "Form1", window.components(),
                           sessionProperties);
    }
    // A run of the program: scan, restore, the user's changes, close.
    void restoreInto(FakeWindow& window) { storage(window).Restore(); }
    bool saveFrom(FakeWindow& window) { return storage(window).Save().saved; }

    TempFolder folder;
    // Initialised from folder and therefore declared after it: members are initialised in the
    // order of declaration.
    std::string path = folder.file("ovalis.ini");
};

} // namespace

TEST_F(SessionFile, FirstRunWithoutFileKeepsTheWindowAndWritesTheKnownLayout) {
    FakeWindow window;
    window.ports.items = {"COM1", "COM3"};
    restoreInto(window);
    EXPECT_EQ(window.driver1, "Name_Car_1");
    EXPECT_EQ(window.driver2, "Name_Car_2");
    EXPECT_EQ(window.ports.items, (std::vector<std::string>{"COM1", "COM3"}));
    EXPECT_EQ(window.ports.itemIndex, -1);
    EXPECT_EQ(window.position, "poScreenCenter");

    // Position 1 picks COM3. The result is compared with FirstRunFile byte for byte, so key order,
    // line ends and section layout are all fixed by it.
    window.ports.setItemIndex(1);
    EXPECT_TRUE(saveFrom(window));
    EXPECT_EQ(readBytes(path), std::string(FirstRunFile));
}

// An empty list leaves out the whole section instead of writing Count=0, while the index is still
// written, as -1.
TEST_F(SessionFile, NoPortFoundWritesNoListSection) {
    FakeWindow window;
    EXPECT_TRUE(saveFrom(window));
    EXPECT_EQ(readBytes(path), "[TApplication.Form1]\r\n"
                               "ledt1DriverName_Text=Name_Car_1\r\n"
                               "ledt2DriverName_Text=Name_Car_2\r\n"
                               "ListBoxComPorts_ItemIndex=-1\r\n"
                               "Form1_Position=poScreenCenter\r\n");
}

// The stored selection is tried on the scanned list, then the stored list
// replaces the scanned one.
TEST_F(SessionFile, StoredSelectionIsTestedAgainstTheScannedList) {
    struct Case {
        std::vector<std::string> scanned;
        int expectedIndex;
    };
    // With one scanned entry the stored index 1 is out of range: the setter throws and the
    // selection stays -1. The stored list that follows has room for it, but the index is not tried
    // again. With two or three scanned entries 1 is accepted and survives the replacement.
    const std::vector<Case> cases = {
        {{"COM1", "COM3"}, 1},
        {{"COM1"}, -1},
        {{"COM1", "COM3", "COM4"}, 1},
        {{}, -1},
    };
    writeBytes(path, FirstRunFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.scanned));
        FakeWindow window;
        window.ports.items = c.scanned;
        restoreInto(window);
        EXPECT_EQ(window.ports.items, (std::vector<std::string>{"COM1", "COM3"}));
        EXPECT_EQ(window.ports.itemIndex, c.expectedIndex);
    }
}

TEST_F(SessionFile, StoredIndexIsReadAsADecimalNumberOrZero) {
    struct Case {
        std::string stored;
        int expectedIndex;
    };
    // Text that is no decimal number within int range becomes 0 and selects the first entry; a
    // valid number goes to the list as it is. So -7 ends as -1 by the list's own rule, 2 is
    // refused by the two entries and leaves -1, and 99999999999, too large for a 32-bit int,
    // becomes 0.
    const std::vector<Case> cases = {
        {"1", 1},   {"+1", 1},  {"01", 1},  {"-1", -1},         {"-7", -1}, {"2", -1},
        {"abc", 0}, {"", 0},    {"1x", 0},  {"1.0", 0},         {"0x1", 0}, {"$1", 0},
        {"- 1", 0}, {"+-1", 0}, {"--1", 0}, {"99999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeBytes(path, "[TApplication.Form1]\r\nListBoxComPorts_ItemIndex=" + c.stored + "\r\n");
        FakeWindow window;
        window.ports.items = {"COM1", "COM3"};
        restoreInto(window);
        EXPECT_EQ(window.ports.itemIndex, c.expectedIndex);
    }
}

TEST_F(SessionFile, NonNumericIndexSelectsNothingInAnEmptyScan) {
    // The text abc is read as 0, but without entries even 0 is out of range, so the list throws;
    // Restore has to absorb that and leave -1.
    writeBytes(path, "[TApplication.Form1]\r\nListBoxComPorts_ItemIndex=abc\r\n");
    FakeWindow window;
    restoreInto(window);
    EXPECT_EQ(window.ports.itemIndex, -1);
}

TEST_F(SessionFile, StoredCountDecidesWhetherTheScannedListIsReplaced) {
    struct Case {
        std::string listSection;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> scanned = {"COM5", "COM6"};
    // Count=3 with two items gives a third, empty entry, and Count=1 ignores Item1; the order of
    // the lines and their letter case do not matter. A count that is zero, negative, unreadable,
    // absent or too large leaves the scanned list as it is.
    const std::vector<Case> cases = {
        {"Count=3\r\nItem0=COM1\r\nItem1=COM3\r\n", {"COM1", "COM3", ""}},
        {"Count=2\r\nItem1=COM3\r\nItem0=COM1\r\n", {"COM1", "COM3"}},
        {"Count=1\r\nItem0=COM1\r\nItem1=COM3\r\n", {"COM1"}},
        {"COUNT=1\r\nITEM0=COM9\r\n", {"COM9"}},
        {"Count=1\r\n", {""}},
        {"Count=0\r\nItem0=COM1\r\n", scanned},
        {"Count=-1\r\nItem0=COM1\r\n", scanned},
        {"Count=two\r\nItem0=COM1\r\n", scanned},
        {"Count=\r\nItem0=COM1\r\n", scanned},
        {"Item0=COM1\r\n", scanned},
        {"Count=2000000000\r\nItem0=COM1\r\n", scanned},
        {"Count=1025\r\nItem0=COM1\r\n", scanned}, // damage, not a port list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listSection);
        writeBytes(path, "[TApplication.Form1.ListBoxComPorts_Items]\r\n" + c.listSection);
        FakeWindow window;
        window.ports.items = scanned;
        restoreInto(window);
        EXPECT_EQ(window.ports.items, c.expected);
    }
}

TEST_F(SessionFile, PlacementRuleIsOneOfTheNineIdentifiersIgnoringCase) {
    struct Case {
        std::string stored;
        std::string expected;
    };
    // A match in any letter case is handed over in the declared spelling. The number 4 is not
    // taken as a position among the identifiers, and a trailing semicolon belongs to the value and
    // spoils the match.
    const std::vector<Case> cases = {
        {"poDesigned", "poDesigned"},
        {"PODESIGNED", "poDesigned"},
        {"powORKareacenter", "poWorkAreaCenter"},
        {"poDefault", "poDefault"},
        {"poNowhere", "poScreenCenter"},
        {"", "poScreenCenter"},
        {"4", "poScreenCenter"},
        {"poDesigned;", "poScreenCenter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeBytes(path, "[TApplication.Form1]\r\nForm1_Position=" + c.stored + "\r\n");
        FakeWindow window;
        restoreInto(window);
        EXPECT_EQ(window.position, c.expected);
    }
}

TEST_F(SessionFile, DriverNamesAreStoredAndRestoredStrippedButOtherwiseExact) {
    struct Case {
        std::string typed;
        std::string storedLine;
        std::string restored;
    };
    // Blanks go from both ends, so a name of three blanks is stored as an empty value. The first
    // equals sign ends the key and later ones belong to the value, as in a=b=c.
    const std::vector<Case> cases = {
        {"  Anna \t", "ledt1DriverName_Text=Anna", "Anna"},
        {"", "ledt1DriverName_Text=", ""},
        {"   ", "ledt1DriverName_Text=", ""},
        {"\"Max\" = Turbo", "ledt1DriverName_Text=\"Max\" = Turbo", "\"Max\" = Turbo"},
        {"a=b=c", "ledt1DriverName_Text=a=b=c", "a=b=c"},
        {"J\xC3\xBCrgen M\xC3\xBCller", "ledt1DriverName_Text=J\xC3\xBCrgen M\xC3\xBCller",
         "J\xC3\xBCrgen M\xC3\xBCller"},
        {"; not a comment", "ledt1DriverName_Text=; not a comment", "; not a comment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Saving merges into an existing file, so the one from the row before is removed first.
        std::filesystem::remove(path);
        FakeWindow closing;
        closing.driver1 = c.typed;
        ASSERT_TRUE(saveFrom(closing));
        // The line ends on both sides make this a match of a whole line; without them the line of
        // an empty value would also be found at the start of a longer one.
        EXPECT_NE(readBytes(path).find("\r\n" + c.storedLine + "\r\n"), std::string::npos);

        FakeWindow starting;
        restoreInto(starting);
        EXPECT_EQ(starting.driver1, c.restored);
        EXPECT_EQ(starting.driver2, "Name_Car_2");
    }
}

TEST_F(SessionFile, StoredTextIsStrippedWhenRead) {
    // The strip takes the control byte at the end as well as blanks and tabs. The lines end in a
    // bare line feed here, which reading accepts.
    writeBytes(path, "[TApplication.Form1]\nledt2DriverName_Text=\t Bob \x01\n");
    FakeWindow window;
    restoreInto(window);
    EXPECT_EQ(window.driver2, "Bob");
}

TEST_F(SessionFile, KeysAndSectionsInCapitalsAreFoundAndKeepTheirSpelling) {
    writeBytes(path, "[TAPPLICATION.FORM1]\r\n"
                     "LEDT1DRIVERNAME_TEXT=Anna\r\n"
                     "LISTBOXCOMPORTS_ITEMINDEX=0\r\n"
                     "FORM1_POSITION=PODESIGNED\r\n"
                     "\r\n"
                     "[TAPPLICATION.FORM1.LISTBOXCOMPORTS_ITEMS]\r\n"
                     "COUNT=1\r\n"
                     "ITEM0=COM2\r\n");
    FakeWindow window;
    window.ports.items = {"COM1"};
    restoreInto(window);
    EXPECT_EQ(window.driver1, "Anna");
    EXPECT_EQ(window.ports.items, std::vector<std::string>{"COM2"});
    EXPECT_EQ(window.ports.itemIndex, 0);
    EXPECT_EQ(window.position, "poDesigned");

    window.driver1 = "Berta";
    ASSERT_TRUE(saveFrom(window));
    // Existing keys are matched in any letter case and get their new value in place, under the
    // file's spelling. The missing key of the second name is added at the end of its section. The
    // list section is removed and written anew, so it comes back in the declared spelling.
    EXPECT_EQ(readBytes(path), "[TAPPLICATION.FORM1]\r\n"
                               "LEDT1DRIVERNAME_TEXT=Berta\r\n"
                               "LISTBOXCOMPORTS_ITEMINDEX=0\r\n"
                               "FORM1_POSITION=poDesigned\r\n"
                               "ledt2DriverName_Text=Name_Car_2\r\n"
                               "\r\n"
                               "[TApplication.Form1.ListBoxComPorts_Items]\r\n"
                               "Count=1\r\n"
                               "Item0=COM2\r\n");
}

TEST_F(SessionFile, SaveKeepsForeignContentAndRebuildsTheListSections) {
    // The old list section has to go together with its subsection ending in .Extra, whatever the
    // letter case. The one ending in ItemsX shares the beginning but has no dot after Items; a
    // bare prefix test would delete it too.
    writeBytes(path, "\xEF\xBB\xBF"
                     "; Ovalis\n"
                     "[Ports]\n"
                     "COM7=/dev/pts/3\n"
                     "[TApplication.Form1.ListBoxComPorts_Items]\n"
                     "Count=3\n"
                     "Item0=COM1\n"
                     "Item1=COM2\n"
                     "Item2=COM3\n"
                     "[tapplication.form1.listboxcomports_items.Extra]\n"
                     "x=1\n"
                     "[TApplication.Form1]\n"
                     "Width=800\n"
                     "; the driver of car 2\n"
                     "ledt2DriverName_Text=Old\n"
                     "[TApplication.Form1.ListBoxComPorts_ItemsX]\n"
                     "kept=1\n");
    FakeWindow window;
    window.driver2 = "New";
    window.ports.items = {"COM7"};
    window.ports.itemIndex = 0;
    ASSERT_TRUE(saveFrom(window));
    // The byte order mark, the comments and the unknown key Width are kept, line feeds become
    // CRLF, and an empty line separates the sections. The rebuilt list moves to the end of the
    // file.
    EXPECT_EQ(readBytes(path), "\xEF\xBB\xBF"
                               "; Ovalis\r\n"
                               "[Ports]\r\n"
                               "COM7=/dev/pts/3\r\n"
                               "\r\n"
                               "[TApplication.Form1]\r\n"
                               "Width=800\r\n"
                               "; the driver of car 2\r\n"
                               "ledt2DriverName_Text=New\r\n"
                               "ledt1DriverName_Text=Name_Car_1\r\n"
                               "ListBoxComPorts_ItemIndex=0\r\n"
                               "Form1_Position=poScreenCenter\r\n"
                               "\r\n"
                               "[TApplication.Form1.ListBoxComPorts_ItemsX]\r\n"
                               "kept=1\r\n"
                               "\r\n"
                               "[TApplication.Form1.ListBoxComPorts_Items]\r\n"
                               "Count=1\r\n"
                               "Item0=COM7\r\n");
}

TEST_F(SessionFile, EmptyListRemovesTheListSectionAndTheNextScanIsKept) {
    writeBytes(path, FirstRunFile);
    // This window has no ports, so its save must take away the section already in the file. If the
    // old entries stayed, the next start would put them over its own scan.
    FakeWindow closing;
    ASSERT_TRUE(saveFrom(closing));
    EXPECT_EQ(readBytes(path).find("ListBoxComPorts_Items"), std::string::npos);

    FakeWindow starting;
    starting.ports.items = {"COM4"};
    restoreInto(starting);
    EXPECT_EQ(starting.ports.items, std::vector<std::string>{"COM4"});
    EXPECT_EQ(starting.ports.itemIndex, -1);
}

TEST_F(SessionFile, CloseAndReopenGiveTheSameSession) {
    FakeWindow closing;
    closing.driver1 = "Anna";
    closing.driver2 = "";
    closing.ports.items = {"COM2", "COM9", "COM30"};
    closing.ports.itemIndex = 2;
    ASSERT_TRUE(saveFrom(closing));
    const std::string saved = readBytes(path);

    FakeWindow starting;
    // Three scanned entries let the stored index 2 through; it stands for COM3 at that moment and
    // for COM30 once the stored list is in place.
    starting.ports.items = {"COM1", "COM2", "COM3"};
    restoreInto(starting);
    EXPECT_EQ(starting.driver1, "Anna");
    EXPECT_EQ(starting.driver2, "");
    EXPECT_EQ(starting.ports.items, closing.ports.items);
    EXPECT_EQ(starting.ports.itemIndex, 2);

    ASSERT_TRUE(saveFrom(starting));
    // Saving the restored session gives the same bytes again, so a second run neither moves nor
    // adds lines.
    EXPECT_EQ(readBytes(path), saved);
}

TEST_F(SessionFile, FailingSetterOrGetterSpoilsOnlyItsOwnValue) {
    writeBytes(path, "[TApplication.Form1]\r\n"
                     "ledt1DriverName_Text=Anna\r\n"
                     "ledt2DriverName_Text=Berta\r\n"
                     "ListBoxComPorts_ItemIndex=5\r\n"
                     "Form1_Position=poDesigned\r\n"
                     "\r\n"
                     "[TApplication.Form1.ListBoxComPorts_Items]\r\n"
                     "Count=1\r\n"
                     "Item0=COM1\r\n");
    FakeWindow window;
    std::vector<Component> components = window.components();
    // Position 1 is the first name field, whose setter now fails while its getter still works; for
    // the second name field below it is the other way round.
    components[1].properties[0].setText = [](const std::string&) {
        throw std::runtime_error("refused");
    };
    components[2].properties[0].getText = []() -> std::string {
        throw std::runtime_error("refused");
    };
    PropStorage storage(path, "TApplication.Form1", "Form1", components, WindowSessionProperties);

    storage.Restore();
    EXPECT_EQ(window.driver1, "Name_Car_1");
    EXPECT_EQ(window.driver2, "Berta");
    EXPECT_EQ(window.ports.itemIndex, -1); // 5 was out of range: the list threw
    EXPECT_EQ(window.position, "poDesigned");
    EXPECT_EQ(window.ports.items, std::vector<std::string>{"COM1"});

    window.driver1 = "Clara";
    window.driver2 = "Dora";
    // The second name's getter throws, so the line already in the file keeps Berta instead of
    // taking Dora, while Clara replaces the first name. The save as a whole still counts as
    // successful.
    ASSERT_TRUE(storage.Save());
    const std::string saved = readBytes(path);
    EXPECT_NE(saved.find("ledt1DriverName_Text=Clara\r\n"), std::string::npos);
    EXPECT_NE(saved.find("ledt2DriverName_Text=Berta\r\n"), std::string::npos);
    EXPECT_NE(saved.find("ListBoxComPorts_ItemIndex=-1\r\n"), std::string::npos);
}

TEST_F(SessionFile, OnlyTheNamedPropertiesAreStored) {
    FakeWindow window;
    ASSERT_TRUE(saveFrom(window));
    EXPECT_EQ(readBytes(path).find("Caption"), std::string::npos);
}

TEST(SessionPropertiesText, PiecesAreResolvedByTheFiveRules) {
    struct Case {
        std::string text;
        std::vector<std::string> keys;
    };
    // A piece without a dot belongs to the form. Names are matched after stripping, in any letter
    // case, and the key takes the declared spelling. An empty half, an unknown name or a second
    // dot drops the piece without an error; a piece given twice gives two entries.
    const std::vector<Case> cases = {
        {WindowSessionProperties,
         {"ledt1DriverName_Text", "ledt2DriverName_Text", "ListBoxComPorts_ItemIndex",
          "Form1_Position", "ListBoxComPorts_Items"}},
        {";;ListBoxComPorts.Items;;Position;", {"ListBoxComPorts_Items", "Form1_Position"}},
        {"", {}},
        {"Caption", {"Form1_Caption"}},
        {" ledt1DriverName . Text ", {"ledt1DriverName_Text"}},
        {"\tPosition\t", {"Form1_Position"}},
        {"LEDT1DRIVERNAME.text;form1.POSITION", {"ledt1DriverName_Text", "Form1_Position"}},
        {".Text;ledt1DriverName.;  ;.", {}},
        {"Nobody.Text;ledt1DriverName.Colour;Form1.Text", {}},
        {"ListBoxComPorts.Items.Count", {}},
        {"ledt2DriverName.Text;ledt2DriverName.Text",
         {"ledt2DriverName_Text", "ledt2DriverName_Text"}},
    };
    FakeWindow window;
    const std::vector<Component> components = window.components();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> keys;
        for (const session::SessionEntry& entry :
             session::parseSessionProperties(c.text, "Form1", components))
            keys.push_back(entry.key);
        EXPECT_EQ(keys, c.keys);
    }
}

// A file whose content cannot be known (unreadable, or too large to be a
// session file) gives nothing to the window and is never replaced.
TEST_F(SessionFile, UnreadableOrOversizedFileIsNeitherFatalNorOverwritten) {
    // The text starts with values that would show in the window if they were read; the padding
    // then adds one comment line, up to a single byte beyond the limit.
    std::string oversized = "[TApplication.Form1]\r\nledt1DriverName_Text=Anna\r\n"
                            "[TApplication.Form1.ListBoxComPorts_Items]\r\nCount=1\r\n"
                            "Item0=COM9\r\n";
    oversized.resize(session::MaxSessionFileBytes + 1, ';');
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        std::function<bool(const std::string&)> unchanged;
    };
    const std::vector<Case> cases = {
        {"a folder under the name",
         [](const std::string& p) { std::filesystem::create_directory(p); },
         [](const std::string& p) { return std::filesystem::is_directory(p); }},
        {"a file beyond the size limit", [&](const std::string& p) { writeBytes(p, oversized); },
         [&](const std::string& p) { return readBytes(p) == oversized; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first row leaves a folder under the name, which has to go before the next row can
        // write a file there.
        std::filesystem::remove_all(path);
        c.make(path);
        FakeWindow window;
        window.ports.items = {"COM1"};
        restoreInto(window);
        EXPECT_EQ(window.driver1, "Name_Car_1");
        EXPECT_EQ(window.ports.items, std::vector<std::string>{"COM1"});
        EXPECT_FALSE(saveFrom(window));
        EXPECT_TRUE(c.unchanged(path));
    }
}
