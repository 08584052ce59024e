/*
 * Ties chosen window properties to the session file through pairs of closures that read and write
 * the live widgets. Small builders wrap these closures as named properties and group them into
 * components, which makeFormSessionStorage hands to the storage with a section name and the list
 * of properties to keep. The closures hold the form by reference and the edits by pointer, so both
 * must outlive the storage. The status line for an unread session file is worked out separately
 * from the load result alone.
 */
#include "window/FormSession.h"

#include "session/IniFile.h"
#include "session/Placement.h"
#include "session/PropStorage.h"
#include "window/Form1.h"
#include "window/widgets/LabeledEdit.h"

namespace {

using session::Property;
using session::ValueKind;

Property declared(std::string name, ValueKind kind) {
    Property property;
    property.name = std::move(name);
    property.kind = kind;
    return property;
}

// The closures copy the pointer, not the edit, so they work on whatever text the field holds when
// they are called. Both conversions use UTF-8, which keeps umlauts intact on the way out and back.
Property textProperty(LabeledEdit* edit) {
    Property property = declared("Text", ValueKind::Text);
    property.getText = [edit] { return edit->text().toStdString(); };
    property.setText = [edit](const std::string& text) {
        edit->setText(QString::fromStdString(text));
    };
    return property;
}

session::Component driverName(LabeledEdit* edit) {
    // The object name has to match the part before the dot in SessionProperties, as in
    // ledt1DriverName.Text.
    return {edit->objectName().toStdString(), {textProperty(edit)}};
}

session::Component portList(TForm1& form) {
    Property itemIndex = declared("ItemIndex", ValueKind::Integer);
    itemIndex.getInt = [&form] { return form.listBoxItemIndex(); };
    itemIndex.setInt = [&form](int index) { form.setListBoxItemIndex(index); };

    Property items = declared("Items", ValueKind::TextList);
    items.getList = [&form] {
        std::vector<std::string> texts;
        for (const QString& text : form.listBoxTexts())
            texts.push_back(text.toStdString());
        return texts;
    };
    items.setList = [&form](const std::vector<std::string>& texts) {
        QStringList names;
        for (const std::string& text : texts)
            names << QString::fromStdString(text);
        form.setListBoxItems(names);
    };
    return {"ListBoxComPorts", {itemIndex, items}};
}

session::Component window(TForm1& form) {
    Property position = declared("Position", ValueKind::Enumeration);
    position.identifiers.assign(session::PositionIdentifiers.begin(),
                                session::PositionIdentifiers.end());
    // The enum value serves as the index, so PositionIdentifiers must keep the order of TPosition.
    // A value beyond the list makes at() throw.
    position.getText = [&form] {
        return std::string(
            session::PositionIdentifiers.at(static_cast<std::size_t>(form.Position)));
    };
    position.setText = [&form](const std::string& identifier) {
        // The reverse search turns the index of the matching name back into the enum value. An
        // unknown identifier matches nothing and leaves Position as it was.
        for (std::size_t i = 0; i < session::PositionIdentifiers.size(); ++i)
            if (session::PositionIdentifiers[i] == identifier)
                form.Position = static_cast<TPosition>(i);
    };
    return {form.objectName().toStdString(), {position}};
}

} // namespace

std::unique_ptr<session::PropStorage> makeFormSessionStorage(TForm1& form,
                                                             const std::string& iniFileName) {
    std::vector<session::Component> components{window(form), driverName(form.ledt1DriverName),
                                               driverName(form.ledt2DriverName), portList(form)};
    // The window is owned by the nameless application object, whose class
    // name begins the section's chain of names.
    const std::string section = "TApplication." + form.objectName().toStdString();
    return std::make_unique<session::PropStorage>(iniFileName, section,
                                                  form.objectName().toStdString(),
                                                  std::move(components), SessionProperties);
}

QString sessionFileRefusedLine(session::IniFile::LoadResult state) {
    using Result = session::IniFile::LoadResult;
    const QString name = QString::fromLatin1(session::SessionFileName);
    // Without a default, compilers can warn when a new load result has no case here. Loaded and
    // Missing leave the switch and reach the empty string at the end.
    switch (state) {
    case Result::Loaded:
    case Result::Missing:
        break;
    case Result::TooLarge:
        // Whole MiB by integer division: a limit of 2097152 bytes would show as 2, and any
        // remainder is dropped.
        return name + QStringLiteral(" ist größer als %1 MiB und gilt als beschädigt: nicht "
                                     "gelesen, wird nicht überschrieben")
                          .arg(session::MaxSessionFileBytes / (1024u * 1024u));
    case Result::ForeignLink:
        return name + QStringLiteral(" ist ein Verweis eines anderen Benutzers: nicht gefolgt, "
                                     "nicht gelesen, wird nicht überschrieben");
    case Result::Unreadable:
        return name + QStringLiteral(" kann nicht gelesen werden: wird nicht überschrieben");
    }
    return {};
}
