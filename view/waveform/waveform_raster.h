#pragma once

#include "view/waveform/waveform_display.h"
#include "view/waveform/waveform_texture.h"

#include <QImage>
#include <QMatrix4x4>

#include <cstdint>
#include <memory>

class QPainter;

namespace dj::view {

// Where the waveform layer of one pass samples the textures: pixel x of the
// layer shows column floor(k / zoom) with k = floor(first + x + 0.5), first
// being the layer's left edge in pixels of the whole window. The OpenGL
// renderer's shader and the processor's drawing below sample alike.
struct LayerSampling
{
    double firstPixel = 0;
    double zoom = 1;
    double chunkStart = 0;
    double chunkLength = 1;

    LayerSampling(const WaveformFrame &frame, double position);
    // The column under layer pixel x, -1 outside the window.
    int column(int x) const;
    // The track fraction under layer pixel x.
    double fraction(int x) const;
};

// The waveform layer of one pass drawn by the processor, as the shaders of the
// OpenGL renderer draw it: each column's band colour between its minimum and
// maximum (widened to at least a pixel) with a white pixel beyond each end,
// the overview picture where a column is not computed yet, black elsewhere,
// all through the colour matrix; then softened by a 3 × 3 Gaussian blur.
// buffer: the reader's texture buffer; overview: the overview picture, not
// premultiplied, null for none; layer: RGB32 of the frame's layer size.
void rasterWaveformLayer(const uint8_t *buffer, const WaveformFrame &frame, double position, const QImage &overview,
                         const QMatrix4x4 &colours, QImage &layer);

} // namespace dj::view

namespace dj::view {

class WaveformArt;

// Draws a display's frames on the processor, for a view without OpenGL: keeps
// its own copy of the reader's textures, taken as they change.
class WaveformRasterRenderer
{
public:
    explicit WaveformRasterRenderer(WaveformDisplay *display);
    ~WaveformRasterRenderer();

    // The overview picture is made again at the next paint.
    void dropOverview() { m_overview = QImage(); }
    // Paints a whole frame of a view of size at ratio: black, the waveform
    // layers of its passes and the overlay.
    void paint(QPainter &painter, const QSize &size, qreal ratio);

private:
    WaveformDisplay *m_display;
    TextureBuffer m_textures;
    QImage m_overview;
    QImage m_layer;
    std::unique_ptr<WaveformArt> m_art;
};

} // namespace dj::view
