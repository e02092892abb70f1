/*
 * Makes a uniformly tinted translucent picture, at least one pixel each way even for an empty
 * size.
 */
#include "view/waveform/vulkan/overlay_atlas.h"

#include <QColor>

namespace dj::view::overlay {

QImage slipVeil(const QSize &logicalSize)
{
    QImage veil(logicalSize.expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    veil.fill(QColor(26, 26, 26, 100));
    return veil;
}

} // namespace dj::view::overlay
