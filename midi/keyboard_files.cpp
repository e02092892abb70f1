/*
 * Reads, writes and supplies the keyboard shortcuts, which are kept as XML elements holding a key
 * text and an action string. At start-up load_keyboard_shortcuts chooses the path, lets
 * read_keyboard_file turn the elements into shortcuts, and uses the report of that read to decide
 * between the file's shortcuts and the factory ones. Saving runs the other way: keyboard_document
 * formats the list and write_keyboard_file puts it on disk. The string writer and the string
 * parser must stay in step, as must the portable key text on both sides. No state is kept between
 * calls; what persists is the files.
 */
#include "midi/keyboard_files.h"

#include "common/app_folders.h"
#include "common/ui_actions.h"
#include "common/whole_file.h"
#include "common/xml_document.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>

#include <algorithm>

namespace dj {

namespace {

// Both parts begin with a slash because they are appended straight to a folder path that has none
// at its end.
const QString keyboardFolderName = QStringLiteral("/keyboard");
const QString keyboardFileName = QStringLiteral("/keyboard.xml");
const QChar blank = QLatin1Char(' ');
const QChar quote = QLatin1Char('"');
// Far beyond any real shortcut list; a larger file is not read into memory.
constexpr qint64 kLargestFile = 8 * 1024 * 1024;

// The token behind key up to end (exclusive; -1 for the end of the text), without quotation marks.
QString tokenAt(const QString &text, int start, int end)
{
    // A negative length makes mid() run to the end of the text. Quotation marks are removed
    // wherever they stand, so "auto" in quotes comes back as auto.
    return text.mid(start, end < 0 ? -1 : end - start).remove(quote);
}

// The token behind key, ending at the next blank; a null text when key is missing.
QString tokenOf(const QString &text, const QString &key)
{
    const int position = text.indexOf(key);
    if (position < 0)
        return QString();
    const int start = position + key.size();
    return tokenAt(text, start, text.indexOf(blank, start));
}

// The value as its text, so a factory row equals the row read back from a file.
KeyboardShortcut factoryRow(const char *key, UIActionEnum action, qint32 channel, const char *value)
{
    KeyboardShortcut shortcut;
    shortcut.action = action;
    shortcut.channel = channel;
    shortcut.value = control_value::fromString(QLatin1String(value));
    shortcut.key = QKeySequence::fromString(QLatin1String(key), QKeySequence::PortableText);
    return shortcut;
}

// A key text that names no key gives an empty key.
QKeySequence keyFromText(const QString &text)
{
    // A sequence can hold several key presses, and one unknown or zero press discards the whole
    // sequence. The modifiers are masked off first, since Shift together with an unknown key would
    // otherwise not compare equal to Key_unknown.
    const QKeySequence key = QKeySequence::fromString(text, QKeySequence::PortableText);
    for (int i = 0; i < key.count(); ++i) {
        if ((key[i] & ~int(Qt::KeyboardModifierMask)) == Qt::Key_unknown || key[i] == 0)
            return QKeySequence();
    }
    return key;
}

// The user's copy of a file that could not be used, so that a later save does not lose it.
void keepBadFile(const QString &path)
{
    const QString kept = common::getAppDataPath() + keyboardFolderName + keyboardFileName + QStringLiteral(".bad");
    // When the file being read is the kept copy itself, the remove below would delete the only
    // source before it is copied.
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(kept).absoluteFilePath())
        return;
    // QFile::copy does not overwrite, so an older copy has to go first. Only the latest bad file
    // is kept.
    QFile::remove(kept);
    if (!QFile::copy(path, kept))
        qWarning().noquote() << "The keyboard file" << path << "could not be kept as" << kept;
}

} // namespace

bool sameShortcut(const KeyboardShortcut &a, const KeyboardShortcut &b)
{
    return a.action == b.action && a.key == b.key && a.channel == b.channel;
}

QString keyboard_file_path(bool forWriting, const QString &programFolder)
{
    const QString folder = common::getAppDataPath() + keyboardFolderName;
    // The folder is created for reading too, not just before a save.
    QDir().mkpath(folder);
    const QString user = folder + keyboardFileName;
    if (forWriting || QFileInfo::exists(user))
        return user;
    const QString builtIn = (programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder)
        + keyboardFolderName + keyboardFileName;
    // With neither file present the user's path is returned although nothing is there.
    // load_keyboard_shortcuts tests for that and takes the factory shortcuts.
    return QFileInfo::exists(builtIn) ? builtIn : user;
}

QString write_keyboard_action_string(const KeyboardShortcut &shortcut)
{
    return QStringLiteral("chann=") + common::deckFieldToString(shortcut.channel) + QStringLiteral("  action=")
        + common::uiActionKeyword(shortcut.action) + QStringLiteral(" value=\"") + shortcut.value.toString()
        + QLatin1Char('"');
}

// Each field is found by searching for its key, so the two blanks the writer puts before "action="
// do no harm. A bad action or channel only clears the result and parsing goes on, while a missing
// "value=" returns at once and leaves value untouched.
bool parse_keyboard_action_string(const QString &text, qint32 &action, qint32 &channel, control_value &value)
{
    bool ok = true;
    const QString actionToken = tokenOf(text, QStringLiteral("action="));
    action = UI_NOTHING;
    if (actionToken.isNull()) {
        ok = false;
    } else {
        action = common::parseUIAction(actionToken);
        // UI_NOTHING is a real action as well as the sign of an unknown keyword, so it counts as
        // parsed only when the text itself says "nothing".
        ok = action != UI_NOTHING || actionToken.contains(QLatin1String("nothing"));
    }

    const QString channelToken = tokenOf(text, QStringLiteral("chann="));
    channel = 0;
    if (channelToken.isNull()) {
        ok = false;
    } else {
        channel = common::parseDeckField(channelToken);
        // Channel 0 is likewise ambiguous and is accepted only when the token contains "default".
        if (channel == 0 && !channelToken.contains(QLatin1String("default")))
            ok = false;
    }

    const QString valueKey = QStringLiteral("value=");
    const int valuePosition = text.indexOf(valueKey);
    if (valuePosition < 0)
        return false;
    const int start = valuePosition + valueKey.size();
    int end = text.indexOf(blank, start);
    // A temporary value holds a blank: it runs to the blank behind "temporary".
    const int temporary = text.indexOf(QLatin1String("temporary"), 1);
    // For value="1 temporary" the first blank stands behind the 1 and would cut the value there.
    // No blank follows "temporary", so end becomes -1 and the value is read as 1 temporary. If the
    // word stands before the value, the blank behind it lies before start and the first end is
    // kept.
    if (temporary >= 0) {
        const int behind = text.indexOf(blank, temporary);
        if (behind < 0 || behind >= start)
            end = behind;
    }
    value = control_value::fromString(tokenAt(text, start, end));
    return ok;
}

bool read_keyboard_file(QList<KeyboardShortcut> &list, const QString &path, KeyboardFileReport *report)
{
    KeyboardFileReport local;
    KeyboardFileReport &found = report ? *report : local;
    // A report reused from an earlier read starts from zero, because the counters below only go
    // up.
    found = KeyboardFileReport();
    const QString file = path.isEmpty() ? keyboard_file_path(false) : path;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        found.error = input.errorString();
        return false;
    }
    // Tested before parsing, since the document is built in memory as a whole. A file of exactly 8
    // MiB still passes.
    if (input.size() > kLargestFile) {
        found.error = QStringLiteral("the file is larger than %1 MiB").arg(kLargestFile / (1024 * 1024));
        return false;
    }
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!common::setXmlContent(document, &input, &error, &line, &column)) {
        found.error = QStringLiteral("%1 at line %2, column %3").arg(error).arg(line).arg(column);
        return false;
    }
    found.readable = true;
    // Neither the root's name nor the element names are checked; any child element with a usable
    // action string becomes a shortcut.
    for (QDomNode node = document.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        const QString actionText = element.attribute(QStringLiteral("action"));
        QString keyText = element.attribute(QStringLiteral("name"));
        KeyboardShortcut shortcut;
        qint32 action = UI_NOTHING;
        // Comments and text between the entries are no entries of the report.
        if (!element.isNull())
            ++found.entries;
        // A node that is no element has no attributes, so its empty action text fails here and it
        // leaves the loop without being counted as skipped.
        if (!parse_keyboard_action_string(actionText, action, shortcut.channel, shortcut.value)) {
            qDebug().noquote() << "could not parse action string" << actionText;
            if (!element.isNull() && found.skipped++ == 0)
                found.firstBad = actionText;
            continue;
        }
        shortcut.action = UIActionEnum(action);
        // A plain S for the scratch mode is read as Shift+S, the key of the factory row, so
        // sameShortcut can match the two. The next save then writes the new key.
        if (shortcut.action == UI_SCRATCH_MODE && keyText == QLatin1String("S"))
            keyText = QStringLiteral("Shift+S");
        // A key text that names no key does not skip the entry: it is appended with an empty key
        // and is missing from the skipped count.
        shortcut.key = keyFromText(keyText);
        list.append(shortcut);
    }
    return true;
}

QByteArray keyboard_document(const QList<KeyboardShortcut> &list)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    writer.writeStartElement(QStringLiteral("keyboard"));
    for (const KeyboardShortcut &shortcut : list) {
        writer.writeEmptyElement(QStringLiteral("map"));
        // Portable text does not depend on the interface language, and keyFromText reads the same
        // format back.
        writer.writeAttribute(QStringLiteral("name"), shortcut.key.toString(QKeySequence::PortableText));
        writer.writeAttribute(QStringLiteral("action"), write_keyboard_action_string(shortcut));
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    // The writer begins the root element on a line of its own.
    return QByteArrayLiteral("<!DOCTYPE KeyboardML>") + bytes;
}

bool write_keyboard_file(const QList<KeyboardShortcut> &list, const QString &path, QString *error)
{
    // Success is reported here without touching the disk or error, so a true result does not prove
    // that a file exists.
    if (list.isEmpty())
        return true;
    const QString file = path.isEmpty() ? keyboard_file_path(true) : path;
    return common::writeWholeFile(file, keyboard_document(list), {}, error);
}

QList<KeyboardShortcut> keyboard_factory_shortcuts()
{
    // No two rows may share action, key and channel: keyboard_factory_map would take the second
    // for one already present and drop it.
    return {
        factoryRow("Space", UI_BPM_TAP, 0, "1"),
        factoryRow("Up", UI_BROWSER_UP_DOWN, 0, "-1"),
        factoryRow("Down", UI_BROWSER_UP_DOWN, 0, "+1"),
        factoryRow("Left", UI_ARROW_PRESSED, 0, "-1"),
        factoryRow("Right", UI_ARROW_PRESSED, 0, "+1"),
        factoryRow("Shift+S", UI_SCRATCH_MODE, 0, "0"),
        factoryRow("Shift+Left", UI_BROWSER_LOAD_DECK, 1, "auto"),
        factoryRow("Shift+Right", UI_BROWSER_LOAD_DECK, 2, "auto"),
        factoryRow("+", UI_ZOOM, 0, "-1"),
        factoryRow("-", UI_ZOOM, 0, "+1"),
    };
}

void keyboard_factory_map(QList<KeyboardShortcut> &list)
{
    for (const KeyboardShortcut &row : keyboard_factory_shortcuts()) {
        // The value is not part of the comparison, so a listed shortcut with a changed value stays
        // as it is and gets no factory twin.
        const bool held = std::any_of(list.cbegin(), list.cend(),
                                      [&row](const KeyboardShortcut &shortcut) { return sameShortcut(shortcut, row); });
        if (!held)
            list.prepend(row);
    }
}

KeyboardLoad load_keyboard_shortcuts(const QString &path)
{
    KeyboardLoad load;
    const QString file = path.isEmpty() ? keyboard_file_path(false) : path;
    KeyboardFileReport report;
    // Tested before reading so that a missing file, which is normal on a first start, is told
    // apart from one that cannot be opened and gives no message.
    if (!QFileInfo::exists(file)) {
        keyboard_factory_map(load.shortcuts);
        return load;
    }
    const bool read = read_keyboard_file(load.shortcuts, file, &report);
    if (!read) {
        load.message = QStringLiteral("The keyboard file %1 could not be read (%2); the factory shortcuts are used.")
                           .arg(QDir::toNativeSeparators(file), report.error);
    } else if (report.entries > 0 && report.skipped == report.entries) {
        load.message =
            QStringLiteral("No entry of the keyboard file %1 could be read, the first: %2; the factory shortcuts are used.")
                .arg(QDir::toNativeSeparators(file), report.firstBad);
    } else if (report.skipped > 0) {
        // The count fills %1, then the two-argument arg() fills %2 and %3 in one pass, so a
        // percent sign in the path is not taken for a placeholder.
        load.message = QStringLiteral("%1 entries of the keyboard file %2 could not be read and were skipped, the first: %3.")
                           .arg(report.skipped)
                           .arg(QDir::toNativeSeparators(file), report.firstBad);
    }
    if (load.message.isEmpty())
        return load;
    qWarning().noquote() << load.message;
    keepBadFile(file);
    // When only some entries were bad, the good ones are used alone and no factory shortcuts are
    // mixed in. The list is cleared first because keyboard_factory_map adds to what it finds.
    if (!read || load.shortcuts.isEmpty()) {
        load.shortcuts.clear();
        keyboard_factory_map(load.shortcuts);
    }
    return load;
}

} // namespace dj
