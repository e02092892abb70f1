#pragma once

#include "audio/zpeffects/iaudio_effect.h"

namespace dj::audio {

class CAudioEffectZPEffect;

// Two chain effects behind one set of bipolar knobs (-1..1): the negative half
// drives the left effect, the positive half the right one, and the centre
// switches both off. A double effect may carry deck bindings: deck actions
// whose value follows the knob through a curve.
class CAudioDoubleEffect : public IAudioEffect
{
    Q_OBJECT

public:
    CAudioDoubleEffect(int priorityValue0, int priorityValue1);
    ~CAudioDoubleEffect() override;

    // The copy's QObject parent is this template.
    IAudioEffect *Clone() override;
    void SetChannel(HCHANNEL channel) override;
    // Always false.
    bool SetEnabled(bool on) override;
    int GetParamCount() override { return EffectParams::kCount; }
    QString GetParamName(int index) override { return paramName(index); }
    float GetParamMin(int index) override { return m_params.min(index); }
    float GetParamMax(int index) override { return m_params.max(index); }
    float GetParamDefault(int index) override { return m_params.defaultValue(index); }
    QString GetParamText(int index) override;
    void SetParam(int index, float value) override;
    void SetParamRange(int row, int index, float value) override { m_params.setRange(row, index, value); }
    void ResetParamRanges() override { m_params.resetRanges(); }
    bool SampleRateChanged(int rate) override;
    QDomElement SaveXml(QDomNode &parent) override;
    void LoadXml(QDomElement &element, bool createsPanes) override;
    void SetBeatSource(IBeatProgressSource *source) override;

    float getParamValue(int index) const { return float(m_params.target(index)); }
    CAudioEffectZPEffect *leftEffect() const { return m_left; }
    CAudioEffectZPEffect *rightEffect() const { return m_right; }
    bool isCopy() const { return m_isCopy; }
    // Either half hidden: a double effect is listed only when neither is.
    bool isHidden() const;

    // A binding from its attribute text ("key|0;0x0;1x1;"), and back.
    static DeckEffectConfig parseDeckEffect(const QString &text);
    static QString deckEffectToString(const DeckEffectConfig &config);

public slots:
    // Takes a copy of the source's deck bindings.
    void receiveConfigChanged(IAudioEffect *source);

private:
    // The copy made by Clone.
    explicit CAudioDoubleEffect(CAudioDoubleEffect &source);

    bool m_isCopy = false;
    CAudioEffectZPEffect *m_left = nullptr;
    CAudioEffectZPEffect *m_right = nullptr;
    EffectParams m_params{-1.0, 1.0, 0.0};
};

} // namespace dj::audio
