#pragma once

#include <QMetaType>
#include <QString>

namespace dj::common {

// One program version, or one controller's firmware, of the update
// description. An empty record (null texts, size 0) stands for no entry.
struct VersionInfo
{
    QString soft;
    QString os;
    QString number; // the version text, numbers separated by "."
    QString file;   // where the setup (or firmware) file is downloaded from
    QString webURL; // the firmware's web page
    qint64 size = 0; // bytes of the setup file, 0 when not announced
};

// One news entry of the update description. html stays null until its page
// has arrived (a page may be empty); id 0 with null texts stands for none.
struct News
{
    qint64 id = 0;
    QString language;
    QString htmlUrl;
    QString html;
};

// A news text for the help button (target "help") or the lessons button
// (target "tutorix"): a message, or the address of a page that replaces it
// once it has arrived.
struct Notification
{
    QString target;
    qint64 id = 0;
    QString text;
};

} // namespace dj::common

Q_DECLARE_METATYPE(dj::common::News)
