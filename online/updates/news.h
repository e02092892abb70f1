#pragma once

#include <QMetaType>
#include <QString>

namespace dj::common {

// One news entry of the update description.
struct News
{
    qint64 id = 0;
    QString title;
    QString language;
    QString html;
};

// A news text for the help button (target "help") or the lessons button
// (target "tutorix").
struct Notification
{
    QString target;
    qint64 id = 0;
    QString text;
};

} // namespace dj::common

Q_DECLARE_METATYPE(dj::common::News)
