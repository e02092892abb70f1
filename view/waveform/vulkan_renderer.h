#pragma once

#include "view/waveform/vulkan/vulkan_frame_state.h"

#include <QColor>
#include <QImage>
#include <QVulkanWindowRenderer>

#include <array>
#include <functional>
#include <memory>

class QVulkanDeviceFunctions;

namespace dj::view {

class BeatgridWidget;
class BlurWidget;
class CounterGlyphs;
class CueWidget;
class DefaultWidget;
class MarkerPlan;
class TextureWidget;
class VulkanWidget;
class VulkanWindow;
class WaveformDisplay;
class WaveformArt;
class WaveformWidget;
struct MarkerDraw;
struct WaveformFrame;

// Draws a VulkanWindow's frames from its deck's display with sixteen layers.
// Per view (the play position, and the slip position when its view shows):
// the waveform is drawn into one of three cached tiles only when the view
// leaves them or something forces it, smoothed into the blur layer's tile,
// the loop, slicer and alert overlay into the grid layer's tile; the
// composite layer then shows the visible part of both in the window's pass,
// with the beat ticks, cue flags and labels, slice numbers, the position
// indicator and the bar counter on top as single quads. The slip half is
// veiled. The rows of the reader's textures that changed reach the GPU in
// the window's thread, at most once a frame.
class VulkanRenderer : public QVulkanWindowRenderer
{
public:
    explicit VulkanRenderer(VulkanWindow *window);
    ~VulkanRenderer() override;

    void initResources() override;
    void initSwapChainResources() override;
    void releaseSwapChainResources() override;
    void releaseResources() override;
    void startNextFrame() override;

    // The window's pixel ratio changed (true): the pictures are made again.
    bool refreshDevicePixelRatio();
    // The waveform area follows the window's size and layout (true when it changed).
    bool updateFrameSize();
    // The cue labels' texture is made again from the display's label picture.
    void refreshCueLabels();
    // The overview textures are made again before the next frame.
    void markOverviewDirty() { m_overviewDirty = true; }
    // Copies the texture rows the reader changed since the last take into the
    // waveform textures; the bytes of the rows copied.
    qint64 uploadWaveformTextures();
    // Bytes of texture rows the last frame took.
    qint64 lastUploadBytes() const { return m_uploadedBytes; }
    // Texture bytes every layer copied to the device since the renderer was
    // made (rows, overview, marker and text pictures) and the frames drawn.
    qint64 uploadedBytes() const;
    qint64 framesDrawn() const { return m_framesDrawn; }

private:
    // The next frame draws the waveform tiles again.
    void forceWaveformRefresh();
    void rebuildVeil();
    void takeCueLabels();
    // Renders the tile layers of one view for its position (fraction of the texture window).
    void renderTiles(WaveformWidget &waveform, BlurWidget &blur, BeatgridWidget &grid, double viewPosition);
    // Draws the markers of one view around position (a track fraction); slots continue from the counters.
    void drawMarkers(const MarkerPlan &plan, const WaveformFrame &frame, const QVector<MarkerDraw> &beats,
                     double position);
    // The marker pictures' sizes, as the marker layers have them.
    std::function<QSizeF(int)> markerPictures() const;
    // Where the cell of a slice number centred at x (along the long side) lies in the view.
    QRectF sliceCell(const WaveformFrame &frame, qreal x) const;
    QVector<MarkerDraw> sliceNumberDraws(const WaveformFrame &frame, double position) const;
    QVector<MarkerDraw> cueLabelDraws(const WaveformFrame &frame, double position) const;
    void drawQuads(VulkanWidget &layer, const QVector<MarkerDraw> &draws, bool quad);
    // The bar counter's box and characters from its cells, over both views.
    void drawBarCounter(const WaveformFrame &frame);
    // Limits the drawing to a view's half (the slip view's or the other), or not at all.
    void setScissor(bool slipHalf, bool whole = false);
    // The pictures painted as the processor paints them, made again when they change.
    void updatePictures(const WaveformFrame &frame);
    void replacePicture(CueWidget &layer, QImage *picture, const QImage &next);
    // The layers made again with each swap chain.
    std::array<VulkanWidget *, 16> swapChainLayers() const;

    VulkanWindow *m_window;
    WaveformDisplay *m_display;
    QVulkanDeviceFunctions *m_functions = nullptr;
    VulkanFrameState m_state;

    std::unique_ptr<WaveformWidget> m_waveform;
    std::unique_ptr<BlurWidget> m_blur;
    std::unique_ptr<BeatgridWidget> m_grid;
    std::unique_ptr<DefaultWidget> m_composite;
    std::unique_ptr<WaveformWidget> m_slipWaveform;
    std::unique_ptr<BlurWidget> m_slipBlur;
    std::unique_ptr<BeatgridWidget> m_slipGrid;
    std::unique_ptr<DefaultWidget> m_slipComposite;
    std::unique_ptr<TextureWidget> m_beatMarkers;
    std::unique_ptr<TextureWidget> m_cueFlags;
    std::unique_ptr<TextureWidget> m_mainCueArrow;
    std::unique_ptr<CueWidget> m_cueLabels;
    std::unique_ptr<CueWidget> m_slicerNumbers;
    std::unique_ptr<CueWidget> m_positionIndicator;
    std::unique_ptr<CueWidget> m_barCounter;
    std::unique_ptr<CueWidget> m_slipDimmer;
    std::unique_ptr<CueWidget> m_beforeTrack;
    std::unique_ptr<CueWidget> m_veil;

    double m_lastInverseZoom = 1.0;
    // What the tiles were last drawn from besides the waveform and the position.
    std::array<double, 5> m_tileInputs{};
    QMatrix4x4 m_tileColours;
    bool m_overviewDirty = false;
    bool m_nearAlert = false;
    qint64 m_uploadedBytes = 0;
    qint64 m_framesDrawn = 0;
    // The cue labels as the display drew them and a band's share of their height.
    QImage m_cueLabelImage;
    qint64 m_cueLabelKey = 0;
    float m_cueLabelBand = 0;
    double m_lastDevicePixelRatio = 0;
    std::unique_ptr<WaveformArt> m_art;
    // The position indicator over the view's short side, shown whole.
    QImage m_indicatorPicture;
    QString m_indicatorKey;
    // The bar counter's characters and box colour, one cell each, drawn as quads.
    std::unique_ptr<CounterGlyphs> m_counterGlyphs;
    QImage m_counterAtlas;
    float m_counterCellRatio = 1;
    float m_wholePicture = 1;
    // A column of the tint before the track's start, stretched from the view's edge to it.
    QImage m_beforeTrackPicture;
    QString m_beforeTrackKey;
    // The slice numbers 1 to 8 side by side, each in a cell of the widest box.
    QImage m_slicePicture;
    QString m_sliceKey;
    qreal m_sliceCellWidth = 0;
    float m_sliceCellRatio = 1.0f / 8;
    QImage m_dimImage;
    float m_dimRatio = 1;
    // The main window's veil as one pixel stretched over the view, and its colour.
    QImage m_veilPicture;
    QColor m_veilColour = Qt::transparent;
    // The slots of the marker layers already used this frame.
    int m_cueSlots = 0;
    int m_labelSlots = 0;
    int m_sliceSlots = 0;
    int m_tintSlots = 0;
    int m_beatCapacity = 0;
};

} // namespace dj::view
