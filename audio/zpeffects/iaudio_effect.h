#pragma once

#include "platform/audio/bass.h"

#include <QDomElement>
#include <QObject>

namespace dj::audio {

// An effect that sits as a DSP on one channel and keeps its settings in an
// element of the effect XML.
class IAudioEffect : public QObject
{
    Q_OBJECT

public:
    explicit IAudioEffect(QObject *parent = nullptr) : QObject(parent) {}
    ~IAudioEffect() override = default;

    // Reads the effect and its filters from an effect element; `withPanes`
    // builds the settings panes of a template effect.
    virtual void LoadXml(const QDomElement &effect, bool withPanes) = 0;
    // Writes the effect and its filters into an effect element.
    virtual void SaveXml(QDomElement &effect) const = 0;
    // Moves the effect's DSP to `channel`; 0 only removes it.
    virtual void SetChannel(HCHANNEL channel) = 0;
    // Takes the output sample rate again; true when every filter took it.
    virtual bool SampleRateChanged(int rate) = 0;
};

} // namespace dj::audio
