/*
 * Implements a text widget that draws nothing and reacts to nothing: its slots, setters and event
 * handlers have empty bodies, and none of its signals is emitted here. The one method with an
 * effect is set_override_color, which disposes of the object it is given.
 */
#include "view/textzone_view.h"

namespace dj::view {

// Only the parent is used; the definition and the listen flag are ignored.
textzone_view::textzone_view(QWidget *parent, const QString &, bool)
    : DJWidget(parent)
{
}

textzone_view::~textzone_view() = default;

void textzone_view::replace_text(const QString &, const QString &) {}
void textzone_view::set_color(const QString &, bool) {}
void textzone_view::set_hover_color(const QString &) {}
void textzone_view::set_highlighted(bool) {}
void textzone_view::set_text_offset(int, int) {}
void textzone_view::set_letter_spacing(int) {}
void textzone_view::set_edit_style_sheet(const QString &) {}
void textzone_view::set_editing(bool) {}
void textzone_view::set_sample_cell(int, int, int) {}
void textzone_view::set_override_color(QColor *colour)
{
    // Ownership passes in with the call, so the colour is freed at once. It must come from new,
    // and the caller may not use it or pass it again afterwards; null is harmless.
    delete colour;
}
void textzone_view::connect_to_view(QObject *) {}
void textzone_view::set_deck(int) {}
void textzone_view::received_audio_visual_changed(AUDIOEnum, int, QVariant) {}
void textzone_view::resize_received(float, float) {}
void textzone_view::received_audio_property_changed(AUDIOEnum, int, QVariant) {}
void textzone_view::received_audio_position_changed(AUDIOEnum, int, QVariant) {}
void textzone_view::received_error(DJErrorEnum, int, QVariant) {}
void textzone_view::scroll_timer_timedout() {}
void textzone_view::update_time_timedout() {}
void textzone_view::alert_time_timedout() {}
void textzone_view::blink_alert_time_timedout() {}
void textzone_view::received_ui_action(UIActionEnum, int, control_value) {}
void textzone_view::bpmEdited() {}
void textzone_view::show_text_timer_timeout() {}
void textzone_view::repaintAndIncrementRecordingTimer() {}
void textzone_view::editTimerTimeout() {}
void textzone_view::editFinished() {}
void textzone_view::repaint_if_needed() {}
void textzone_view::app_settings_changed(SettingsCategory_enum) {}
// Qt delivers mouse events already accepted, so these empty overrides stop clicks here instead of
// passing them to the parent widget.
void textzone_view::mousePressEvent(QMouseEvent *) {}
void textzone_view::mouseDoubleClickEvent(QMouseEvent *) {}
void textzone_view::enterEvent(QEvent *) {}
void textzone_view::leaveEvent(QEvent *) {}
void textzone_view::paintEvent(QPaintEvent *) {}
void textzone_view::resizeEvent(QResizeEvent *) {}

} // namespace dj::view
