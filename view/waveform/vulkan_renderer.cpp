/*
 * Draws the waveform window frame by frame: startNextFrame copies what the display shows into
 * m_state, to which the layers are given a pointer, and then has them render from it. Waveform,
 * blur and grid layers draw into cached offscreen tiles, a composite layer puts these into the
 * window's pass, and markers, texts and veils follow as quads placed by MarkerPlan. Because
 * m_state is shared, its matrix, slot and capacity fields must be set right before the render()
 * they are meant for. The two waveform layers are made with the device, the others with the swap
 * chain.
 */
#include "view/waveform/vulkan_renderer.h"

#include "view/waveform/vulkan/overlay_atlas.h"
#include "view/waveform/vulkan/overlay_layers.h"
#include "view/waveform/vulkan/waveform_widget.h"
#include "view/waveform/vulkan_frame_plan.h"
#include "view/waveform/vulkan_window.h"
#include "view/waveform/waveform_display.h"
#include "view/waveform/waveform_overlay.h"
#include "view/waveform/waveform_texture.h"

#include <QPainter>
#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

using Tiles = std::array<TextureRecord *, VulkanWidget::kTiles>;

// Tiles 0 to 2 of a layer, when it has all three.
bool tilesOf(VulkanWidget &layer, Tiles *tiles)
{
    // On false the array may be filled in part, so callers use it only after true.
    for (int i = 0; i < VulkanWidget::kTiles; ++i) {
        (*tiles)[size_t(i)] = layer.textureAt(i);
        if (!(*tiles)[size_t(i)])
            return false;
    }
    return true;
}

// The depth of the position indicator and the counter: over the markers.
constexpr double kQuadDepth = -7.9;
// The tint before the track: over the composed band, under the markers.
constexpr double kTintDepth = -8.1;
// The slice numbers lie over the cue flags and labels, as the processor paints them.
constexpr double kSliceNumberDepth = -7.92;

// A picture to paint at ratio, at least a pixel, transparent.
QImage transparentPicture(const QSize &pixels, qreal ratio)
{
    // A QImage without width or height is null and cannot be painted on, hence the lower limit of
    // one pixel.
    QImage picture(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    return picture;
}

// The smallest rectangle holding every pixel in which two pictures of one size differ (empty: none).
QRect changedPixels(const QImage &before, const QImage &after)
{
    // Both become 32-bit pixels so that their rows can be compared as QRgb. The loops run over the
    // size of the first picture, so the second must not be smaller.
    const QImage a = before.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = after.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QRect changed;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        int left = 0;
        int right = a.width() - 1;
        // The row is narrowed from both ends: in a row 8 wide that differs at columns 3 and 5,
        // left stops at 3 and right at 5, which adds a strip 3 wide. In an equal row left runs
        // past right and nothing is added.
        while (left <= right && p[left] == q[left])
            ++left;
        while (right >= left && p[right] == q[right])
            --right;
        if (left <= right)
            changed |= QRect(left, y, right - left + 1, 1);
    }
    return changed;
}

// Slots a marker layer needs for a frame of count quads a view.
int slotsFor(int count, bool slipView)
{
    // Both views of a frame draw from the same slots, so with the slip view the count doubles: 8
    // quads need 19 slots with it and 9 without. Without any quads there is still one slot.
    return slipView ? 2 * count + 3 : count + 1;
}

} // namespace

VulkanRenderer::VulkanRenderer(VulkanWindow *window)
    : m_window(window), m_display(window->display())
{
    // The layers get the address, not a copy: what is written to m_state later is what they see
    // when they render. The same goes for the ratios and images handed to the CueWidget layers
    // below, so these members have to be changed in place.
    const VulkanFrameState *state = &m_state;
    m_waveform = std::make_unique<WaveformWidget>(window, state, false);
    m_blur = std::make_unique<BlurWidget>(window, state);
    m_grid = std::make_unique<BeatgridWidget>(window, state);
    m_composite = std::make_unique<DefaultWidget>(window, state, &m_state.viewPosition);
    m_slipWaveform = std::make_unique<WaveformWidget>(window, state, true);
    m_slipBlur = std::make_unique<BlurWidget>(window, state);
    m_slipGrid = std::make_unique<BeatgridWidget>(window, state);
    m_slipComposite = std::make_unique<DefaultWidget>(window, state, &m_state.slipViewPosition);
    m_beatMarkers = std::make_unique<TextureWidget>(window, state, 13.0f);
    m_cueFlags = std::make_unique<TextureWidget>(window, state, 43.0f);
    m_mainCueArrow = std::make_unique<TextureWidget>(window, state, 7.0f);
    m_cueLabels = std::make_unique<CueWidget>(window, state, &m_cueLabelBand, &m_cueLabelImage, 0);
    m_slicerNumbers = std::make_unique<CueWidget>(window, state, &m_sliceCellRatio, &m_slicePicture, 2);
    m_positionIndicator = std::make_unique<CueWidget>(window, state, &m_wholePicture, &m_indicatorPicture, 2);
    m_barCounter = std::make_unique<CueWidget>(window, state, &m_counterCellRatio, &m_counterAtlas, 2);
    m_slipDimmer = std::make_unique<CueWidget>(window, state, &m_dimRatio, &m_dimImage, 2);
    m_beforeTrack = std::make_unique<CueWidget>(window, state, &m_wholePicture, &m_beforeTrackPicture, 2);
    m_veil = std::make_unique<CueWidget>(window, state, &m_wholePicture, &m_veilPicture, 2);
    m_state.vertical = m_display->vertical();
    m_state.font = m_display->font();
    m_state.overviewData = &m_display->overviewData();
    m_lastInverseZoom = m_display->currentZoom();
    updateFrameSize();
    refreshDevicePixelRatio();
    // Only the picture, its key and its ratio are taken here; there is no device yet to make a
    // texture with.
    takeCueLabels();
}

VulkanRenderer::~VulkanRenderer() = default;

// The two waveform layers are missing on purpose: initResources makes them and releaseResources
// lets them go, so they outlast a swap chain. Code that has to reach every layer must name them as
// well, as uploadedBytes and startNextFrame do.
std::array<VulkanWidget *, 16> VulkanRenderer::swapChainLayers() const
{
    return {m_composite.get(),     m_grid.get(),          m_blur.get(),          m_slipComposite.get(),
            m_slipGrid.get(),      m_slipBlur.get(),      m_slipDimmer.get(),    m_barCounter.get(),
            m_positionIndicator.get(), m_slicerNumbers.get(), m_cueLabels.get(), m_mainCueArrow.get(),
            m_cueFlags.get(),      m_beatMarkers.get(),      m_beforeTrack.get(),   m_veil.get()};
}

// Returns true only when a usable new size was stored, which tells initSwapChainResources to make
// the waveform tiles again. An empty size leaves the old one in place.
bool VulkanRenderer::updateFrameSize()
{
    rebuildVeil();
    // The waveform layer of the frame the OpenGL view would draw: its band's rows are the tiles' rows.
    const WaveformFrame frame = m_display->frame(QSizeF(m_window->size()), m_window->devicePixelRatio());
    const QSizeF size(frame.layerWidth, frame.layerHeight);
    if (size.isEmpty() || size == m_state.frameSize)
        return false;
    m_state.frameSize = size;
    return true;
}

bool VulkanRenderer::refreshDevicePixelRatio()
{
    const double ratio = m_window->devicePixelRatio();
    // An exact comparison is enough, as the stored value is a plain copy of what the window
    // reported before.
    if (ratio == m_lastDevicePixelRatio)
        return false;
    // The pictures of the markers and texts are made again at the next frame.
    m_lastDevicePixelRatio = ratio;
    m_state.devicePixelRatio = ratio;
    rebuildVeil();
    return true;
}

void VulkanRenderer::rebuildVeil()
{
    m_dimImage = overlay::slipVeil(m_window->size());
    // The window's logical width as a share of the image's width: 800 over an image of 1600 gives
    // 0.5. An empty image gives 1 instead of a division by zero.
    m_dimRatio = m_dimImage.width() > 0 ? float(m_window->size().width()) / float(m_dimImage.width()) : 1.0f;
}

void VulkanRenderer::takeCueLabels()
{
    const QImage &labels = m_display->cueLabels();
    // startNextFrame compares this key with that of the display's picture to notice new labels.
    m_cueLabelKey = labels.cacheKey();
    m_cueLabelImage = labels;
    const int band = m_display->cueLabelSize();
    // The height of one label as a share of the picture: five labels of 20 pixels in a picture 100
    // high give 0.2. cueLabelDraws steps through the picture by this amount.
    m_cueLabelBand = labels.height() > 0 ? float(band) / float(labels.height()) : 0.0f;
}

void VulkanRenderer::refreshCueLabels()
{
    // The new picture and ratio must be in the members first, because the layer was given their
    // addresses and builds its texture from them.
    takeCueLabels();
    m_cueLabels->releaseTexture();
    m_cueLabels->rebuildTexture(true);
}

void VulkanRenderer::forceWaveformRefresh()
{
    // Stores a value that differs from the zoom in m_state, so that the zoom comparison in
    // startNextFrame fails and both waveform layers are updated: with a zoom of 2 it stores 0,
    // with 0 it stores 1.
    m_lastInverseZoom = m_state.inverseZoom == 0 ? 1.0 : 0.0;
}

// Copies the rows the reader has changed into the two data textures and returns their size in
// bytes. The writes still need flushPendingUploads, which startNextFrame calls later in the same
// frame.
qint64 VulkanRenderer::uploadWaveformTextures()
{
    qint64 bytes = 0;
    TextureRecord *amplitude = m_waveform->amplitudeTexture();
    TextureRecord *band = m_waveform->bandTexture();
    // Leaves before take(), so the store is not asked for its changes while there is no texture to
    // put them into.
    if (!amplitude || !band)
        return 0;
    m_display->reader()->textures().take([&](const WaveformTextureStore::Changes &changes) {
        m_display->setChunk(changes.start, changes.end);
        // With both ends at -1 the display is told, but the range in m_state and the textures stay
        // as they were.
        if (changes.start == -1 && changes.end == -1)
            return;
        // The tiles show the old window or the old rows, so they have to be drawn again with the
        // new data.
        forceWaveformRefresh();
        m_state.rangeStart = changes.start;
        m_state.rangeEnd = changes.end;
        const auto write = [&](TextureRecord *record, const TextureRows &rows, int offset) {
            if (rows.empty())
                return;
            if (!m_waveform->writeTexture(changes.buffer + offset, record, true, rows.first, rows.last))
                qWarning("Failed to create texture");
            // First and last row both count: rows 3 to 5 are three rows.
            bytes += qint64(rows.last - rows.first + 1) * waveform::kRowBytes;
        };
        write(amplitude, changes.amplitudeRows, 0);
        // Both textures are filled from one buffer, in which the band rows begin kBandOffset after
        // the amplitude rows.
        write(band, changes.bandRows, waveform::kBandOffset);
    });
    return bytes;
}

qint64 VulkanRenderer::uploadedBytes() const
{
    // swapChainLayers leaves out the waveform layers, so their bytes are added by hand.
    qint64 bytes = m_waveform->uploadedBytes() + m_slipWaveform->uploadedBytes();
    for (const VulkanWidget *layer : swapChainLayers())
        bytes += layer->uploadedBytes();
    return bytes;
}

void VulkanRenderer::initResources()
{
    qDebug("initResources");
    m_functions = m_window->vulkanInstance()->deviceFunctions(m_window->device());
    m_waveform->initResources(m_functions);
    // The slip layer samples the main layer's data textures, so those must have been made by the
    // line before and be handed over ahead of its own initResources.
    m_slipWaveform->shareDataTextures(m_waveform->amplitudeTexture(), m_waveform->bandTexture());
    m_slipWaveform->initResources(m_functions);
    // New data textures are empty: the first frame takes every row.
    m_display->reader()->textures().markAllChanged();
}

// Builds the chain from source to consumer: waveform tiles, then blur and grid, then the
// composites that sample both, and the marker layers last. A stage whose source tiles are
// incomplete is not set up.
void VulkanRenderer::initSwapChainResources()
{
    qDebug("initSwapChainResources");
    m_state.vertical = m_display->vertical();
    if (updateFrameSize()) {
        for (WaveformWidget *layer : {m_waveform.get(), m_slipWaveform.get()}) {
            // The old tiles go before new ones of the changed size are made, and both before
            // tilesOf below collects the pointers, which would otherwise lead to released tiles.
            layer->releaseTextures(true);
            layer->createRenderTargets(m_state.frameSize.toSize());
        }
    }
    Tiles waveformTiles{};
    Tiles slipWaveformTiles{};
    if (tilesOf(*m_waveform, &waveformTiles) && tilesOf(*m_slipWaveform, &slipWaveformTiles)) {
        m_blur->setSourceTiles(waveformTiles);
        m_slipBlur->setSourceTiles(slipWaveformTiles);
        m_blur->initResources(m_functions);
        m_slipBlur->initResources(m_functions);
    }
    m_grid->initResources(m_functions);
    m_slipGrid->initResources(m_functions);
    Tiles blurTiles{};
    Tiles gridTiles{};
    Tiles slipBlurTiles{};
    Tiles slipGridTiles{};
    // Both views need their blur and grid tiles here; if one set is missing, neither composite is
    // set up.
    if (tilesOf(*m_blur, &blurTiles) && tilesOf(*m_grid, &gridTiles) && tilesOf(*m_slipBlur, &slipBlurTiles)
        && tilesOf(*m_slipGrid, &slipGridTiles)) {
        m_composite->setWaveformTiles(blurTiles);
        m_composite->setGridTiles(gridTiles);
        m_slipComposite->setWaveformTiles(slipBlurTiles);
        m_slipComposite->setGridTiles(slipGridTiles);
        m_composite->initResources(m_functions);
        m_slipComposite->initResources(m_functions);
    }
    // These layers take no tiles from the others, so they do not depend on the steps above.
    for (VulkanWidget *layer : std::initializer_list<VulkanWidget *>{
             m_beatMarkers.get(), m_cueFlags.get(), m_mainCueArrow.get(), m_cueLabels.get(), m_slicerNumbers.get(),
             m_positionIndicator.get(), m_barCounter.get(), m_slipDimmer.get(), m_beforeTrack.get(), m_veil.get()})
        layer->initResources(m_functions);
}

void VulkanRenderer::releaseSwapChainResources()
{
    for (VulkanWidget *layer : swapChainLayers())
        layer->releaseAll();
    // The blur and grid tiles are gone while the waveform layers may still hold theirs as drawn.
    // Without a forced update renderTiles could skip a tile whose blur and grid targets are new.
    forceWaveformRefresh();
}

void VulkanRenderer::releaseResources()
{
    m_waveform->releaseAll();
    m_slipWaveform->releaseAll();
    // The device goes next (a lost one, or the window's): its pass goes before it.
    VulkanWidget::destroyOffscreenRenderPass(m_functions, m_window->device());
    // The tiles are made again with the device: the frame size is taken anew.
    m_state.frameSize = QSizeF();
}

// Draws one view's tile through the three offscreen stages, if selectTile names one to draw. It
// writes tileMatrix and targetIndex in m_state, so the main and the slip view must be done one
// after the other.
void VulkanRenderer::renderTiles(WaveformWidget &waveform, BlurWidget &blur, BeatgridWidget &grid,
                                 double viewPosition)
{
    // Tiles start at whole pixels of the texture window, one view's width
    // apart, so their texels are the pixels the OpenGL view shows there.
    const double position = m_state.pixelAligned(viewPosition);
    const int tile = waveform.selectTile(position, m_state.viewSpan());
    if (tile < 0)
        return;
    const TextureRecord *record = waveform.textureAt(tile);
    // The tile is centred on its anchor rather than on the play position, so its content does not
    // depend on how far the view has moved since it was chosen.
    m_state.tileMatrix = MarkerPlan::viewMatrix(m_state.halfSpan, record ? record->anchor : position);
    m_state.targetIndex = tile;
    // The blur samples the waveform tile, so the waveform has to be drawn first.
    waveform.render();
    blur.render();
    grid.render();
}

// Limits drawing to one view's half, or to the whole window when slip is off or whole is set. With
// an odd size the spare pixel goes to the lower or right half: of 101 rows the play view gets 50
// and the slip view 51, starting at row 50.
void VulkanRenderer::setScissor(bool slipHalf, bool whole)
{
    const QSize size = m_window->swapChainImageSize();
    VkRect2D scissor{{0, 0}, {uint32_t(size.width()), uint32_t(size.height())}};
    if (m_display->slipVisible() && !whole) {
        // The play position's view in the top half (the right one when vertical), the slip view in the other.
        if (m_state.vertical) {
            const int half = size.width() / 2;
            scissor.offset.x = slipHalf ? 0 : half;
            scissor.extent.width = uint32_t(slipHalf ? half : size.width() - half);
        } else {
            const int half = size.height() / 2;
            scissor.offset.y = slipHalf ? half : 0;
            scissor.extent.height = uint32_t(slipHalf ? size.height() - half : half);
        }
    }
    m_functions->vkCmdSetScissor(m_window->currentCommandBuffer(), 0, 1, &scissor);
    // Kept in m_state as well, so that the layers can tell the area in force.
    m_state.scissor = QRect(scissor.offset.x, scissor.offset.y, int(scissor.extent.width), int(scissor.extent.height));
}

// Renders the layer once per entry, passing matrix, slot and index through m_state. The flag quad
// selects the fields: quadMatrix and quadIndex for CueWidget layers, markerMatrix and
// markerTexture for TextureWidget ones. The caller sets instanceCapacity beforehand, above the
// highest slot in the list.
void VulkanRenderer::drawQuads(VulkanWidget &layer, const QVector<MarkerDraw> &draws, bool quad)
{
    for (const MarkerDraw &draw : draws) {
        m_state.instanceIndex = draw.slot;
        if (quad) {
            m_state.quadMatrix = draw.matrix;
            m_state.quadIndex = draw.index;
        } else {
            m_state.markerMatrix = draw.matrix;
            m_state.markerTexture = int(draw.index);
        }
        layer.render();
    }
}

std::function<QSizeF(int)> VulkanRenderer::markerPictures() const
{
    // Every marker layer has all the pictures.
    return [this](int picture) { return QSizeF(m_cueFlags->markerSize(picture)); };
}

// Draws everything that lies over one view's composed tiles. It runs once per view in a frame, and
// the slot counters it moves on make the slip view's tints, cues, labels and slice numbers follow
// the main view's.
void VulkanRenderer::drawMarkers(const MarkerPlan &plan, const WaveformFrame &frame,
                                 const QVector<MarkerDraw> &beats, double position)
{
    const bool slip = m_display->slipVisible();
    // The tiles cover the texture window only; before it the track's start is tinted here.
    const qreal start = frame.x(m_display->introPosition(), position);
    if (start > 0 && !m_beforeTrackKey.isEmpty() && m_state.rangeStart >= m_display->introPosition()) {
        // The tint ends where the track starts, or at the view's end: for a long side of 800, a
        // start at 120 gives 0 to 120 and one at 900 gives 0 to 800.
        const QRectF tint = frame.toWidget.mapRect(QRectF(0, 0, std::min(start, frame.longSide), frame.shortSide));
        m_state.instanceCapacity = 16;
        const QMatrix4x4 matrix = MarkerPlan::quadOver(tint, QSizeF(m_window->size()), kTintDepth);
        drawQuads(*m_beforeTrack, {{MarkerLayer::Quad, m_tintSlots++, matrix, 0}}, true);
    }
    // The capacity covers the ticks of both views and is the same in both calls, as is the one for
    // the cues below.
    m_state.instanceCapacity = m_beatCapacity;
    drawQuads(*m_beatMarkers, beats, false);

    const QVector<CueMarker> &cues = m_display->cueMarkers();
    m_state.instanceCapacity = slotsFor(cues.size(), slip);
    QVector<MarkerDraw> flags;
    QVector<MarkerDraw> arrows;
    for (const MarkerDraw &draw : plan.cueMarkers(cues, m_cueSlots, markerPictures()))
        (draw.layer == MarkerLayer::MainCueArrow ? arrows : flags).append(draw);
    drawQuads(*m_cueFlags, flags, false);
    drawQuads(*m_mainCueArrow, arrows, false);
    // Moved on by the number of cues, not of quads drawn: a quad's slot is its cue's place in the
    // list, and the flag and arrow layers each use only some of them.
    m_cueSlots += cues.size();
    drawQuads(*m_cueLabels, cueLabelDraws(frame, position), true);
    m_labelSlots += cues.size();

    // The values slotsFor gives for the eight slice numbers: 2 * 8 + 3 and 8 + 1.
    m_state.instanceCapacity = slip ? 19 : 9;
    const QVector<MarkerDraw> numbers = sliceNumberDraws(frame, position);
    drawQuads(*m_slicerNumbers, numbers, true);
    m_sliceSlots += numbers.size();

    m_state.instanceCapacity = 16;
    // In the middle, or where the held waveform has the position.
    const qreal across = (frame.vertical ? m_indicatorPicture.height() : m_indicatorPicture.width()) / frame.ratio;
    // The picture's extent along the time axis was divided by the ratio above, so position and
    // width are both logical pixels: 24 pixels at ratio 2 are a strip 12 wide around this point.
    const qreal at = m_display->held() ? frame.x(m_display->heldPosition(), position) : frame.longSide / 2;
    const QRectF strip = frame.toWidget.mapRect(QRectF(at - across / 2, 0, across, frame.shortSide));
    drawQuads(*m_positionIndicator,
              {{MarkerLayer::Quad, 0, MarkerPlan::quadOver(strip, QSizeF(m_window->size()), kQuadDepth), 0}}, true);
}

// The cell of a slice number centred on x, as wide as the widest number. m_sliceCellWidth must
// have been measured by updatePictures before.
QRectF VulkanRenderer::sliceCell(const WaveformFrame &frame, qreal x) const
{
    const QRectF box = sliceNumberBox(frame, *m_display, 0, x);
    return frame.toWidget.mapRect(QRectF(x - m_sliceCellWidth / 2, box.y(), m_sliceCellWidth, box.height()));
}

QVector<MarkerDraw> VulkanRenderer::sliceNumberDraws(const WaveformFrame &frame, double position) const
{
    QVector<MarkerDraw> draws;
    // A length of zero, a negative one and NaN all mean no numbers.
    const double length = m_state.sliceLength;
    if (!(length > 0))
        return draws;
    // The eight slices of the cycle that holds the position.
    const double start = m_state.slicerStart + std::trunc((position - m_state.slicerStart) / (8 * length)) * 8 * length;
    // Half a slice is added to reach its middle. With slicerStart 0.10, length 0.01 and position
    // 0.27, two whole cycles of 0.08 have passed, so start is 0.26 and the numbers stand at 0.265,
    // 0.275 and so on to 0.335.
    for (int j = 0; j < 8; ++j) {
        const QRectF cell = sliceCell(frame, frame.x(start + (j + 0.5) * length, position));
        const QMatrix4x4 matrix = MarkerPlan::quadOver(cell, QSizeF(m_window->size()), kSliceNumberDepth);
        // The index is the cell's left edge as a share of the picture: number 3 of eight begins at
        // 0.375.
        draws.append({MarkerLayer::Quad, m_sliceSlots + j, matrix, float(j * m_sliceCellRatio)});
    }
    return draws;
}

QVector<MarkerDraw> VulkanRenderer::cueLabelDraws(const WaveformFrame &frame, double position) const
{
    QVector<MarkerDraw> draws;
    const QVector<CueMarker> &cues = m_display->cueMarkers();
    const int size = m_display->cueLabelSize();
    if (m_cueLabelImage.isNull() || size <= 0)
        return draws;
    const qreal side = size / frame.ratio;
    const QSizeF view(m_window->size());
    // Stops at the last cue for which the picture holds a whole label: 60 pixels with labels of 20
    // serve three cues, however many there are.
    for (int j = 0; j < cues.size() && (j + 1) * size <= m_cueLabelImage.height(); ++j) {
        const qreal x = frame.x(cues[j].position, position);
        // A label reaches from x to x + side, so it is still partly in view until x falls below
        // -side.
        if (x < -side || x > frame.longSide)
            continue;
        // Labels stay upright, at the view's right edge when vertical.
        const QRectF rect = frame.vertical ? QRectF(frame.shortSide - side, x, side, side) : QRectF(x, 0, side, side);
        // The offset counts from the other end of the picture: with a band of 0.2 the first label
        // gets 0.8 and the fifth 0. A skipped label leaves its slot unused, so slots stay tied to
        // cues.
        draws.append({MarkerLayer::Quad, m_labelSlots + j,
                      MarkerPlan::quadOver(rect, view, (j + 1) * 0.01 - 8), 1 - (j + 1) * m_cueLabelBand});
    }
    return draws;
}

// The picture must be the member whose address the layer got in the constructor, since the layer
// makes its texture from that and not from next.
void VulkanRenderer::replacePicture(CueWidget &layer, QImage *picture, const QImage &next)
{
    // Of a picture that kept its size only the pixels that changed go up, into the texture it has.
    const bool sameSize = !picture->isNull() && picture->size() == next.size();
    const QRect changed = sameSize ? changedPixels(*picture, next) : QRect();
    *picture = next;
    // Equal pixels need no upload at all. If the layer cannot update its texture in place, the
    // full rebuild below takes over.
    if (sameSize && (changed.isEmpty() || layer.updateTexture(changed)))
        return;
    layer.releaseTexture();
    layer.rebuildTexture(true);
}

// Repaints only those pictures whose key no longer fits, so most of its work is comparing. It has
// to run before the marker quads are computed, because it sets the cell widths and ratios they
// use, and before the flush, so that new textures go up in the same frame.
void VulkanRenderer::updatePictures(const WaveformFrame &frame)
{
    const qreal ratio = frame.ratio;
    if (!m_art || m_art->ratio() != ratio)
        m_art = std::make_unique<WaveformArt>(ratio);
    // The position indicator over the whole short side, turned with the view.
    const QImage &indicator = m_art->indicator(m_display->indicatorHighlighted());
    const QString indicatorKey = QStringLiteral("%1 %2 %3 %4")
                                     .arg(indicator.cacheKey())
                                     .arg(frame.shortSide)
                                     .arg(ratio)
                                     .arg(frame.vertical);
    // The art's cache key is part of this key, so switching the highlight repaints the strip too.
    if (indicatorKey != m_indicatorKey) {
        m_indicatorKey = indicatorKey;
        const qreal across = indicator.width() / ratio;
        const QRectF strip = frame.toWidget.mapRect(QRectF(0, 0, across, frame.shortSide));
        QImage picture = transparentPicture((strip.size() * ratio).toSize(), ratio);
        {
            // The inner block ends the painter before the picture is handed on; an image should
            // not be copied while it is being painted.
            QPainter painter(&picture);
            // The view's transform is combined on top of this shift and so acts on points first:
            // they are turned into widget coordinates, then moved so that the strip's corner falls
            // on the picture's origin.
            painter.translate(-strip.topLeft());
            painter.setTransform(frame.toWidget, true);
            drawMarkerStrip(painter, indicator, ratio, across / 2, frame.shortSide);
        }
        replacePicture(*m_positionIndicator, &m_indicatorPicture, picture);
    }
    // A column of the tint before the track's start, which no tile covers.
    const QString beforeKey = QStringLiteral("%1 %2 %3").arg(frame.shortSide).arg(ratio).arg(frame.vertical);
    const qreal before = frame.x(m_display->introPosition(), frame.passes[0].position) - 1;
    // The column can be painted only while the pixel before the track's start is in view: with the
    // start at x = 100 it is the one from 99 to 100. Otherwise the key stays as it is and the next
    // frame tries again; drawMarkers draws no tint while the key is empty.
    if (beforeKey != m_beforeTrackKey && frame.drawable() && before >= 0 && before < frame.longSide) {
        m_beforeTrackKey = beforeKey;
        // One logical pixel is enough along the time axis, as drawMarkers stretches the picture
        // over the whole tint.
        const QRectF column = frame.toWidget.mapRect(QRectF(before, 0, 1, frame.shortSide));
        QImage picture = transparentPicture((column.size() * ratio).toSize(), ratio);
        {
            QPainter painter(&picture);
            painter.translate(-column.topLeft());
            painter.setTransform(frame.toWidget, true);
            paintRegions(painter, frame, *m_display, frame.passes[0].position, 1.0);
        }
        replacePicture(*m_beforeTrack, &m_beforeTrackPicture, picture);
    }
    // The slice numbers, one cell each of the widest number's box.
    const QString sliceKey = QStringLiteral("%1 %2 %3 %4")
                                 .arg(sliceNumberBox(frame, *m_display, 0, 0).height())
                                 .arg(ratio)
                                 .arg(frame.vertical)
                                 .arg(m_display->font().toString());
    if (sliceKey != m_sliceKey) {
        m_sliceKey = sliceKey;
        // The widest of the eight boxes is found first, because sliceCell below reads
        // m_sliceCellWidth.
        m_sliceCellWidth = 0;
        for (int j = 0; j < 8; ++j)
            m_sliceCellWidth = std::max(m_sliceCellWidth, sliceNumberBox(frame, *m_display, j, 0).width());
        const QRectF cell = sliceCell(frame, 0);
        const QSize cellPixels = (cell.size() * ratio).toSize().expandedTo(QSize(1, 1));
        // Eight cells side by side, each a whole number of pixels wide, so that cell j starts at
        // exactly j eighths of the picture.
        QImage picture = transparentPicture(QSize(cellPixels.width() * 8, cellPixels.height()), ratio);
        {
            QPainter painter(&picture);
            for (int j = 0; j < 8; ++j) {
                painter.save();
                // Moves the cell's corner to its place in the row: with cells of 24 pixels at
                // ratio 2, number 3 goes 36 logical pixels to the right. Saving and restoring
                // keeps the shifts from adding up.
                painter.translate(QPointF(j * cellPixels.width() / ratio, 0) - cell.topLeft());
                painter.setTransform(frame.toWidget, true);
                paintSliceNumber(painter, frame, *m_display, j, 0);
                painter.restore();
            }
        }
        m_sliceCellRatio = 1.0f / 8;
        replacePicture(*m_slicerNumbers, &m_slicePicture, picture);
    }
    // The bar counter's cells, painted again only for another font or pixel ratio.
    if (!m_counterGlyphs || !m_counterGlyphs->matches(frame, *m_display)) {
        m_counterGlyphs = std::make_unique<CounterGlyphs>(frame, *m_display);
        // The width of one cell as a share of the atlas; drawBarCounter multiplies cell numbers by
        // it.
        m_counterCellRatio = 1.0f / float(m_counterGlyphs->cellCount());
        replacePicture(*m_barCounter, &m_counterAtlas, m_counterGlyphs->atlas());
    }
    if (m_display->veil() != m_veilColour) {
        m_veilColour = m_display->veil();
        // One pixel of the colour is enough, since startNextFrame stretches it over the whole
        // window.
        QImage picture = transparentPicture(QSize(1, 1), 1.0);
        picture.fill(m_veilColour);
        replacePicture(*m_veil, &m_veilPicture, picture);
    }
}

// Draws the counter as one quad for the box and one per character, out of a single atlas. Boxes
// and places come in device pixels and are divided by the ratio, because quadOver wants the same
// logical units as the view size.
void VulkanRenderer::drawBarCounter(const WaveformFrame &frame)
{
    const QRect box = CounterGlyphs::boxPixels(frame, *m_display);
    if (box.isEmpty() || !m_counterGlyphs)
        return;
    const qreal ratio = frame.ratio;
    const QSizeF view(m_window->size());
    const QVector<CounterGlyphs::Place> places = m_counterGlyphs->places(frame, *m_display);
    // The box colour's cell stretched over the box, then each character's cell at its place.
    QVector<MarkerDraw> draws;
    const QRectF boxRect(QPointF(box.topLeft()) / ratio, QSizeF(box.size()) / ratio);
    // The box takes slot 0, so the characters, numbered by the list's size, start at slot 1.
    draws.append({MarkerLayer::Quad, 0, MarkerPlan::quadOver(boxRect, view, kQuadDepth),
                  float(m_counterGlyphs->boxCell()) * m_counterCellRatio});
    const QSizeF cell = QSizeF(m_counterGlyphs->cell()) / ratio;
    for (const CounterGlyphs::Place &place : places)
        draws.append({MarkerLayer::Quad, draws.size(),
                      MarkerPlan::quadOver(QRectF(QPointF(place.topLeft) / ratio, cell), view, kQuadDepth),
                      float(place.cell) * m_counterCellRatio});
    // At least 16, and one more than the quads: 4 quads give 16, 21 give 22.
    m_state.instanceCapacity = std::max(16, draws.size() + 1);
    drawQuads(*m_barCounter, draws, true);
}

// Records one whole frame: new data and pictures, the state, the uploads, the offscreen tiles, and
// at last the window's pass. Later steps rely on earlier ones, so a new step has to go after what
// it reads and before what it affects.
void VulkanRenderer::startNextFrame()
{
    VkCommandBuffer commands = m_window->currentCommandBuffer();
    if (m_display->vertical() != m_state.vertical) {
        // Turned: every layer's tiles take the new frame size.
        m_functions->vkDeviceWaitIdle(m_window->device());
        releaseSwapChainResources();
        initSwapChainResources();
    }
    if (m_display->cueLabels().cacheKey() != m_cueLabelKey)
        refreshCueLabels();
    // Comes before the state is read, as it may replace rangeStart and rangeEnd, on which the
    // positions and both plans below depend.
    m_uploadedBytes = uploadWaveformTextures();
    // The geometry both renderers draw from; the play position runs on between reports.
    WaveformFrame frame = m_display->frame(QSizeF(m_window->size()), m_window->devicePixelRatio());
    updatePictures(frame);

    // What this frame shows, from the display.
    m_state.inverseZoom = m_display->currentZoom();
    m_state.colorMatrix = m_display->colorMatrix();
    m_state.overviewData = &m_display->overviewData();
    m_state.font = m_display->font();
    m_state.slipPosition = m_display->slipPosition();
    m_state.loopStart = m_display->loopStart();
    m_state.loopLength = m_display->loopLength();
    m_state.slicerStart = m_display->slicerStart();
    m_state.sliceLength = m_display->sliceLength();
    m_state.alertStart = m_display->alertStart();
    m_state.blink = m_display->blink();
    m_state.beatOrigin = m_display->firstBeat();
    m_state.beatLength = m_display->beatInterval();

    // The tiles show the loop, the slicer and the colours too, and the slip
    // tiles are stale from when that view last showed: a change draws them again.
    const std::array<double, 5> tileInputs = {m_state.loopStart, m_state.loopLength, m_state.slicerStart,
                                              m_state.sliceLength, double(m_display->slipVisible())};
    // Tiles stay cached as long as these inputs are equal, so another value that shows in the
    // tiles has to be added to the comparison or it will appear late.
    if (tileInputs != m_tileInputs || m_state.colorMatrix != m_tileColours) {
        m_tileInputs = tileInputs;
        m_tileColours = m_state.colorMatrix;
        m_waveform->update();
        m_slipWaveform->update();
    }
    if (m_overviewDirty) {
        // Each waveform layer has an overview texture of its own, so both are rebuilt.
        m_waveform->rebuildOverviewTexture();
        m_slipWaveform->rebuildOverviewTexture();
        m_overviewDirty = false;
    }
    // True after a zoom change and after forceWaveformRefresh. From here on m_lastInverseZoom
    // equals the current zoom, which is why the plans below can use it.
    if (m_lastInverseZoom != m_state.inverseZoom) {
        m_lastInverseZoom = m_state.inverseZoom;
        m_waveform->update();
        m_slipWaveform->update();
    }
    const bool drawable = m_state.rangeEnd > m_state.rangeStart && !m_state.frameSize.isEmpty();
    const bool slip = m_display->slipVisible();
    m_state.displayPosition = m_window->displayPosition();
    // While the waveform is not held, the markers must use the very position the tiles are placed
    // by, or the two would drift apart.
    if (!m_display->held())
        frame.passes[0].position = m_state.displayPosition;
    const double span = m_state.rangeEnd - m_state.rangeStart;
    // The position as a fraction of the texture window: 0.3 in a window from 0.2 to 0.6 is 0.25.
    // Without a drawable window the span may be 0, so no division is made.
    m_state.viewPosition = drawable ? (m_state.displayPosition - m_state.rangeStart) / span : 0;
    m_state.slipViewPosition = drawable ? (m_state.slipPosition - m_state.rangeStart) / span : 0;
    const MarkerPlan plan(m_state.frameSize, m_state.devicePixelRatio, m_state.vertical, m_state.rangeStart,
                          m_state.rangeEnd, m_lastInverseZoom, m_state.viewPosition);
    const MarkerPlan slipPlan(m_state.frameSize, m_state.devicePixelRatio, m_state.vertical, m_state.rangeStart,
                              m_state.rangeEnd, m_lastInverseZoom, m_state.slipViewPosition);
    // Both plans have the same half span, because it depends on the frame size and the zoom but
    // not on the position.
    m_state.halfSpan = plan.halfSpan();
    // The beat ticks of both views, the slip view's in the slots after the main one's.
    const QVector<MarkerDraw> beats = plan.beatMarkers(m_state.beatOrigin, m_state.beatLength, 0, markerPictures());
    const QVector<MarkerDraw> slipBeats =
        slip ? slipPlan.beatMarkers(m_state.beatOrigin, m_state.beatLength, beats.size(), markerPictures())
             : QVector<MarkerDraw>();
    // Counts both lists, as they share one layer's slots; the extra one keeps the capacity above
    // zero when there are no ticks.
    m_beatCapacity = beats.size() + slipBeats.size() + 1;

    // Near the alert, and with the slicer on, the overlay changes with every frame.
    if (m_state.sliceLength > 0 || m_nearAlert) {
        m_waveform->update();
        m_slipWaveform->update();
    } else {
        m_nearAlert = m_state.halfSpan + m_state.displayPosition > m_state.alertStart
                      || (slip && m_state.halfSpan + m_state.slipPosition > m_state.alertStart);
        // The branch above sees the flag only from the next frame on, so the frame that sets it
        // asks for the update itself.
        if (m_nearAlert) {
            m_waveform->update();
            m_slipWaveform->update();
        }
    }
    // Every layer's uploads of this frame, in its command buffer before any pass samples the images.
    m_waveform->flushPendingUploads(commands);
    m_slipWaveform->flushPendingUploads(commands);
    // Vulkan allows no copies into images inside a render pass, so this has to stay ahead of the
    // tile passes and of beginWindowPass.
    for (VulkanWidget *layer : swapChainLayers())
        layer->flushPendingUploads(commands);
    if (drawable) {
        // The tiles have render passes of their own, and passes cannot be nested, so they are
        // finished before the window's begins.
        renderTiles(*m_waveform, *m_blur, *m_grid, m_state.viewPosition);
        if (slip)
            renderTiles(*m_slipWaveform, *m_slipBlur, *m_slipGrid, m_state.slipViewPosition);
    }

    const QSize size = m_window->swapChainImageSize();
    // The pass is begun and ended even when nothing is drawable, so the frame is still completed
    // and handed over.
    beginWindowPass(m_window, m_functions, commands);
    if (drawable) {
        // Both views use the viewport of the whole window and the same geometry; only the scissor
        // decides which half each of them shows.
        const VkViewport viewport{0, 0, float(size.width()), float(size.height()), 0, 1};
        m_functions->vkCmdSetViewport(commands, 0, 1, &viewport);
        // Slots start anew with the frame and then run on from the main view to the slip view.
        m_cueSlots = m_labelSlots = m_sliceSlots = m_tintSlots = 0;
        setScissor(false);
        m_composite->render();
        drawMarkers(plan, frame, beats, frame.passes[0].position);
        if (slip) {
            setScissor(true);
            m_slipComposite->render();
            drawMarkers(slipPlan, frame, slipBeats, m_state.slipPosition);
        }
        // The counter belongs to the window and not to one view, so the limit to a half is lifted.
        setScissor(false, true);
        drawBarCounter(frame);
        if (slip) {
            setScissor(true);
            m_state.instanceCapacity = 16;
            // Drawn after the slip view's content, with the scissor on its half, so the play view
            // is not dimmed.
            drawQuads(*m_slipDimmer, {slipPlan.slipVeil(QSizeF(m_dimImage.size()))}, true);
        }
        // The window lies over the main window's veil, so it draws the veil itself.
        if (m_veilColour.alpha() > 0) {
            // The scissor may still be on the slip half from the step before, while this veil has
            // to cover the whole window.
            setScissor(false, true);
            m_state.instanceCapacity = 16;
            const QSizeF viewSize(m_window->size());
            const QMatrix4x4 whole = MarkerPlan::quadOver(QRectF(QPointF(), viewSize), viewSize, kQuadDepth);
            drawQuads(*m_veil, {{MarkerLayer::Quad, 0, whole, 0}}, true);
        }
    }
    m_functions->vkCmdEndRenderPass(commands);
    ++m_framesDrawn;
    // QVulkanWindow submits and presents the command buffer here and expects this call once for
    // each startNextFrame, so nothing may be recorded after it.
    m_window->frameReady();
    m_window->frameDrawn();
}

} // namespace dj::view
