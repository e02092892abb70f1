#pragma once

#include "audio/zpeffects/wahwah_settings_panel.h"
#include "audio/zpeffects/zpfilter_lfo.h"
#include "audio/zpeffects/zpfilter_paned.h"
#include "platform/fxpack/wahwah.h"

namespace dj::audio {

// The wah-wah (type id 13, "WahWah"): a resonant band pass swept by the LFO,
// with nine parameters, the LFO type, the phase step between the channels and
// the noise addition as attributes of its element. Its LFO runs in Hz.
class ZPFilterWahWah : public ZPPaneFilter<Ui_wahwah_settings_panel>
{
    Q_OBJECT

public:
    static constexpr int kParamCount = 9;
    static const FilterParamRow kParamRows[kParamCount];
    static const FilterParamInfo kParamInfo[kParamCount];

    ZPFilterWahWah(float rate, int channels);
    // A copy that follows the source's settings and shares its pane.
    explicit ZPFilterWahWah(ZPFilterWahWah &source);
    ~ZPFilterWahWah() override;

    QString GetName() const override { return QStringLiteral("WahWah"); }
    int GetTypeId() const override { return 13; }
    // Swaps in a unit for the new rate with the old one's settings (not its bypass).
    bool SampleRateChanged(int rate) override;

    int lfoType() const { return m_lfoSettings.lfoType(); }
    int phaseStep() const { return m_lfoSettings.phaseStep(); }
    bool noiseAddition() const { return m_lfoSettings.noiseAddition(); }

public slots:
    void receiveLfoTypeChanged(int newValue);
    void receivePhaseBetweenChanged(int newValue);
    void receiveNosieAdditionChanged(bool enable);

protected:
    bool hasUnit() const override { return m_unit != nullptr; }
    int unitProcess(float **in, float **out, int frames) override;
    float unitGetParam(int index) const override;
    int unitSetParam(int index, float value) override;
    int unitSetBypass(bool bypassed) override;
    bool unitGetBypass() const override;
    int unitReset() override;
    void saveOwnAttributes(QDomElement &element) override;
    void loadOwnAttributes(const QDomElement &element) override;
    void fillOwnControls(Ui_wahwah_settings_panel &form) override;
    void connectOwnControls(const Ui_wahwah_settings_panel &form) override;

private:
    // A new unit's own settings: sine LFO, channels a quarter cycle apart.
    void initUnit();
    void destroyUnit();

    CLfoUnitIf *m_unit = nullptr;
    const LfoUnitSettingsOf m_lfoSettings{m_lock, m_unit};
};

} // namespace dj::audio
