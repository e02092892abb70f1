#include "platform/analysis/chroma_decimator.h"

#include <cmath>

namespace dj::analysis {

namespace {

// Blackman-windowed sinc with its cut-off at the decimated rate's Nyquist
// frequency; ten taps per factor reach about 70 dB below the pass band where
// an alias would fold into the range the chroma reads.
std::vector<float> lowPassTaps(int factor)
{
    if (factor == 1)
        return {1.0f};
    const int length = 10 * factor + 1;
    const double middle = 0.5 * (length - 1);
    std::vector<double> taps(length);
    double sum = 0.0;
    for (int n = 0; n < length; ++n) {
        const double x = (n - middle) / factor;
        const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
        const double phase = 2.0 * M_PI * n / (length - 1);
        taps[n] = sinc * (0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase));
        sum += taps[n];
    }
    std::vector<float> out(length);
    for (int n = 0; n < length; ++n)
        out[n] = float(taps[n] / sum);
    return out;
}

// Four running sums, so that the compiler may keep them in one vector register.
float dot(const float *a, const float *b, int length)
{
    float sums[4] = {};
    int j = 0;
    for (; j + 4 <= length; j += 4)
        for (int k = 0; k < 4; ++k)
            sums[k] += a[j + k] * b[j + k];
    for (; j < length; ++j)
        sums[0] += a[j] * b[j];
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

} // namespace

ChromaDecimator::ChromaDecimator(int factor)
    : m_factor(factor), m_taps(lowPassTaps(factor)), m_history(2 * m_taps.size(), 0.0f)
{
}

int ChromaDecimator::process(const float *in, int count, float *out)
{
    const int length = int(m_taps.size());
    int written = 0;
    for (int i = 0; i < count; ++i) {
        m_history[m_write] = in[i];
        m_history[m_write + length] = in[i];
        m_write = m_write + 1 == length ? 0 : m_write + 1;
        if (++m_phase < m_factor)
            continue;
        m_phase = 0;
        out[written++] = dot(m_taps.data(), m_history.data() + m_write, length);
    }
    return written;
}

} // namespace dj::analysis
