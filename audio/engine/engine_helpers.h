#pragma once

// Small value helpers shared by the whole audio engine. All are reentrant and
// may be called from audio threads.

#include "common/control_parameter.h"

#include <QString>
#include <QVariant>

namespace dj::audio {

// Writes one debug line naming the caller when the calling thread's last audio
// layer call failed. Success and "stream ended" are not worth a line.
void logBassError(const QString &function, const QString &source, int line);
// The same for an error code the caller read (from a family with codes of its own).
void logBassError(const QString &function, const QString &source, int line, int code);

// Writes one debug line with the ASIO family's error code, also when it is 0.
// The caller reads the code from the ASIO family right after the failed call.
void logBassAsioError(const QString &function, const QString &source, int line, int code);

// Folds a tempo into the BPM range the user chose by doubling, then halving.
// Returns the tempo unchanged when no range is chosen or it cannot be folded.
double foldBpmIntoRange(double bpm);

// The parameter as the dj::AudioProp value the engine reports to the views.
// A pending controller position is reported in place of the value's position.
QVariant makeAudioPropVariant(const ControlParameter &parameter, bool bipolar, bool flag);

} // namespace dj::audio
