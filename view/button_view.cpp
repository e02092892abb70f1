/*
 * Gives the skin button's interface bodies that do no work: the constructor passes the parent to
 * DJWidget and leaves the definition unread, the setters and slots ignore their arguments and keep
 * no state, and action() answers 0 whatever was passed in before.
 */
#include "view/button_view.h"

namespace dj::view {

button_view::button_view(QWidget *parent, const QString &)
    : DJWidget(parent)
{
}

button_view::~button_view() = default;

void button_view::parse_definition(const QString &) {}
void button_view::set_deck_and_value(int, int, bool) {}
void button_view::set_selected(bool) {}
int button_view::action() const
{
    return 0;
}
void button_view::connect_to_view(QObject *) {}
void button_view::set_deck(int) {}
void button_view::resize_received(float, float) {}
void button_view::received_audio_position_changed(AUDIOEnum, int, QVariant) {}
void button_view::received_audio_property_changed(AUDIOEnum, int, QVariant) {}
void button_view::app_settings_changed(SettingsCategory_enum) {}
void button_view::pitch_timer_timedout() {}
void button_view::midi_signal_timer_timedout() {}
void button_view::repaint_if_needed() {}
void button_view::received_mapping_mode_changed(MappingData *) {}

} // namespace dj::view
