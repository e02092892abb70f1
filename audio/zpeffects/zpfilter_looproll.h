#pragma once

#include "audio/zpeffects/looproll_settings_panel.h"
#include "audio/zpeffects/zpfilter_paned.h"
#include "platform/fxpack/loop_roll.h"

namespace dj::audio {

// The loop roll (type id 14, "LoopRoll"): records the deck from a beat and
// repeats a loop of a whole number of beats (at most 8) over it. A bypassed
// unit is re-armed by the next block to start on the next beat of the beat
// source, so the roll never stays bypassed while its effect runs.
class ZPFilterLoopRoll : public ZPPaneFilter<Ui_looproll_settings_panel>
{
    Q_OBJECT

public:
    static constexpr int kParamCount = 3;

    ZPFilterLoopRoll(float rate, int channels);
    // Takes the source's tempo too.
    explicit ZPFilterLoopRoll(ZPFilterLoopRoll &source);
    ~ZPFilterLoopRoll() override;

    QString GetName() const override { return QStringLiteral("LoopRoll"); }
    int GetTypeId() const override { return 14; }
    // The mapped value goes to the unit unrounded: fractional beats and milliseconds.
    int ApplyEffectParam(int index, int position) override;
    bool SampleRateChanged(int rate) override;
    // Takes the beat source's tempo; a bypassed unit, or one at another tempo,
    // starts rolling at it at once.
    void TempoChanged() override;
    void PrepareToRun() override;

    float tempo() const { return m_tempo; }
    int fadeType() const;

public slots:
    // 0 linear, 1 square root, 2 cosine; other indexes are ignored.
    void receiveFadeTypeChanged(int index);

protected:
    bool hasUnit() const override { return m_unit != nullptr; }
    int unitProcess(float **in, float **out, int frames) override;
    float unitGetParam(int index) const override;
    int unitSetParam(int index, float value) override;
    int unitSetBypass(bool bypassed) override;
    bool unitGetBypass() const override;
    int unitReset() override;
    void clearChainState() override;
    void saveOwnAttributes(QDomElement &element) override;
    void loadOwnAttributes(const QDomElement &element) override;
    void fillOwnControls(Ui_looproll_settings_panel &form) override;
    void connectOwnControls(const Ui_looproll_settings_panel &form) override;

private:
    // A unit for `rate`, sized for the filter's tempo; null when it cannot be made.
    CLoopRollIf *createUnit(float rate);
    // Re-sizes `unit` for the tempo, keeping its parameters and fade curve.
    void initKeepingSettings(CLoopRollIf *unit, const CLoopRollIf &settings);

    float m_tempo = 120.0f;
    CLoopRollIf *m_unit = nullptr;
};

} // namespace dj::audio
