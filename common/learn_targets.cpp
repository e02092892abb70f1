/*
 * Keeps two independent sets of action numbers, replaced whole by the setters and looked up by the
 * matching queries.
 */
#include "common/learn_targets.h"

#include <QSet>

namespace dj::common {

namespace {

QSet<int> &editedActions()
{
    // Empty until the first set, so no action counts as edited before.
    static QSet<int> actions;
    return actions;
}

QSet<int> &catalogueActions()
{
    static QSet<int> actions;
    return actions;
}

} // namespace

void setEditedMappingActions(const QList<int> &actions)
{
    editedActions() = QSet<int>(actions.begin(), actions.end());
}

bool isInEditedMapping(int action)
{
    return editedActions().contains(action);
}

void setMappingActionCatalogue(const QList<int> &actions)
{
    catalogueActions() = QSet<int>(actions.begin(), actions.end());
}

bool isInMappingCatalogue(int action)
{
    return catalogueActions().contains(action);
}

} // namespace dj::common
