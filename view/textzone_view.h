#pragma once

#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/engine_types.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"
#include "view/dj_widget.h"

#include <QString>
#include <QVariant>

namespace dj::view {

// The skin view that shows text: a template of fixed words and "%"
// placeholders, with alternatives a click cycles through, scrolling of rows
// wider than the zone, an optional in-place editor, and on the alert zone the
// program's message line with its priorities.
class textzone_view : public DJWidget
{
    Q_OBJECT
public:
    // listen: take the hub's engine properties (buttons' labels get theirs from the button).
    textzone_view(QWidget *parent, const QString &definition, bool listen);
    ~textzone_view() override;

    void replace_text(const QString &from, const QString &to);
    void set_color(const QString &colorName, bool apply);
    void set_hover_color(const QString &colorName);
    void set_highlighted(bool highlighted);
    void set_text_offset(int x, int y);
    void set_letter_spacing(int percent);
    void set_edit_style_sheet(const QString &styleSheet);
    void set_editing(bool editing);
    void set_sample_cell(int deck, int cell, int sample);
    // Takes ownership; text is drawn in this colour instead of the alternative's.
    void set_override_color(QColor *colour);

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;

signals:
    void do_action(UIActionEnum action, int channel, control_value value);
    void send_error(DJErrorEnum property, int channel, QVariant value);
    void sendEditFinished(QString text);

public slots:
    void received_audio_visual_changed(AUDIOEnum property, int channel, QVariant value);
    void resize_received(float zoom_x, float zoom_y);
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void received_audio_position_changed(AUDIOEnum property, int channel, QVariant value);
    void received_error(DJErrorEnum error, int channel, QVariant value);
    void scroll_timer_timedout();
    void update_time_timedout();
    void alert_time_timedout();
    void blink_alert_time_timedout();
    void received_ui_action(UIActionEnum action, int channel, control_value value);
    void bpmEdited();
    void show_text_timer_timeout();
    void repaintAndIncrementRecordingTimer();
    void editTimerTimeout();
    void editFinished();
    void repaint_if_needed();
    void app_settings_changed(SettingsCategory_enum category);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace dj::view
