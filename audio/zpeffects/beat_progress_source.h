#pragma once

#include <QObject>

namespace dj {

// Something with a beat the master tempo clock can follow: every deck is one.
// The clock calls these from the engine thread; the master output's audio
// thread also reads beatPhase, barPhase, currentBPM and deckIndex, so a source
// answers those without locking or allocating.
class IBeatProgressSource : public QObject
{
    Q_OBJECT
public:
    explicit IBeatProgressSource(QObject *parent = nullptr) : QObject(parent) {}

    // 0..1 within the current beat.
    virtual double beatPhase() = 0;
    // Position within the 4-beat bar, in beats (0..4).
    virtual double barPhase() = 0;
    // The effective tempo in BPM.
    virtual double currentBPM() = 0;
    // Retimes the source to bpm; non-zero on success.
    virtual int setBPM(double bpm) = 0;
    // True while the source runs in sync with the master.
    virtual bool isRunning() = 0;
    // 0-based deck index.
    virtual int deckIndex() = 0;

signals:
    void BPMChanged(int channel, double newBpm);
    void beatNow();
};

} // namespace dj
