/*
 * Small helpers for logging BASS errors, folding a tempo into the configured range and packing a
 * control parameter for reporting.
 */
#include "audio/engine/engine_helpers.h"

#include "common/engine_types.h"
#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "platform/audio/bass.h"

#include <QDebug>

#include <cmath>

namespace dj::audio {

void logBassError(const QString &function, const QString &source, int line)
{
    // BASS keeps just the last error, so it is read before another BASS call can replace it.
    logBassError(function, source, line, BASS_ErrorGetCode());
}

void logBassError(const QString &function, const QString &source, int line, int code)
{
    if (code == BASS_OK || code == BASS_ERROR_ENDED)
        return;
    qDebug().noquote().nospace() << function << ' ' << "Bass Error " << source << "(" << line
                                 << "):" << code;
}

void logBassAsioError(const QString &function, const QString &source, int line, int code)
{
    qDebug().noquote().nospace() << function << ' ' << "Bass Asio Error:" << ' ' << source << "("
                                 << line << "):" << code;
}

// Halves or doubles, so the beat grid still fits: in a range of 80 to 160, 70 becomes 140. Index 0
// or an unknown one means no folding. Zero and negative tempos would never leave the doubling
// loop, and the negated comparison also catches NaN.
double foldBpmIntoRange(double bpm)
{
    const int index = app_settings::instance().bpm_range.load(std::memory_order_relaxed);
    // An infinite tempo would halve forever.
    if (index < 1 || index >= int(common::bpmRanges.size()) || !(bpm > 0) || !std::isfinite(bpm))
        return bpm;
    const common::BpmRange &range = common::bpmRanges[size_t(index)];
    while (bpm < range.minBpm)
        bpm *= 2;
    while (bpm > range.maxBpm)
        bpm *= 0.5;
    return bpm;
}

QVariant makeAudioPropVariant(const ControlParameter &parameter, bool bipolar, bool flag)
{
    AudioProp prop;
    prop.value = parameter.current;
    prop.defaultValue = parameter.defaultValue;
    // A position of 0 or more replaces the one computed from the current value, while prop.value
    // still carries the current value.
    if (parameter.uncaughtPosition >= 0) {
        prop.stepped = true;
        prop.position = parameter.uncaughtPosition;
    } else {
        prop.position = bipolar
            ? common::toBipolarControlRange(parameter.current, parameter.minimum,
                                            parameter.maximum, parameter.defaultValue)
            : common::toControlRange(parameter.current, parameter.minimum, parameter.maximum);
    }
    prop.flag = flag;
    return QVariant::fromValue(prop);
}

} // namespace dj::audio
