#pragma once

#include "common/control_value.h"

#include <QVector>

namespace dj {

namespace common {

// Controllers, sliders and keys address parameters on a fixed integer scale.
constexpr qint32 controlScaleMaximum = 32766;
// The default of a bipolar parameter sits here.
constexpr qint32 controlScaleCentre = 16383;
// A takeover control catches the value within this distance (5 % of the scale).
constexpr double controlPickUpBand = 1638.3;

double toControlRange(double value, double minimum, double maximum);
double toBipolarControlRange(double value, double minimum, double maximum, double defaultValue);
double fromControlRange(qint32 position, double minimum, double maximum);
double fromBipolarControlRange(qint32 position, double minimum, double maximum,
                               double defaultValue);
double controlStepToDelta(qint32 step, double minimum, double maximum);
double bipolarStep(qint32 step, double current, double minimum, double maximum,
                   double defaultValue);

} // namespace common

// A continuously controllable engine parameter: its range, default and value,
// plus the bookkeeping of takeover controls and hold-to-apply actions.
struct ControlParameter
{
    double minimum = 0;
    double maximum = 0;
    double defaultValue = 0;
    double saved = -1.0; // -1.0: no value to restore
    QVector<double> heldValues;
    double current = 0;
    bool pickedUp = false;
    qint32 uncaughtPosition = -1;
    qint32 lastInput = -1;

    ControlParameter() = default;
    ControlParameter(double minimum, double maximum, double defaultValue);

    void reinit(double minimum, double maximum, double defaultValue);

    // The parameter's new value for v; updates the bookkeeping fields but
    // leaves storing the result in current to the caller. matching is the
    // value "auto" takes, -1.0 when there is none.
    static double apply(const control_value &v, ControlParameter &p, double matching,
                        bool bipolar);
};

} // namespace dj
