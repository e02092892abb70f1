/*
 * Turns a crossfader position into a gain for each side by looking it up on piecewise linear
 * attenuation curves. A new slope builds a complete set of tables and publishes it; the gain
 * calculation receives a set from its caller, picks two curves and evaluates both at the same
 * fraction.
 */
#include "audio/engine/crossfader_curves.h"

#include <algorithm>

namespace dj::audio {

namespace {

constexpr float kStartSlope = 0.5f;
constexpr double kMixBend = 0.414;

// The scratch curves cut within the last (or first) hundredth of the travel.
QPolygonF scratchCurve(bool firstSide)
{
    QPolygonF curve;
    if (firstSide)
        curve << QPointF(0, 0) << QPointF(double(0.99f), 0) << QPointF(double(0.998f), 0) << QPointF(1, 1);
    else
        curve << QPointF(0, 1) << QPointF(double(0.002f), 0) << QPointF(double(0.01f), 0) << QPointF(1, 0);
    return curve;
}

} // namespace

// Both polygons must already hold at least three points, as the inner ones are assigned by index.
// Slope 0.5 puts the first side's at (0.25, 0) and (0.875, 0.1035), and the second side's mirrored
// at (0.125, 0.1035) and (0.75, 0).
void shapeMixCurves(QPolygonF &first, QPolygonF &second, float slope)
{
    const float squared = slope * slope;
    const double half = double(squared) / 2.0;
    const double bend = kMixBend * double(squared);
    first[2] = QPointF(1.0 - half, bend);
    first[1] = QPointF(double((1.0f - slope) / 2.0f), 0.0);
    second[1] = QPointF(half, bend);
    second[2] = QPointF(double((1.0f + slope) / 2.0f), 0.0);
}

CrossfaderCurveTables makeCrossfaderCurveTables(float slope)
{
    CrossfaderCurveTables tables;
    // The two empty points reserve the places that shapeMixCurves fills.
    tables.first[0] << QPointF(0, 0) << QPointF() << QPointF() << QPointF(1, 1);
    tables.second[0] << QPointF(0, 1) << QPointF() << QPointF() << QPointF(1, 0);
    shapeMixCurves(tables.first[0], tables.second[0], slope);
    tables.first[1] = scratchCurve(true);
    tables.second[1] = scratchCurve(false);
    return tables;
}

common::Published<CrossfaderCurveTables> &crossfaderCurveTables()
{
    static common::Published<CrossfaderCurveTables> tables(makeCrossfaderCurveTables(kStartSlope));
    return tables;
}

void publishCrossfaderSlope(float slope)
{
    crossfaderCurveTables().set(makeCrossfaderCurveTables(slope));
}

float curveGain(const QPolygonF &curve, double c)
{
    if (curve.size() < 2)
        return 1.0f;
    c = std::clamp(c, 0.0, 1.0);
    int i = 1;
    while (i < curve.size() - 1 && curve[i].x() < c)
        ++i;
    const QPointF &before = curve[i - 1];
    const QPointF &at = curve[i];
    // At slope 0.5 and c 0.5, the first mix curve gives 0.1035 - 0.1656 * 0.375, about 0.041, so
    // the gain is about 0.959. Points with equal x would divide by zero, so the later point's y is
    // taken.
    const double run = at.x() - before.x();
    const double y = run > 0.0 ? at.y() + (at.y() - before.y()) / run * (c - at.x()) : at.y();
    return float(1.0 - y);
}

// The result refers into tables, which must outlive it.
CrossfaderSides crossfaderSides(const CrossfaderCurveTables &tables, int curve, bool reversed)
{
    const size_t index = curve == 1 ? 1 : 0;
    if (reversed)
        return {tables.second[index], tables.first[index]};
    return {tables.first[index], tables.second[index]};
}

CrossfaderGains crossfaderCurveGains(float position, const CrossfaderSetup &setup, const CrossfaderCurveTables &tables,
                                     const QPolygonF &automixFirst, const QPolygonF &automixSecond)
{
    if (!setup.enabled)
        return {};
    const CrossfaderSides sides = setup.automix ? CrossfaderSides{automixFirst, automixSecond}
                                                : crossfaderSides(tables, setup.curve, setup.reversed);
    const double c = double(position / 100.0f);
    return {curveGain(sides.first, c), curveGain(sides.second, c)};
}

} // namespace dj::audio
