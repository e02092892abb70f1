#pragma once

#include <QByteArray>
#include <QImage>
#include <QMatrix4x4>

namespace dj::view {

// A track's stored waveform overview as a coloured, softened picture. The
// bytes are the 8,192 the library and the tags keep: 1024 amplitude columns
// (two little-endian 16-bit bounds from 0 to 65535) followed by 1024 colour
// columns (low, mid and high band level and the largest of them). Each column
// becomes `repeat` image columns with a vertical line between its bounds (row
// bound / 65535 × height) on black, in the colour of its levels divided by
// their largest, mapped through colours (16 floats in QMatrix4x4 storage
// order: x = M[0] l + M[1] m + M[2] h + M[3], ...) and scaled so that its
// strongest component is full; a column whose largest level is 0 has no
// colour and is left black. The picture is then blurred with radius 2.
//
// Null for any other number of bytes (renderers show nothing behind the
// waveform then), a height below one pixel or a repeat below 1. The image is
// height × pixelRatio rows high, with that pixel ratio.
QImage render_waveform_overview(const QByteArray &bytes, int height, const QMatrix4x4 &colours, int repeat,
                                qreal pixelRatio = 1.0);

// The track table's preview picture of a waveform: its overview at the
// height, one pixel column per column, in the waveform colours the settings
// hold now. Any thread.
QImage render_track_preview(const QByteArray &bytes, int height);

} // namespace dj::view
