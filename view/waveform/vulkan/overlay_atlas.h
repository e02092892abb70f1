#pragma once

#include <QImage>
#include <QSize>

namespace dj::view::overlay {

// The veil over the slip half: the window's logical size in the bar
// counter's box colour at alpha 100, as the OpenGL view shades that half.
QImage slipVeil(const QSize &logicalSize);

} // namespace dj::view::overlay
