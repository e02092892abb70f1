/*
 * Registers the program's own types with Qt once, through a static initialiser that later calls
 * skip.
 */
#include "common/meta_types.h"

#include "common/app_settings.h"
#include "common/console_id.h"
#include "common/control_value.h"
#include "common/drag_and_drop.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"

namespace dj::common {

void registerCommonMetaTypes()
{
    static const bool registered = [] {
        // Qt matches argument types by their written name, so a type spelled both with and without
        // its namespace is registered under both.
        qRegisterMetaType<dj::UIActionEnum>("dj::UIActionEnum");
        qRegisterMetaType<dj::UIActionEnum>("UIActionEnum");
        qRegisterMetaType<dj::control_value>("dj::control_value");
        qRegisterMetaType<dj::control_value>("control_value");
        qRegisterMetaType<DragAndDropData>("DragAndDropData");
        // Lets a QVariant holding this type be written to and read from a QDataStream.
        qRegisterMetaTypeStreamOperators<DragAndDropData>("DragAndDropData");
        qRegisterMetaType<SettingsCategory_enum>("SettingsCategory_enum");
        qRegisterMetaType<dj::console_id>("dj::console_id");
        qRegisterMetaType<dj::console_id>("console_id");
        qRegisterMetaType<MappingData *>("MappingData*");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace dj::common
