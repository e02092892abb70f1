/*
 * Converts between parameter values and the integer control scale, and works out what a control
 * input does to a parameter. The scale functions come in pairs, linear and bipolar; the bipolar
 * ones scale the ranges below and above the default separately, so the default sits at the centre.
 * ControlParameter::apply picks a result by the kind of input, then handles takeover reporting and
 * hold-to-apply. It reads current but does not write it, so the caller has to store each result
 * before the next call, or steps and pick-up would work from an old value.
 */
#include "common/control_parameter.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dj {

namespace common {

namespace {

// Truncates towards zero; out-of-range and NaN inputs saturate instead of
// being undefined.
qint32 truncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lowest = std::numeric_limits<qint32>::min();
    constexpr double highest = std::numeric_limits<qint32>::max();
    return static_cast<qint32>(std::trunc(std::clamp(value, lowest, highest)));
}

// The single-precision division limits the ratio to about seven digits; doing it in double would
// slightly change the values that controls produce.
double floatRatio(double numerator, double denominator)
{
    return static_cast<double>(static_cast<float>(numerator) / static_cast<float>(denominator));
}

} // namespace

double toControlRange(double value, double minimum, double maximum)
{
    if (value < minimum)
        return 0;
    if (value > maximum)
        return controlScaleMaximum;
    // Equal limits would otherwise divide zero by zero.
    if (maximum == minimum)
        return 0;
    return (value - minimum) / (maximum - minimum) * controlScaleMaximum;
}

double toBipolarControlRange(double value, double minimum, double maximum, double defaultValue)
{
    // An empty half holds nothing but the default: anything beyond it is
    // past that end of the scale.
    if (value > defaultValue) {
        if (maximum == defaultValue)
            return controlScaleMaximum;
        return controlScaleCentre
            + floatRatio(value - defaultValue, maximum - defaultValue) * controlScaleCentre;
    }
    if (value < defaultValue) {
        if (defaultValue == minimum)
            return 0;
        return floatRatio(value - minimum, defaultValue - minimum) * controlScaleCentre;
    }
    return controlScaleCentre;
}

double fromControlRange(qint32 position, double minimum, double maximum)
{
    return minimum + floatRatio(position, controlScaleMaximum) * (maximum - minimum);
}

double fromBipolarControlRange(qint32 position, double minimum, double maximum,
                               double defaultValue)
{
    if (position > controlScaleCentre) {
        return defaultValue
            + floatRatio(double(position) - controlScaleCentre, controlScaleCentre)
            * (maximum - defaultValue);
    }
    // Returned directly so that a centred control gives exactly the default, free of rounding from
    // the formula below.
    if (position == controlScaleCentre)
        return defaultValue;
    return minimum + floatRatio(position, controlScaleCentre) * (defaultValue - minimum);
}

double controlStepToDelta(qint32 step, double minimum, double maximum)
{
    return floatRatio(step, controlScaleMaximum) * (maximum - minimum);
}

double bipolarStep(qint32 step, double current, double minimum, double maximum,
                   double defaultValue)
{
    // A step is worth a different amount on each side of the default, so it is added on the scale,
    // not to the value. Truncation then drops the fraction: for 0, 1, 4 and current 2.5, one step
    // gives 24575.5, which becomes 24575 and about 2.50009.
    const double position =
        toBipolarControlRange(current, minimum, maximum, defaultValue) + double(step);
    const double limited = std::clamp(position, 0.0, double(controlScaleMaximum));
    return fromBipolarControlRange(truncateToInt(limited), minimum, maximum, defaultValue);
}

} // namespace common

ControlParameter::ControlParameter(double minimum, double maximum, double defaultValue)
    : minimum(minimum)
    , maximum(maximum)
    , defaultValue(defaultValue)
    , current(defaultValue)
{
}

// The pick-up state and the saved value belong to the old range, so they are dropped with it; a
// takeover control has to catch the value again.
void ControlParameter::reinit(double newMinimum, double newMaximum, double newDefault)
{
    minimum = newMinimum;
    maximum = newMaximum;
    defaultValue = newDefault;
    saved = -1.0;
    current = newDefault;
    pickedUp = false;
    uncaughtPosition = -1;
    lastInput = -1;
}

namespace {

double scalePosition(const ControlParameter &p, double value, bool bipolar)
{
    return bipolar ? common::toBipolarControlRange(value, p.minimum, p.maximum, p.defaultValue)
                   : common::toControlRange(value, p.minimum, p.maximum);
}

double valueAt(const ControlParameter &p, qint32 position, bool bipolar)
{
    return bipolar
        ? common::fromBipolarControlRange(position, p.minimum, p.maximum, p.defaultValue)
        : common::fromControlRange(position, p.minimum, p.maximum);
}

double stepped(const ControlParameter &p, qint32 step, bool bipolar)
{
    if (bipolar)
        return common::bipolarStep(step, p.current, p.minimum, p.maximum, p.defaultValue);
    const double sum = p.current + common::controlStepToDelta(step, p.minimum, p.maximum);
    // std::clamp needs its lower bound first, so the limits are sorted in case minimum is above
    // maximum.
    return std::clamp(sum, std::min(p.minimum, p.maximum), std::max(p.minimum, p.maximum));
}

bool strictlyBetween(double value, double a, double b)
{
    return (a < value && value < b) || (b < value && value < a);
}

} // namespace

double ControlParameter::apply(const control_value &v, ControlParameter &p, double matching,
                               bool bipolar)
{
    // A takeover input without a value lets go of the parameter: the next takeover position has to
    // catch it again, and the value stays.
    if (!v.hasValue && v.takeover) {
        p.pickedUp = false;
        p.lastInput = -1;
        return p.current;
    }

    double result = 0;
    bool uncaught = false;
    switch (v.kind) {
    case CV_RESET:
        result = p.defaultValue;
        break;
    case CV_AUTO:
        result = matching == -1.0 ? p.current : matching;
        break;
    case CV_CUT:
        result = p.minimum;
        break;
    case CV_BOOST:
        result = p.maximum;
        break;
    case CV_INCREMENT:
        // Only whole steps count: an increment of 0.9 truncates to 0.
        result = stepped(p, common::truncateToInt(v.value), bipolar);
        break;
    case CV_DECREMENT:
        result = stepped(p, -common::truncateToInt(v.value), bipolar);
        break;
    case CV_SET: {
        const qint32 position = common::truncateToInt(v.value);
        if (!v.takeover) {
            p.lastInput = -1;
            p.pickedUp = false;
            result = valueAt(p, position, bipolar);
            break;
        }
        const double currentPosition = scalePosition(p, p.current, bipolar);
        const bool inBand = v.value >= currentPosition - common::controlPickUpBand
            && v.value <= currentPosition + common::controlPickUpBand;
        // A fast movement can jump over the band. With the value at 16383 the band is 14744.7 to
        // 18021.3; inputs 10000 and then 20000 both miss it but pass the value, so the second one
        // catches it.
        const bool crossed =
            p.lastInput >= 0 && strictlyBetween(currentPosition, p.lastInput, v.value);
        if (inBand || p.pickedUp || crossed) {
            p.pickedUp = true;
            result = valueAt(p, position, bipolar);
        } else {
            result = p.current;
            // Remembered so that the next input can be tested for crossing the value.
            p.lastInput = position;
            uncaught = true;
        }
        break;
    }
    default:
        // Kinds such as CV_STRING and CV_RANGE give no scale position; they are logged and yield
        // 0.
        qDebug().noquote() << QStringLiteral("Unknown value type received %1 value = %2")
                                  .arg(qint32(v.kind))
                                  .arg(v.value);
        result = 0;
        break;
    }

    p.uncaughtPosition = uncaught ? common::truncateToInt(v.value) : -1;

    if (v.temporary) {
        if (v.pressed) {
            // Saved on the first press only; a repeated press would otherwise save the temporary
            // value. With current 0.3, holding "cut" gives the minimum and the release brings back
            // 0.3.
            if (p.saved == -1.0)
                p.saved = p.current;
        } else {
            const double restored = p.saved;
            p.saved = -1.0;
            // A release without a saved value keeps the result computed above.
            if (restored != -1.0)
                result = restored;
        }
    }
    return result;
}

} // namespace dj
