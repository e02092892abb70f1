#include "common/meta_types.h"

#include "common/control_value.h"
#include "common/drag_and_drop.h"
#include "common/ui_actions.h"

namespace dj::common {

void registerCommonMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<dj::UIActionEnum>("dj::UIActionEnum");
        qRegisterMetaType<dj::UIActionEnum>("UIActionEnum");
        qRegisterMetaType<dj::control_value>("dj::control_value");
        qRegisterMetaType<dj::control_value>("control_value");
        qRegisterMetaType<DragAndDropData>("DragAndDropData");
        qRegisterMetaTypeStreamOperators<DragAndDropData>("DragAndDropData");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace dj::common
