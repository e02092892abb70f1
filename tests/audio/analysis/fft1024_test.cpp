// The 1024-point transform against a direct discrete Fourier transform.

#include "audio/analysis/fft1024.h"

#include "tests/support/allocation_checker.h"
#include "tests/support/test_seed.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cmath>
#include <complex>
#include <functional>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

using Complex = std::complex<double>;

constexpr double kPi = 3.141592653589793;
// Guard floats written after the points a transform may touch.
constexpr int kGuardFloats = 64;
constexpr float kGuardValue = 12345.0f;

// The largest error single precision allows a transform of n points of magnitude at most 1.
double toleranceFor(int n)
{
    return 1e-6 * n;
}

std::vector<float> interleaved(const std::vector<Complex> &points)
{
    std::vector<float> data(2 * points.size() + kGuardFloats, kGuardValue);
    for (size_t i = 0; i < points.size(); ++i) {
        data[2 * i] = float(points[i].real());
        data[2 * i + 1] = float(points[i].imag());
    }
    return data;
}

std::vector<Complex> directTransform(const std::vector<Complex> &x)
{
    const size_t n = x.size();
    std::vector<Complex> spectrum(n);
    for (size_t k = 0; k < n; ++k) {
        for (size_t j = 0; j < n; ++j)
            spectrum[k] += x[j] * std::polar(1.0, -2.0 * kPi * double((j * k) % n) / double(n));
    }
    return spectrum;
}

// index with its lowest `bits` bits in reverse order.
int reversedIndex(int index, int bits)
{
    int reversed = 0;
    for (int bit = 0; bit < bits; ++bit)
        reversed = (reversed << 1) | ((index >> bit) & 1);
    return reversed;
}

std::vector<Complex> randomPoints(int n, QRandomGenerator &random)
{
    std::vector<Complex> points(n);
    for (Complex &point : points)
        point = Complex(random.bounded(2.0) - 1.0, random.bounded(2.0) - 1.0);
    return points;
}

// data's point k against expected[order(k)], and the guard after the n points untouched.
void expectSpectrum(const std::vector<float> &data, const std::vector<Complex> &expected,
                    const std::function<int(int)> &order)
{
    const int n = int(expected.size());
    for (int k = 0; k < n; ++k) {
        const Complex want = expected[order(k)];
        EXPECT_NEAR(data[2 * k], want.real(), toleranceFor(n)) << "point " << k << " of " << n;
        EXPECT_NEAR(data[2 * k + 1], want.imag(), toleranceFor(n)) << "point " << k << " of " << n;
    }
    for (int i = 2 * n; i < int(data.size()); ++i)
        ASSERT_EQ(data[i], kGuardValue) << "float " << i << " beyond " << n << " points";
}

class Fft1024 : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { fftInitTables(); }
};

TEST_F(Fft1024, KnownSignalsGiveTheirSpectrumInNaturalOrder)
{
    const struct
    {
        const char *name;
        std::function<Complex(int t)> signal;
        std::function<Complex(int k)> spectrum;
    } cases[] = {
        {"unit impulse", [](int t) { return t == 0 ? 1.0 : 0.0; }, [](int) { return Complex(1.0); }},
        {"constant", [](int) { return Complex(1.0); }, [](int k) { return k == 0 ? 1024.0 : 0.0; }},
        // The forward sign: the opposite convention puts this tone at 1019.
        {"tone at bin 5", [](int t) { return std::polar(1.0, 2.0 * kPi * 5.0 * t / 1024.0); },
         [](int k) { return k == 5 ? 1024.0 : 0.0; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Complex> points(kFftPoints);
        std::vector<Complex> expected(kFftPoints);
        for (int i = 0; i < kFftPoints; ++i) {
            points[i] = c.signal(i);
            expected[i] = c.spectrum(i);
        }
        std::vector<float> data = interleaved(points);
        fftForward(kFftPoints, data.data());
        fftBitReverse(kFftPoints, data.data());
        expectSpectrum(data, expected, [](int k) { return k; });
    }
}

// Before the reordering each size leaves its points in the order of its own
// bit count, where fftReversedIndex says; the reordering of the same size
// brings them back, touching nothing beyond them.
TEST_F(Fft1024, RandomSignalsMatchTheDirectTransformForEverySize)
{
    QRandomGenerator random(test::testSeed(21107));
    for (const int bits : {1, 2, 3, 6, 9, 10}) {
        const int n = 1 << bits;
        SCOPED_TRACE(n);
        const std::vector<Complex> points = randomPoints(n, random);
        const std::vector<Complex> expected = directTransform(points);
        std::vector<float> data = interleaved(points);
        fftForward(n, data.data());
        expectSpectrum(data, expected, [bits](int k) { return reversedIndex(k, bits); });
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(fftReversedIndex(k, n), reversedIndex(k, bits)) << "point " << k;
        fftBitReverse(n, data.data());
        expectSpectrum(data, expected, [](int k) { return k; });
    }
}

TEST_F(Fft1024, TransformAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    std::vector<float> data(2 * kFftPoints, 0.5f);
    const test::AllocationCount count;
    {
        const test::CountAllocationsHere counting;
        fftForward(kFftPoints, data.data());
        fftBitReverse(kFftPoints, data.data());
    }
    EXPECT_EQ(count.total(), 0);
}

TEST_F(Fft1024, SizesOutsidePowersOfTwoUpTo1024AreRefused)
{
    std::vector<float> data(4 * kFftPoints, 0.0f);
    for (const int n : {-2, 0, 1, 6, 1000, 2048}) {
        SCOPED_TRACE(n);
        EXPECT_DEATH(fftForward(n, data.data()), "Assertion failed: isTransformSize");
        EXPECT_DEATH(fftBitReverse(n, data.data()), "Assertion failed: isTransformSize");
        EXPECT_DEATH(fftReversedIndex(0, n), "Assertion failed: isTransformSize");
    }
    EXPECT_DEATH(fftReversedIndex(-1, 8), "Assertion failed");
    EXPECT_DEATH(fftReversedIndex(8, 8), "Assertion failed");
}

// Threads that each fill the tables on their own (the first ones in this
// process when the case runs alone) and transform at once get the same result.
TEST(Fft1024Tables, FilledFromSeveralThreadsAtOnce)
{
    constexpr int kThreads = 4;
    QRandomGenerator random(test::testSeed(21108));
    const std::vector<Complex> points = randomPoints(kFftPoints, random);
    const std::vector<float> input = interleaved(points);
    std::vector<std::vector<float>> results(kThreads, input);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&results, t] {
            fftInitTables();
            fftInitTables();
            fftForward(kFftPoints, results[t].data());
            fftBitReverse(kFftPoints, results[t].data());
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    expectSpectrum(results[0], directTransform(points), [](int k) { return k; });
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(results[t], results[0]) << "thread " << t;
}

} // namespace
} // namespace dj::audio
