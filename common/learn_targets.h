#pragma once

#include <QList>

namespace dj::common {

// What the mapping editors tell the skin views while a mapping is taught.
// Written and read in the GUI thread.

// Actions of the mapping being edited in the window; a skin button whose
// action is among them shows as mapped.
void setEditedMappingActions(const QList<int> &actions);
bool isInEditedMapping(int action);

// The actions a controller mapping can name; a slider whose action is listed
// shows as mapped while learning.
void setMappingActionCatalogue(const QList<int> &actions);
bool isInMappingCatalogue(int action);

} // namespace dj::common
