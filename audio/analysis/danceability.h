#pragma once

#include <QVector>

namespace dj::audio {

// The sample standard deviation (divisor count - 1) of count values; 0 for
// fewer than two values, which have no spread to measure.
double frameDeviation(const float *values, int count);

// The arithmetic mean of values[first..last - 1]; 0 for an empty range.
double vectorMean(const QVector<double> &values, int first, int last);

// The mean squared residual of the least-squares line through
// values[first..last - 1], taken against their offsets from first; 0 for
// fewer than two values, which a line always meets.
double detrendedResidual(const QVector<double> &values, int first, int last);

// The window lengths in frames (36, from 0.31 s to 8.71 s) over which the
// danceability measures the envelope's fluctuation.
const QVector<double> &danceabilityTimeScales();

// The danceability of a track from its per-frame loudness deviations (one per
// 10 ms frame): the inverse of the mean slope of the detrended fluctuation
// over the time scales, so a more regular envelope scores higher. 0 when it
// cannot be computed (a track too short, or an envelope without fluctuation).
double danceability(QVector<double> deviations);

} // namespace dj::audio
