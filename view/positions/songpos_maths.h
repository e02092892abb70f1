#pragma once

#include <QPoint>

namespace dj {
struct AudioSongPos;
}

namespace dj::view {

// The engine's seek scale: 0 the start of the track, 32766 its end.
constexpr int kSongPosScale = 32766;
// The ring is cut into this many steps.
constexpr int kRingSteps = 96;

// Sampler cells have channels 1000 x deck + cell; deck sub-items 100000 x deck + index.
bool isSamplerCellChannel(int channel);

// The play position in seconds that a snapshot holds for a deck (1-4) or a
// sampler cell (1001-1004 ... 4001-4004); -1 for every other channel.
double snapshotPosition(const AudioSongPos &snapshot, int channel);

// Seek value of a click at x on a bar width pixels wide, limited to the scale.
int linearSeekValue(int x, int width);

// Angle in degrees (0..360, counter-clockwise) from the ring's 12 o'clock to
// point, seen from the centre of a ring of size width x height.
double ringAngle(int width, int height, QPoint point);

// The played part of the ring for a pointer at angle, 0..96 steps clockwise.
int ringStep(double angle);

// Seek value of a ring released at angle on a track of length seconds: the
// ring seeks to whole seconds. 0 when the length is not positive.
int ringSeekValue(double length, double angle);

} // namespace dj::view
