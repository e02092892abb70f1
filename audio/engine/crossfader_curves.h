#pragma once

// The crossfader's shape: the curves that turn a crossfader position into an
// attenuation for each side, the process-wide tables of the configured curves
// (written by the mixer settings page, read by the engine) and the gains the
// engine gives each side.

#include "common/published.h"

#include <QPolygonF>

#include <array>

namespace dj::audio {

// The configured curves of one side: [0] the mix curve, [1] the scratch curve
// (indexed by cfg_mixer::crossfaderType_enum). Each holds four points (x, y)
// with x rising from 0 to 1; y is the side's attenuation at fraction x.
using CrossfaderSideCurves = std::array<QPolygonF, 2>;

struct CrossfaderCurveTables
{
    CrossfaderSideCurves first;  // the left side
    CrossfaderSideCurves second; // the right side
};

// The tables with the mix curves of slope (0.01 .. 0.99 from the settings
// page; 0.0001 .. 0.9999 from a controller) and the fixed scratch curves.
CrossfaderCurveTables makeCrossfaderCurveTables(float slope);

// Rewrites the inner points of the two mix curves for slope.
void shapeMixCurves(QPolygonF &first, QPolygonF &second, float slope);

// The configured tables of the program, those of slope 0.5 at start. A new
// slope is published as a whole, so a reader sees the old or the new curves.
common::Published<CrossfaderCurveTables> &crossfaderCurveTables();
void publishCrossfaderSlope(float slope);

// The gain (1 - attenuation) of curve at fraction c of the crossfader:
// interpolated between the first point after point 0 whose x is at least c
// and the point before it. c is held to 0 .. 1.
float curveGain(const QPolygonF &curve, double c);

// The curves of the left and the right side for curve (0 mix, 1 scratch);
// reversed swaps them.
struct CrossfaderSides
{
    const QPolygonF &first;
    const QPolygonF &second;
};
CrossfaderSides crossfaderSides(const CrossfaderCurveTables &tables, int curve, bool reversed);

// What decides the gains besides the position.
struct CrossfaderSetup
{
    bool enabled = true;
    int curve = 0;         // 0 mix, 1 scratch
    bool reversed = false; // the sides' curves swapped
    bool automix = false;  // the automix curves replace the configured ones
};

struct CrossfaderGains
{
    float first = 1.0f;
    float second = 1.0f;
};

// The gains of both sides at position (0 .. 100). Both are 1 while the
// crossfader is off; automix takes automixFirst and automixSecond whatever
// the configured curve and sides.
CrossfaderGains crossfaderCurveGains(float position, const CrossfaderSetup &setup, const CrossfaderCurveTables &tables,
                                     const QPolygonF &automixFirst, const QPolygonF &automixSecond);

} // namespace dj::audio
