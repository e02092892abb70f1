/*
 * Files the page under the record category and adds no behaviour of its own.
 */
#include "settings/settings_record_ui.h"

namespace dj::audio {

settings_record_ui::settings_record_ui(QWidget *parent)
    : settings_panel(SETTINGS_RECORD, parent)
{
}

} // namespace dj::audio
