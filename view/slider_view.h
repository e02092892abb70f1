#pragma once

#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"
#include "view/dj_widget.h"

#include <QString>
#include <QVariant>

class MappingData;

namespace dj::view {

// The skin view of continuous controls (knobs, faders, crossfader, pitch,
// double-range sliders) on the engine's 0..32766 scale. The thumb shows what
// the engine reports; a pending controller pick-up shows as a ghost.
class slider_view : public DJWidget
{
    Q_OBJECT
public:
    slider_view(QWidget *parent, const QString &definition);
    ~slider_view() override;

    void set_value_extra(int extra);

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;

signals:
    void do_action(UIActionEnum action, int channel, control_value value);

public slots:
    void resize_received(float zoom_x, float zoom_y);
    void receive_value_changed(int value);
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void app_settings_changed(SettingsCategory_enum category);
    void repaint_if_needed();
    void received_mapping_mode_changed(MappingData *mapData);
};

} // namespace dj::view
