#pragma once

// What the effect unit tests share: units owned by unique pointers, planar
// signals with the channel pointers the units take, and a sine's level.

#include "platform/fxpack/dynamics.h"
#include "platform/fxpack/parametric_eq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace dj::test_fxpack {

struct EqDeleter
{
    void operator()(CParametricEqIf *unit) const { destroyParametricEqUnit(&unit); }
};
struct DynamicsDeleter
{
    void operator()(CDynamicsIf *unit) const { destroyDynamicsUnit(&unit); }
};
using EqUnit = std::unique_ptr<CParametricEqIf, EqDeleter>;
using DynamicsUnit = std::unique_ptr<CDynamicsIf, DynamicsDeleter>;

inline EqUnit makeEq(float rate, int channels = 2)
{
    CParametricEqIf *unit = nullptr;
    EXPECT_EQ(createParametricEqUnit(&unit, rate, channels), kFxNoError);
    return EqUnit(unit);
}

inline DynamicsUnit makeDynamics(float rate, int channels = 2)
{
    CDynamicsIf *unit = nullptr;
    EXPECT_EQ(createDynamicsUnit(&unit, rate, channels), kFxNoError);
    return DynamicsUnit(unit);
}

// A planar signal of equal channels.
struct Planes
{
    Planes(int channels, int frames) : data(size_t(channels), std::vector<float>(size_t(frames)))
    {
        point();
    }
    // A copy points at its own samples.
    Planes(const Planes &other) : data(other.data) { point(); }
    Planes &operator=(const Planes &other)
    {
        data = other.data;
        point();
        return *this;
    }

    // Every channel filled with f(frame).
    static Planes generated(int channels, int frames, const std::function<double(int)> &f)
    {
        Planes planes(channels, frames);
        for (std::vector<float> &channel : planes.data) {
            for (int i = 0; i < frames; ++i)
                channel[size_t(i)] = float(f(i));
        }
        return planes;
    }

    int frames() const { return int(data.front().size()); }
    std::vector<float> &operator[](int channel) { return data[size_t(channel)]; }
    const std::vector<float> &operator[](int channel) const { return data[size_t(channel)]; }

    // The pointers of every channel from `frame` on.
    std::vector<float *> at(int frame)
    {
        std::vector<float *> shifted = pointers;
        for (float *&p : shifted)
            p += frame;
        return shifted;
    }

    std::vector<std::vector<float>> data;
    std::vector<float *> pointers;

private:
    void point()
    {
        pointers.clear();
        for (std::vector<float> &channel : data)
            pointers.push_back(channel.data());
    }
};

// Runs `process(in, out, frames)` over the whole signal in blocks, in place.
template<typename Process>
void processInBlocks(Planes &signal, int block, Process process)
{
    for (int start = 0; start < signal.frames(); start += block) {
        std::vector<float *> at = signal.at(start);
        const int frames = std::min(block, signal.frames() - start);
        ASSERT_EQ(process(at.data(), frames), kFxNoError) << "block at " << start;
    }
}

inline std::function<double(int)> sine(double frequency, double rate, double amplitude)
{
    return [=](int i) { return amplitude * std::sin(2.0 * M_PI * frequency * i / rate); };
}

inline double toDb(double amplitude)
{
    return 20.0 * std::log10(amplitude);
}

inline double fromDb(double db)
{
    return std::pow(10.0, db / 20.0);
}

// The amplitude of the component at `frequency` in samples [from, from + count)
// of `x`; count should span whole periods.
inline double sineAmplitude(const std::vector<float> &x, double frequency, double rate, int from, int count)
{
    std::complex<double> sum = 0.0;
    for (int i = from; i < from + count; ++i)
        sum += double(x[size_t(i)]) * std::polar(1.0, -2.0 * M_PI * frequency * i / rate);
    return 2.0 * std::abs(sum) / count;
}

// The largest magnitude in samples [from, end).
inline double peakFrom(const std::vector<float> &x, int from)
{
    double peak = 0.0;
    for (size_t i = size_t(from); i < x.size(); ++i)
        peak = std::max(peak, std::fabs(double(x[i])));
    return peak;
}

} // namespace dj::test_fxpack
