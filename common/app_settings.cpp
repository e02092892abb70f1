#include "common/app_settings.h"

#include "common/meta_types.h"

namespace dj {

app_settings::app_settings()
{
    common::registerCommonMetaTypes();
}

app_settings &app_settings::instance()
{
    // A function-local object so that no other static initialiser can reach
    // it unconstructed.
    static app_settings hub;
    return hub;
}

namespace {
// Builds the hub during static initialisation, before main runs.
[[maybe_unused]] app_settings &hubBeforeMain = app_settings::instance();
} // namespace

} // namespace dj
