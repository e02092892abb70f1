#pragma once

#include "common/app_settings.h"

#include <QList>
#include <QString>

// Keyboard shortcut files: "KeyboardML" documents with the root "keyboard" and
// one "map" element per shortcut (attributes "name", the key in portable text,
// and "action", the keyboard action string). The user's file is the data
// folder + "/keyboard/keyboard.xml"; the program's folder holds the one that
// comes with the program under the same relative path.

namespace dj {

// Shortcuts are equal when action, key and channel are; the value is not compared.
bool sameShortcut(const KeyboardShortcut &a, const KeyboardShortcut &b);

// The file to read or write. Creates the user's keyboard folder. Reading falls
// back to the program folder's file while the user has none; writing always
// names the user's file. programFolder: the folder the program runs from.
QString keyboard_file_path(bool forWriting, const QString &programFolder = QString());

// "chann=<channel>  action=<keyword> value=\"<value>\"".
QString write_keyboard_action_string(const KeyboardShortcut &shortcut);
// Parses a keyboard action string. The outputs hold what was recognised even
// when the result is false.
bool parse_keyboard_action_string(const QString &text, qint32 &action, qint32 &channel, control_value &value);

// What one read of a keyboard file found.
struct KeyboardFileReport
{
    // Opened and well-formed.
    bool readable = false;
    // Elements of the root, and those skipped because their action did not parse.
    int entries = 0;
    int skipped = 0;
    // The action text of the first entry that did not parse.
    QString firstBad;
    // Why the file could not be read; empty when it could.
    QString error;
};

// Appends the file's shortcuts to list (empty path: the reading path). True
// when the file could be opened and parsed as XML, whatever its entries held.
bool read_keyboard_file(QList<KeyboardShortcut> &list, const QString &path = QString(),
                        KeyboardFileReport *report = nullptr);
// Writes the whole list (empty path: the writing path), replacing the file in
// one step. An empty list writes nothing and leaves the file as it was. False
// when the file cannot be written; error then says why.
bool write_keyboard_file(const QList<KeyboardShortcut> &list, const QString &path = QString(),
                         QString *error = nullptr);
// The document text write_keyboard_file writes.
QByteArray keyboard_document(const QList<KeyboardShortcut> &list);

// The built-in shortcuts, in table order.
QList<KeyboardShortcut> keyboard_factory_shortcuts();
// Puts every factory shortcut the list lacks at its front, in table order, so
// after a clear the list holds them last row first.
void keyboard_factory_map(QList<KeyboardShortcut> &list);

// The start-up read: the keyboard file, or the factory shortcuts when there is
// no usable one. A missing file gives the factory shortcuts silently; a file
// that cannot be read, is not well-formed or holds no entry that parses gives
// them with a message naming the file (and its first bad entry), and is kept
// beside the user's file as "keyboard.xml.bad" before a save replaces it.
struct KeyboardLoad
{
    QList<KeyboardShortcut> shortcuts;
    // Empty when nothing needs saying.
    QString message;
};
KeyboardLoad load_keyboard_shortcuts(const QString &path = QString());

} // namespace dj
