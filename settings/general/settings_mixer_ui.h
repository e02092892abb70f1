#pragma once

#include "common/app_settings.h"
#include "common/settings_panel.h"

#include <QPointer>
#include <QPolygonF>

#include <memory>

namespace Ui {
class settings_mixer_ui;
}

class QComboBox;

namespace dj {

namespace audio {
class EffectConfig;
}

// The mixer settings page: EQ profile, crossfader curve with its preview,
// the Filter FX slots, effects routing and the automix fade. An apply
// publishes the whole record (current_cfg_mixer, the mixer announcement and
// MixerValuesChanged); the crossfader changes a controller makes in the
// engine come back here and are stored at once. Its controls are built when
// it is first shown.
class settings_mixer_ui : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_mixer_ui(QWidget *parent = nullptr);
    ~settings_mixer_ui() override;

    void load_settings() override;
    void save_settings() override;
    bool check_settings() override;
    void revert_settings() override;
    // 156, 157 and 158: the crossfader's mode, slope and switch as the
    // engine holds them; the record, the controls and the store follow.
    void audio_property_changed(AUDIOEnum code, int channel, QVariant value) override;

    // The configuration whose double effects fill the Filter FX slots; null
    // for none (then the slots are neither loaded nor saved).
    void setEffectConfig(audio::EffectConfig *config);
    audio::EffectConfig *effectConfig() const;

    // The record the controls edit.
    const cfg_mixer &values() const { return m_values; }
    // The record of a fresh configuration.
    static cfg_mixer defaultValues();

signals:
    void MixerValuesChanged(dj::cfg_mixer values);
    void do_action(UIActionEnum action, int channel, control_value value);

public slots:
    void CrossFaderTypeMix(bool checked);
    void CrossFaderTypeScratch(bool checked);
    void CrossFaderTypeOff(bool checked);
    void CrossFaderSetHamster(bool checked);
    void RoutePreFader(bool checked);
    void RoutePostFader(bool checked);
    void pointsUpdated();
    void UpdateRadioCrossFader(dj::cfg_mixer cfg);
    void UpdateCrossFaderType(dj::cfg_mixer cfg);
    void UpdateCrossFaderSlope(dj::cfg_mixer cfg);
    void UpdateSliderGainLower(int pos);
    void UpdateSliderGainUpper(int pos);
    void UpdateSliderCrossfaderSlope(int pos);
    void computerCrossfaderCurve(QPolygonF &curveA, QPolygonF &curveB, float slope);
    void default_settings() override;

protected:
    void buildForm() override;

private:
    // An EQ profile of eq.xml.
    struct EqProfile
    {
        int id;
        QString name;
    };
    static QList<EqProfile> readEqProfiles();

    // Shows the record in the controls.
    void showValues();
    // The choices of the controls that do not write into the record at once.
    void takeControls();
    // The Filter FX slots the boxes show, with an effect configuration.
    void takeSlotChoices();
    void setUpCheckBoxes();
    void fillFadeDurations();
    void fillEqProfiles();
    void styleControls();
    void registerHelp();
    void showCrossfaderControls(bool shown);
    void showCurveType(int curve);
    void loadFilterSlots();
    void refillFilterSlots();
    void saveFilterSlots();
    void showGainLimits();
    void publish();
    QList<QComboBox *> slotBoxes() const;

    std::unique_ptr<Ui::settings_mixer_ui> ui;
    cfg_mixer m_values;
    const cfg_mixer m_defaults;
    const QList<EqProfile> m_eqProfiles;
    bool m_accepted = false;
    QPointer<audio::EffectConfig> m_effectConfig;
};

} // namespace dj
