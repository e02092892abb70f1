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

} // namespace dj::common

Q_DECLARE_METATYPE(dj::common::News)
