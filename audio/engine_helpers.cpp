/*
 * Provides stateless helpers for the audio engine: error lines for the debug log, folding a tempo
 * into the chosen range, packing a control parameter for the views, and interpolating between
 * samples. The first logging overload fetches the error code itself and hands it to the second,
 * which filters out codes not worth a line.
 */
#include "audio/engine_helpers.h"

#include "audio/engine_types.h"
#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "platform/audio/bass.h"

#include <QDebug>

#include <cmath>

namespace dj::audio {

void logBassError(const QString &function, const QString &source, int line)
{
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

double foldBpmIntoRange(double bpm)
{
    const int index = app_settings::instance().bpm_range.load(std::memory_order_relaxed);
    // An infinite tempo would halve forever.
    if (index < 1 || index >= int(common::bpmRanges.size()) || !(bpm > 0) || !std::isfinite(bpm))
        return bpm;
    const common::BpmRange &range = common::bpmRanges[size_t(index)];
    while (bpm < range.minBpm)
        bpm *= 2;
    // With a range of 90 to 180, 70 is doubled to 140 and 200 is halved to 100. Halving runs last,
    // so the upper bound wins when the range spans less than an octave: in 100 to 150, 80 goes to
    // 160 and back to 80.
    while (bpm > range.maxBpm)
        bpm *= 0.5;
    return bpm;
}

QVariant makeAudioPropVariant(const ControlParameter &parameter, bool bipolar, bool flag)
{
    AudioProp prop;
    prop.value = parameter.current;
    prop.defaultValue = parameter.defaultValue;
    // A negative position means none is pending; 0 is a real position. The reported value is still
    // the parameter's current one.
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

// Evaluates a fifth-degree polynomial through Horner's scheme, with x running from 0 at s2 to 1 at
// s3. It smooths rather than passing through the samples: with s2 at 1 and the others at 0, x = 0
// gives about 0.526. Six equal samples give back their own value, up to rounding.
float interpolateOptimal6(float x, float s0, float s1, float s2, float s3, float s4, float s5)
{
    // Centring x between s2 and s3 makes the weights symmetric, so even powers need only the sums
    // of mirrored samples and odd powers only their differences.
    const float z = float(double(x) - 0.5);
    const double even1 = s2 + s3, odd1 = s3 - s2;
    const double even2 = s1 + s4, odd2 = s4 - s1;
    const double even3 = s0 + s5, odd3 = s5 - s0;
    const float c0 = float(even1 * 0.4268598340937938 + even2 * 0.0723812351117003
                           + even3 * 0.00075893079450573);
    const float c1 = float(odd1 * 0.3583177234889326 + odd2 * 0.20451644554758297
                           + odd3 * 0.00562658797241955);
    const float c2 = float(even1 * -0.21700917722129243 + even2 * 0.20051376594086157
                           + even3 * 0.01649541128040211);
    const float c3 = float(odd1 * -0.2511271534374099 + odd2 * 0.04223025992200458
                           + odd3 * 0.02488727472995134);
    const float c4 = float(even1 * 0.04166946673533273 + even2 * -0.06250420114356986
                           + even3 * 0.02083473440841799);
    const float c5 = float(odd1 * 0.08349799235675044 + odd2 * -0.04174912841630993
                           + odd3 * 0.00834987866042734);
    return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0;
}

} // namespace dj::audio
