// The danceability of generated loudness envelopes, against a plain
// reimplementation of the measure, and its numerical helpers.

#include "audio/analysis/danceability.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_seed.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cmath>
#include <functional>
#include <vector>

namespace dj::audio {
namespace {

// The log lines are compared as whole strings, so these must match the messages of the measure to
// the letter.
const QString kTooShort = QStringLiteral("Danceability: Signal is too short. Setting danceability value to 0.");
const QString kZeroFluctuation =
    QStringLiteral("Danceability: Zero detrended fluctuation value has been found. Setting danceability value to 0.");
const QString kUnexpectedZero = QStringLiteral("Danceability: Unexpected zero danceability value.");

// The measure written out step by step, all sums taken literally.
double referenceDanceability(std::vector<double> s)
{
    // The window lengths in frames: the unrounded t grows by a tenth each time and only the stored
    // value is floored, so 310, 341 and 375.1 give 31, 34 and 37.
    std::vector<double> tau;
    for (double t = 310.0; t <= 8800.0; t *= 1.1)
        tau.push_back(std::floor(t / 10.0));
    const int n = int(s.size());
    double mean = 0.0;
    for (double v : s)
        mean += v / n;
    for (double &v : s)
        v -= mean;
    // With the mean removed, the running sum turns the envelope into a profile whose drift is
    // measured below. The vector was passed by value, so the caller's data stays as it is.
    for (int i = 1; i < n; ++i)
        s[i] += s[i - 1];

    std::vector<double> fluctuations;
    for (const double scale : tau) {
        const int w = int(scale);
        // Windows overlap heavily: the start moves by a fiftieth of the length, at least one
        // frame. A window of 31 moves by 1, one of 871 by 17.
        const int step = std::max(1, w / 50);
        // The lengths only grow, so the first one that does not fit ends the loop.
        if (n < w)
            break;
        double f = 0.0;
        for (int p = 0; p < n - w; p += step) {
            double meanY = 0.0;
            for (int i = p; i < p + w; ++i)
                meanY += s[i] / w;
            const double meanX = (w - 1) / 2.0;
            double sxx = 0.0, sxy = 0.0, syy = 0.0;
            for (int i = p; i < p + w; ++i) {
                const double x = i - p;
                sxx += (x - meanX) * (x - meanX);
                sxy += (s[i] - meanY) * (x - meanX);
                syy += (s[i] - meanY) * (s[i] - meanY);
            }
            // What a least-squares line leaves over: syy less the part explained by the slope, sxy
            // squared over sxx, averaged over the window.
            f += (syy - sxy * sxy / sxx) / w;
        }
        // The divisor is the exact quotient and not the number of windows visited: for 300 frames
        // and a window of 107 it is 193 / 2 = 96.5, while the loop runs 97 times. A window as long
        // as the signal has no start position, and the special case avoids 0 / 0.
        fluctuations.push_back(n == w ? 0.0 : std::sqrt(f / (double(n - w) / step)));
    }
    const int c = int(fluctuations.size());
    double sum = 0.0;
    // Averages the log-log slopes between neighbouring window lengths, each length offset by 3;
    // the result is the reciprocal of that average. At least two windows and nonzero fluctuations
    // are needed for a finite value.
    for (int k = 0; k + 1 < c; ++k)
        sum += std::log10(fluctuations[k + 1] / fluctuations[k]) / std::log10((tau[k + 1] + 3) / (tau[k] + 3));
    return 1.0 / (sum / (c - 1));
}

// Calls the function once per frame in rising order, which generators that carry state from frame
// to frame depend on.
QVector<double> envelope(int frames, const std::function<double(int frame)> &deviation)
{
    QVector<double> values(frames);
    for (int i = 0; i < frames; ++i)
        values[i] = deviation(i);
    return values;
}

QVector<double> whiteNoise(int frames, QRandomGenerator &random)
{
    return envelope(frames, [&random](int) { return random.bounded(1.0); });
}

// A random walk kept positive: fluctuation that grows with the time scale.
QVector<double> brownNoise(int frames, QRandomGenerator &random)
{
    double level = 10.0;
    // Each step lies between -1 and 1, and the absolute value reflects the walk at zero.
    return envelope(frames, [&](int) { return level = std::abs(level + random.bounded(2.0) - 1.0); });
}

// A kick every half second (120 BPM) decaying over the beat, over a noise floor.
QVector<double> pulses(int frames, QRandomGenerator &random)
{
    return envelope(frames, [&random](int frame) {
        return 0.1 * random.bounded(1.0) + 0.8 * std::exp(-double(frame % 50) / 8.0);
    });
}

TEST(Danceability, TimeScalesRunFrom31To871Frames)
{
    // Rounding must not feed back into the next length: 37 times 1.1 floors to 40, whereas the
    // unrounded 412.61 / 10 gives the 41 listed here.
    const QVector<double> expected = {31,  34,  37,  41,  45,  49,  54,  60,  66,  73,  80,  88,
                                      97,  107, 117, 129, 142, 156, 172, 189, 208, 229, 252, 277,
                                      305, 335, 369, 406, 447, 491, 540, 595, 654, 719, 791, 871};
    EXPECT_EQ(danceabilityTimeScales(), expected);
}

TEST(Danceability, MatchesTheMeasureWrittenOut)
{
    QRandomGenerator random(test::testSeed(21107));
    const struct
    {
        const char *name;
        QVector<double> deviations;
    } cases[] = {
        {"white noise", whiteNoise(6000, random)},
        {"brown noise", brownNoise(6000, random)},
        {"pulses", pulses(6000, random)},
        // Only the shortest windows fit.
        {"three seconds of pulses", pulses(300, random)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const double expected = referenceDanceability(std::vector<double>(c.deviations.begin(), c.deviations.end()));
        // Also stops on NaN or a negative value, either of which would make the relative tolerance
        // below meaningless.
        ASSERT_GT(expected, 0.0);
        EXPECT_NEAR(danceability(c.deviations), expected, 1e-9 * expected);
    }
}

// Fluctuation analysis finds the scaling exponent 0.5 in white noise and 1.5
// in its running sum, so the danceability is about 2 and 2/3.
TEST(Danceability, FollowsTheScalingOfTheEnvelope)
{
    QRandomGenerator random(test::testSeed(21108));
    EXPECT_NEAR(danceability(whiteNoise(30000, random)), 2.0, 0.3);
    EXPECT_NEAR(danceability(brownNoise(30000, random)), 2.0 / 3.0, 0.1);
}

TEST(Danceability, EnvelopesWithoutMeasurableFluctuationGiveZeroWithTheirMessages)
{
    // A sawtooth that is not constant, so the zero results of the short cases come from their
    // length. With 33 frames only the window of 31 fits, too few for a slope; with 34 or 45 the
    // longest window fills the signal and its fluctuation is 0.
    const auto ramp = [](int frame) { return 0.1 + 0.01 * (frame % 7); };
    const struct
    {
        const char *name;
        QVector<double> deviations;
        QStringList messages;
    } cases[] = {
        {"no frames", {}, {kTooShort}},
        {"shorter than the second window", envelope(33, ramp), {kTooShort}},
        {"as long as the second window", envelope(34, ramp), {kZeroFluctuation, kUnexpectedZero}},
        {"as long as the fifth window", envelope(45, ramp), {kZeroFluctuation, kUnexpectedZero}},
        {"constant", envelope(3000, [](int) { return 0.25; }), {kZeroFluctuation, kUnexpectedZero}},
        {"silence", envelope(3000, [](int) { return 0.0; }), {kZeroFluctuation, kUnexpectedZero}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that the lines hold only this case's messages.
        const test::LogCapture log;
        EXPECT_EQ(danceability(c.deviations), 0.0);
        EXPECT_EQ(log.lines(QtDebugMsg), c.messages);
    }
}

TEST(Danceability, FrameDeviationDividesByOneLessThanTheCount)
{
    const struct
    {
        std::vector<float> values;
        // For the first list the mean is 5 and the squares sum to 32, divided by 8 - 1 = 7. A
        // single value would divide by zero and is expected to give 0.
        double expected;
    } cases[] = {
        {{2, 4, 4, 4, 5, 5, 7, 9}, std::sqrt(32.0 / 7.0)},
        {{-1, 1}, std::sqrt(2.0)},
        {{0.5f, 0.5f, 0.5f}, 0.0},
        {{0.5f}, 0.0},
        {{}, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.values.size());
        EXPECT_NEAR(frameDeviation(c.values.data(), int(c.values.size())), c.expected, 1e-12);
    }
}

TEST(Danceability, VectorMeanTakesTheHalfOpenRange)
{
    const QVector<double> values = {1, 2, 3, 4, 5, 6};
    EXPECT_DOUBLE_EQ(vectorMean(values, 2, 5), 4.0);
    EXPECT_DOUBLE_EQ(vectorMean(values, 0, 6), 3.5);
    // An empty range gives 0 instead of 0 / 0.
    EXPECT_EQ(vectorMean(values, 3, 3), 0.0);
}

// The residual of a quadratic a x^2 + ... around its line over N points is
// a^2 (N^2 - 1)(N^2 - 4) / 180, wherever the window starts.
TEST(Danceability, DetrendedResidualOfLinesAndQuadratics)
{
    QVector<double> line(1000);
    QVector<double> quadratic(1000);
    for (int i = 0; i < 1000; ++i) {
        line[i] = 2.5 * i - 4.0;
        quadratic[i] = 3.0 * i * i - 2.0 * i + 7.0;
    }
    const struct
    {
        int first;
        int count;
    } windows[] = {{0, 2}, {0, 3}, {5, 31}, {100, 97}, {129, 871}};
    for (const auto &w : windows) {
        SCOPED_TRACE(w.count);
        const double n = w.count;
        // The residual is a mean per point: for N = 3 this is 9 * 8 * 5 / 180 = 2, a squared error
        // of 6 spread over three points. For N = 2 it is 0, hence the absolute term in the
        // tolerance.
        const double expected = 9.0 * (n * n - 1.0) * (n * n - 4.0) / 180.0;
        EXPECT_NEAR(detrendedResidual(quadratic, w.first, w.first + w.count), expected, 1e-9 * expected + 1e-9);
        EXPECT_NEAR(detrendedResidual(line, w.first, w.first + w.count), 0.0, 1e-9);
    }
    // One point determines no slope, so its residual is defined as 0.
    EXPECT_EQ(detrendedResidual(quadratic, 10, 11), 0.0);
}

TEST(Danceability, RangesOutsideTheListAreRefused)
{
    const QVector<double> values(10, 1.0);
    // The three refusals cover a negative start, a start after the end, and an end beyond the ten
    // values.
    EXPECT_DEATH(vectorMean(values, -1, 5), "Assertion failed: isRangeOf");
    EXPECT_DEATH(vectorMean(values, 6, 5), "Assertion failed: isRangeOf");
    EXPECT_DEATH(detrendedResidual(values, 5, 11), "Assertion failed: isRangeOf");
}

} // namespace
} // namespace dj::audio
