#pragma once

#include <QByteArray>
#include <QImage>
#include <QMatrix4x4>

namespace dj::view {

// A track's stored waveform overview as a picture: bytes holds n peak columns
// (upper and lower bound, two little-endian 16-bit values from 0 to 65535 with
// silence at the middle) followed by n colour columns (low, mid and high band
// level and the largest of them, one byte each). Each column becomes stretch
// pixel columns with a vertical line between its bounds, coloured by mapping
// (low, mid, high, largest) through colours, then softened with a blur of
// radius 2. The image is height x pixelRatio rows high; a null image when the
// bytes hold no column.
QImage render_waveform_overview(const QByteArray &bytes, int height, const QMatrix4x4 &colours, int stretch,
                                qreal pixelRatio = 1.0);

// The track table's preview picture of a waveform: its overview at the
// height, one pixel column per column, in the waveform colours the settings
// hold now. Any thread.
QImage render_track_preview(const QByteArray &bytes, int height);

} // namespace dj::view
