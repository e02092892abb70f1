/*
 * Designs elliptic half-band filters in closed form and measures their attenuation and delay. A
 * transition width becomes k and q; the wanted attenuation and q give an odd order, hence a
 * coefficient count, and each coefficient then comes from two fast-converging series in q. The
 * functions share no state, so a caller may enter at any stage, as long as k, q and order belong
 * to the same design.
 */
#include "audio/deck/half_band.h"

#include "platform/runtime_assert.h"

#include <cmath>
#include <limits>

namespace dj::audio {

namespace {

constexpr double kPi = 3.141592653589793;
// The series are summed until a term is this small.
constexpr double kSeriesEnd = 1e-100;

// The sum over i = first, first + 1, ... of (-1)^i q^exponent(i) factor(i),
// until a term's magnitude is 1e-100 or less (that term included).
template<typename Exponent, typename Factor>
double alternatingSeries(double q, long long first, Exponent exponent, Factor factor)
{
    // Below 1 the growing powers of q shrink the terms until the loop ends; at 1 they would not
    // shrink. With q near 0.02 the sine series ends by its ninth term.
    if (!QUAVEX_ASSERT(q >= 0.0 && q < 1.0))
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    double term = 0.0;
    long long i = first;
    do {
        const double sign = i % 2 == 0 ? 1.0 : -1.0;
        term = sign * intPow(q, exponent(i)) * factor(i);
        sum += term;
        ++i;
    } while (std::abs(term) > kSeriesEnd);
    return sum;
}

bool validTransition(double transition)
{
    // Both ends are excluded, and NaN fails too. At 0.5 k and q would come out as 0, and
    // halfBandCoef() divides by k.
    return transition > 0.0 && transition < 0.5;
}

} // namespace

void halfBandTransition(double transition, double &k, double &q)
{
    if (!QUAVEX_ASSERT(validTransition(transition))) {
        k = q = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    // A transition of 0.1 gives t of about 0.727, k of about 0.528 and q of about 0.0204. A
    // narrower transition raises both k and q and so needs a higher order.
    const double t = std::tan((1.0 - 2.0 * transition) * kPi / 4.0);
    k = t * t;
    const double r = std::pow(1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - r) / (1.0 + r);
    const double e4 = intPow(e, 4);
    q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
}

double halfBandCoefsForCount(double *coefs, int count, double transition)
{
    if (!QUAVEX_ASSERT(count >= 0))
        return 0.0;
    double k = 0.0, q = 0.0;
    halfBandTransition(transition, k, q);
    const int order = 2 * count + 1;
    for (int i = 0; i < count; ++i)
        coefs[i] = halfBandCoef(i, k, q, order);
    return count > 0 ? coefs[count - 1] : 0.0;
}

// The count returned is the one the design needs, even when it exceeds capacity and nothing was
// written, so compare it with capacity before using the array.
int halfBandCoefsForAttenuation(double *coefs, int capacity, double attenuation, double transition)
{
    const int count = halfBandCountForAttenuation(attenuation, transition);
    if (QUAVEX_ASSERT(count <= capacity))
        halfBandCoefsForCount(coefs, count, transition);
    return count;
}

int halfBandCountForAttenuation(double attenuation, double transition)
{
    double k = 0.0, q = 0.0;
    halfBandTransition(transition, k, q);
    return (halfBandOrderForAttenuation(attenuation, q) - 1) / 2;
}

int halfBandOrderForAttenuation(double attenuation, double q)
{
    if (!QUAVEX_ASSERT(q > 0.0 && q < 1.0))
        return 3;
    const double p = std::pow(10.0, -attenuation / 10.0);
    const double a = p / (1.0 - p);
    // This solves halfBandAttenuation() for the order: there 4 × q^(order / 2) equals a, so
    // q^order is a² / 16. For 100 dB and q of about 0.0204 the quotient is about 12.5, which gives
    // order 13 and 6 coefficients.
    const double order = std::ceil(std::log(a * a / 16.0) / std::log(q));
    // No attenuation at all (or a negative one) needs the smallest design; a
    // design beyond int is beyond any double's precision anyway.
    if (!(order >= 3.0))
        return 3;
    if (order >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    // An even order is raised, not lowered, so that the attenuation is still reached.
    const int whole = int(order);
    return whole % 2 == 0 ? whole + 1 : whole;
}

double halfBandAttenuationForCount(int count, double transition)
{
    double k = 0.0, q = 0.0;
    halfBandTransition(transition, k, q);
    return halfBandAttenuation(q, 2 * count + 1);
}

double halfBandAttenuation(double q, int order)
{
    const double b = std::pow(q, order / 2.0);
    return -10.0 * std::log10(4.0 * b / (4.0 * b + 1.0));
}

double halfBandCoef(int index, double k, double q, int order)
{
    const int c = index + 1;
    const double num = halfBandSeriesNum(q, order, c) * std::pow(q, 0.25);
    // The series starts at its second term, and the 0.5 stands for half of the first; the
    // numerator is halved alike, so the ratio is unaffected. For order 3 and a transition of 0.1
    // the coefficient comes to about 0.545.
    const double den = halfBandSeriesDen(q, order, c) + 0.5;
    const double ratio = num / den;
    const double w = ratio * ratio;
    const double x = std::sqrt((1.0 - w / k) * (1.0 - w * k)) / (1.0 + w);
    return (1.0 - x) / (1.0 + x);
}

double halfBandSeriesNum(double q, int order, int c)
{
    return alternatingSeries(q, 0, [](long long i) { return i * (i + 1); },
                             [&](long long i) { return std::sin(double(2 * i + 1) * c * kPi / order); });
}

double halfBandSeriesDen(double q, int order, int c)
{
    return alternatingSeries(q, 1, [](long long i) { return i * i; },
                             [&](long long i) { return std::cos(double(2 * i) * c * kPi / order); });
}

double halfBandSectionGroupDelay(double a, double f, int phase)
{
    // Moving f by 0.25 turns the cosine by half a circle, so a change of sign replaces the shift.
    // With a = 0.5 and f = 0 the delay is 2/3 of a sample for phase 0 and 6 samples for phase 1.
    const double s = phase == 0 ? 2.0 : -2.0;
    return 2.0 * (1.0 - a * a) / (1.0 + a * a + s * a * std::cos(4.0 * kPi * f));
}

double halfBandGroupDelay(const double *coefs, int count, double f, int phase)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += halfBandSectionGroupDelay(coefs[i], f, phase);
    return sum;
}

double halfBandSectionPhaseDelay(double a, double f)
{
    const double w = 2.0 * kPi * f;
    if (w == 0.0)
        return (1.0 - a) / (1.0 + a);
    const double sinW = std::sin(w);
    const double cosW = std::cos(w);
    // The phase lag of (a + e^-jw) / (1 + a e^-jw), taken within one turn.
    double lag = std::atan2(sinW - a * a * sinW, cosW + a + ((cosW + a) * cosW + sinW * sinW) * a);
    // atan2 gives a negative angle for the upper half of the period. With a = 0 and f = 0.75 it
    // returns -pi/2; adding a turn gives 1.5 pi, which is the expected delay of one sample.
    if (lag < 0.0)
        lag += 2.0 * kPi;
    return lag / w;
}

double intPow(double x, long long n)
{
    double result = 1.0;
    while (n > 0) {
        if (n & 1)
            result *= x;
        x *= x;
        n >>= 1;
    }
    return result;
}

} // namespace dj::audio
