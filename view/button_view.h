#pragma once

#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/engine_types.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"
#include "view/dj_widget.h"

#include <QString>
#include <QVariant>

class MappingData;

namespace dj::view {

// The skin button: draws one of six looks (flat colours, PNG frames or the
// elements of an SVG document), may carry a text zone label, and turns
// presses, releases and double-clicks into actions.
class button_view : public DJWidget
{
    Q_OBJECT
public:
    button_view(QWidget *parent, const QString &definition);
    ~button_view() override;

    void parse_definition(const QString &definition);
    void set_deck_and_value(int channel, int number, bool temporary);
    void set_selected(bool selected);
    int action() const;

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;

signals:
    void do_action(UIActionEnum action, int channel, control_value value);
    void send_error(DJErrorEnum property, int channel, QVariant value);
    void toggled(bool enabled);

public slots:
    void resize_received(float zoom_x, float zoom_y);
    void received_audio_position_changed(AUDIOEnum property, int channel, QVariant value);
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void app_settings_changed(SettingsCategory_enum cat);
    void pitch_timer_timedout();
    void midi_signal_timer_timedout();
    void repaint_if_needed();
    void received_mapping_mode_changed(MappingData *mapData);
};

} // namespace dj::view
