/*
 * Constructs the object under its model and answers every list request with nothing.
 */
#include "browser/remix_rotation.h"

#include "browser/search_table_model.h"

namespace dj::dbase {

RemixRotation::RemixRotation(SearchTableModel *parent)
    : QObject(parent)
{
}

void RemixRotation::requestList(const QString &)
{
}

} // namespace dj::dbase
