#pragma once

#include "view/waveform/waveform_texture.h"

#include <QByteArray>
#include <QFont>
#include <QMatrix4x4>
#include <QRect>
#include <QSizeF>

#include <cmath>

namespace dj::view {

// What the Vulkan drawing layers read of one frame: the renderer fills it from
// the deck's display and the frame's geometry before it draws, and every layer
// reads it through one pointer given to its constructor.
struct VulkanFrameState
{
    // The waveform area in device pixels (width and height swapped when vertical).
    QSizeF frameSize;
    double devicePixelRatio = 1.0;
    bool vertical = false;
    // The texture window of the last texture update, as fractions of the track (-1 before the first).
    double rangeStart = -1.0;
    double rangeEnd = -1.0;
    double inverseZoom = 1.0;
    // The waveform colours: a row vector of (r, g, b, a) times this matrix.
    QMatrix4x4 colorMatrix;
    // The track's stored overview bytes (null or empty: no overview).
    const QByteArray *overviewData = nullptr;
    // Vertex matrix of the tile layers and the tile they draw into.
    QMatrix4x4 tileMatrix;
    int targetIndex = 0;
    // Positions as fractions of the track, and the view positions and visible
    // half width as fractions of the texture window.
    double displayPosition = 0.0;
    double viewPosition = 0.0;
    double slipViewPosition = 0.0;
    double halfSpan = 0.0;
    double slipPosition = 0.0;
    double loopStart = 0.0;
    double loopLength = 0.0;
    double slicerStart = 0.0;
    double sliceLength = 0.0;
    double alertStart = 0.0;
    // The song-end alert's pulse, from the display (1: off).
    double blink = 1.0;
    double beatOrigin = 0.0;
    double beatLength = 0.0;
    // The marker layers' texture choice, instance matrix, instance slot and the slots needed this pass.
    int markerTexture = 0;
    QMatrix4x4 markerMatrix;
    int instanceIndex = 0;
    int instanceCapacity = 0;
    // The window pass's scissor as the renderer set it last, in swap chain pixels.
    QRect scissor;
    // The quad layers' instance matrix and glyph offset.
    QMatrix4x4 quadMatrix;
    float quadIndex = 0.0f;
    QFont font;

    // One pixel of the view as a fraction of the texture window.
    double pixelSpan() const { return 1.0 / (waveform::kColumns * inverseZoom); }
    // The view's width, a whole number of pixels, as a fraction of the texture window.
    double viewSpan() const { return std::trunc(frameSize.width()) * pixelSpan(); }
    // The view position whose view starts at a whole pixel of the texture
    // window: the one the OpenGL view's pixels show at viewPosition, its left
    // pixel k = floor(first pixel + 0.5).
    double pixelAligned(double viewPosition) const
    {
        const double pixel = pixelSpan();
        const double half = std::trunc(frameSize.width()) / 2.0;
        return (std::floor(viewPosition / pixel - half + 0.5) + half) * pixel;
    }
};

} // namespace dj::view
