/*
 * Gives slider_view empty bodies: the constructor hands the parent to DJWidget and ignores the
 * definition text, and the slots and overrides accept their arguments without changing any state
 * or emitting do_action.
 */
#include "view/slider_view.h"

namespace dj::view {

slider_view::slider_view(QWidget *parent, const QString &)
    : DJWidget(parent)
{
}

slider_view::~slider_view() = default;

void slider_view::set_value_extra(int) {}
void slider_view::connect_to_view(QObject *) {}
void slider_view::set_deck(int) {}
void slider_view::resize_received(float, float) {}
void slider_view::receive_value_changed(int) {}
void slider_view::received_audio_property_changed(AUDIOEnum, int, QVariant) {}
void slider_view::app_settings_changed(SettingsCategory_enum) {}
void slider_view::repaint_if_needed() {}
void slider_view::received_mapping_mode_changed(MappingData *) {}

} // namespace dj::view
