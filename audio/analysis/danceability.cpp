/*
 * Scores how regular a loudness envelope is by detrended fluctuation analysis. danceability()
 * removes the mean and sums the deviations up to a running profile; for each time scale
 * fluctuation() slides a window over that profile and collects detrendedResidual(), and
 * meanScalingExponent() turns the growth from scale to scale into one slope, whose inverse is the
 * result. Apart from the table of time scales, built once, nothing is kept between calls.
 */
#include "audio/analysis/danceability.h"

#include "platform/runtime_assert.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

bool isRangeOf(const QVector<double> &values, int first, int last)
{
    return 0 <= first && first <= last && last <= values.size();
}

QVector<double> buildTimeScales()
{
    QVector<double> scales;
    double t = 310.0;
    // Works in milliseconds and stores whole 10 ms frames, rounded down: 310, 341 and 375.1 give
    // 31, 34 and 37.
    do {
        scales.append(double(int(t / 10.0)));
        t *= 1.1;
    } while (t <= 8800.0);
    return scales;
}

// The root mean squared residual of the windows of length w over the
// integrated envelope, their starts step apart.
double fluctuation(const QVector<double> &integrated, int w)
{
    const int n = integrated.size();
    // The loop below would visit no window here and the division would be 0 / 0.
    if (n == w)
        return 0.0;
    // Windows overlap by about 98 percent: 871 frames move on by 17, while lengths below 100 move
    // by single frames.
    const int step = std::max(1, w / 50);
    double sum = 0.0;
    for (int p = 0; p < n - w; p += step)
        sum += detrendedResidual(integrated, p, p + w);
    return std::sqrt(sum / (double(n - w) / step));
}

// The mean of the fluctuation's log-log slopes between neighbouring time
// scales; 0 when a fluctuation is 0, where the slope has no meaning.
double meanScalingExponent(const QVector<double> &fluctuations, const QVector<double> &scales)
{
    // Needs at least two fluctuations, which danceability() checks, or the final division would be
    // by zero.
    double sum = 0.0;
    for (int k = 0; k + 1 < fluctuations.size(); ++k) {
        if (fluctuations[k + 1] == 0.0) {
            qDebug() << "Danceability: Zero detrended fluctuation value has been found. Setting danceability value "
                        "to 0.";
            return 0.0;
        }
        sum += std::log10(fluctuations[k + 1] / fluctuations[k]) /
               std::log10((scales[k + 1] + 3.0) / (scales[k] + 3.0));
    }
    return sum / (fluctuations.size() - 1);
}

} // namespace

double frameDeviation(const float *values, int count)
{
    if (count < 2)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += values[i];
    const double mean = sum / count;
    double squares = 0.0;
    for (int i = 0; i < count; ++i)
        squares += (values[i] - mean) * (values[i] - mean);
    return std::sqrt(squares / (count - 1));
}

double vectorMean(const QVector<double> &values, int first, int last)
{
    // A failed range check gives 0 as an empty range does, so values are never read out of bounds.
    if (!QUAVEX_ASSERT(isRangeOf(values, first, last)) || first == last)
        return 0.0;
    double sum = 0.0;
    for (int i = first; i < last; ++i)
        sum += values[i];
    return sum / (last - first);
}

double detrendedResidual(const QVector<double> &values, int first, int last)
{
    const int count = last - first;
    if (!QUAVEX_ASSERT(isRangeOf(values, first, last)) || count < 2)
        return 0.0;
    const double meanX = (count - 1) / 2.0;
    const double meanY = vectorMean(values, first, last);
    // The sum of squared offsets of 0..count - 1 from their mean, in closed form.
    const double sxx = double(count) * (double(count) * count - 1.0) / 12.0;
    double sxy = 0.0;
    double syy = 0.0;
    for (int i = first; i < last; ++i) {
        const double dy = values[i] - meanY;
        sxy += dy * (i - first - meanX);
        syy += dy * dy;
    }
    // What the line explains is subtracted from the total spread. For 0, 1, 2, 3 sxx, sxy and syy
    // are all 5, so the residual is 0.
    return (syy - sxy * sxy / sxx) / count;
}

const QVector<double> &danceabilityTimeScales()
{
    static const QVector<double> scales = buildTimeScales();
    return scales;
}

double danceability(QVector<double> deviations)
{
    const int n = deviations.size();
    const double mean = vectorMean(deviations, 0, n);
    for (double &value : deviations)
        value -= mean;
    // Must follow the removal of the mean, or the running sum would drift steadily with it.
    for (int i = 1; i < n; ++i)
        deviations[i] += deviations[i - 1];

    const QVector<double> &scales = danceabilityTimeScales();
    QVector<double> fluctuations;
    for (const double scale : scales) {
        // The scales rise, so no later one fits either. With n = 34 the scales 31 and 34 are used;
        // the second spans everything and gives 0, which makes the result 0.
        if (n < int(scale))
            break;
        fluctuations.append(fluctuation(deviations, int(scale)));
    }
    if (fluctuations.size() <= 1) {
        qDebug() << "Danceability: Signal is too short. Setting danceability value to 0.";
        return 0.0;
    }
    const double exponent = meanScalingExponent(fluctuations, scales);
    // A negative or NaN exponent fails this test as well and ends as 0.
    if (exponent > 0.0)
        return 1.0 / exponent;
    qDebug() << "Danceability: Unexpected zero danceability value.";
    return 0.0;
}

} // namespace dj::audio
