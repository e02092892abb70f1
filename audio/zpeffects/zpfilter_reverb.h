#pragma once

#include "audio/zpeffects/reverb_settings_pane.h"
#include "audio/zpeffects/zpfilter_paned.h"
#include "platform/fxpack/reverb.h"

namespace dj::audio {

// The plate reverb (type ids 8..11: "Reverb High Quality", "Reverb Quality",
// "Reverb Fast", "Reverb Fastest"; reverb type = id - 8): twelve parameters,
// a hold state, seven presets. The unit has no bypass: the filter keeps the
// flag and skips the unit while it is set, handing the block on as it is.
class ZPFilterReverb : public ZPPaneFilter<Ui_reverb_settings_pane>
{
    Q_OBJECT

public:
    static constexpr int kParamCount = 12;

    ZPFilterReverb(float rate, int channels, int reverbType);
    explicit ZPFilterReverb(ZPFilterReverb &source);
    ~ZPFilterReverb() override;

    int Process(float **in, float **out, int frames) override;
    QString GetName() const override;
    int GetTypeId() const override { return 8 + m_reverbType; }
    bool SampleRateChanged(int rate) override;
    void PrepareToRun() override;

    int reverbType() const { return m_reverbType; }
    // The unit's hold state (_HOLD_ON, _HOLD_OFF, _HOLD_ACCUMULATE).
    int holdState() const;

public slots:
    // -1 (an emptied box) is ignored.
    void receiveHoldChanged(int state);
    // Presets 0..6; the pane then shows the unit's new values.
    void receiveLoadPreset(int preset);

protected:
    bool hasUnit() const override { return m_unit != nullptr; }
    int unitProcess(float **in, float **out, int frames) override;
    float unitGetParam(int index) const override;
    int unitSetParam(int index, float value) override;
    int unitReset() override;
    void clearChainState() override;
    void saveOwnChildren(QDomElement &element) override;
    void loadOwnChildren(const QDomElement &element) override;
    void fillOwnControls(Ui_reverb_settings_pane &form) override;
    void connectOwnControls(const Ui_reverb_settings_pane &form) override;

private:
    const int m_reverbType;
    CReverb *m_unit = nullptr;
};

} // namespace dj::audio
