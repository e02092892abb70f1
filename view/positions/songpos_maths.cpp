/*
 * Plain arithmetic between engine seconds, channel numbers, pointer places and the seek scale. The
 * functions keep no state, and a ring seek runs from ringAngle into ringStep for display or
 * ringSeekValue for the engine.
 */
#include "view/positions/songpos_maths.h"

#include "common/engine_types.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {
// Where the snapshot's flat table keeps the sampler cells: deck 1 cells 1-4 first.
constexpr int kFirstCellEntry = 22;
constexpr int kCellsPerDeck = 4;
} // namespace

bool isSamplerCellChannel(int channel)
{
    return channel >= 1000 && channel <= 99999;
}

double snapshotPosition(const AudioSongPos &snapshot, int channel)
{
    if (channel >= 1 && channel <= AudioSongPos::kDecks)
        return snapshot.entry(channel);
    if (!isSamplerCellChannel(channel))
        return -1.0;
    const int deck = channel / 1000;
    const int cell = channel % 1000;
    if (deck > AudioSongPos::kDecks || cell < 1 || cell > kCellsPerDeck)
        return -1.0;
    // Channel 2003 is deck 2, cell 3: 22 + 1 * 4 + 3 - 1 gives entry 28.
    return snapshot.entry(kFirstCellEntry + (deck - 1) * kCellsPerDeck + cell - 1);
}

int linearSeekValue(int x, int width)
{
    if (width <= 0)
        return 0;
    const float value = float(x) / float(width) * float(kSongPosScale);
    return int(std::clamp(value, 0.0f, float(kSongPosScale)));
}

double ringAngle(int width, int height, QPoint point)
{
    const QPointF centre(width / 2, height / 2);
    return QLineF(centre, QPointF(width / 2, 0)).angleTo(QLineF(centre, point));
}

int ringStep(double angle)
{
    // Angles grow counter-clockwise, so 360 minus the angle is the clockwise share: 270 degrees,
    // at 3 o'clock, gives 24 steps, and exactly 0 gives the full 96.
    const float step = float(360.0f - float(angle)) * kRingSteps / 360.0f;
    return std::clamp(int(step), 0, kRingSteps);
}

int ringSeekValue(double length, double angle)
{
    // Written as a negation so that a NaN length is caught too.
    if (!(length > 0.0))
        return 0;
    const float steps = float(360.0f - float(angle)) * kRingSteps / 360.0f;
    // Whole seconds: 96ths of a second count down to the second below.
    long long seconds = (long long)(length * double(steps)) / kRingSteps;
    seconds = std::clamp(seconds, 0LL, (long long)length);
    // A 200 s track released at 270 degrees gives 50 s, and 50 * 32766 / 200 becomes 8191.
    const float value = float(seconds) * float(kSongPosScale) / float(length);
    return int(std::clamp(value, 0.0f, float(kSongPosScale)));
}

} // namespace dj::view
