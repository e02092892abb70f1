#include "view/waveform/vulkan_window.h"

#include "view/waveform/vulkan_renderer.h"
#include "view/waveform/waveform_display.h"
#include "view/waveform/window_input.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QVulkanDeviceFunctions>
#include <QVBoxLayout>

#include <algorithm>

namespace dj::view {

QVector<VulkanWindow *> windowsDueAFrame(VulkanWindowTable &table)
{
    QVector<VulkanWindow *> due;
    for (VulkanWindowEntry &entry : table) {
        const bool active = entry.animating || entry.slipVisible || entry.dirty;
        if (!entry.window || !(active || entry.keepAlive) || !entry.frameDone)
            continue;
        entry.keepAlive = active;
        entry.dirty = false;
        entry.frameDone = false;
        due.append(entry.window);
    }
    return due;
}

void PositionExtrapolation::report(double position, bool jump, bool animating, bool pressed, qint64 now)
{
    if (animating && (m_resync || pressed || m_wasPressed || jump)) {
        m_wasPressed = pressed;
        m_anchorPosition = position;
        m_speed = 0;
        m_anchorTime = now;
        m_resync = false;
        ++m_anchors;
    } else if (!animating) {
        m_speed = 0;
    } else if (now != m_anchorTime) {
        // The average since the anchoring: the engine reports in blocks.
        m_speed = (position - m_anchorPosition) / double(now - m_anchorTime);
    }
}

double PositionExtrapolation::displayPosition(double reported, bool animating, qint64 now)
{
    if (m_anchors != m_shownAnchors) {
        m_shownAnchors = m_anchors;
        m_displayPosition = reported;
    } else if (animating && m_speed != 0) {
        const double ahead = double(now - m_anchorTime) * m_speed + m_anchorPosition;
        m_displayPosition = std::max({reported, ahead, m_displayPosition});
    } else {
        m_displayPosition = reported;
    }
    return m_displayPosition;
}

VulkanWindowTable &VulkanWindow::windowTable()
{
    static VulkanWindowTable table;
    return table;
}

VulkanWindow::VulkanWindow(WaveformDisplay *display, int deckIndex, QWidget *input)
    : m_display(display), m_deckIndex(deckIndex), m_input(input)
{
    // A click must not take the keyboard from the main window and its shortcuts.
    QWindow::setFlags(QWindow::flags() | Qt::WindowDoesNotAcceptFocus);
    // The picture's bytes are the colours to show: no sRGB encoding on the way.
    setPreferredColorFormats({VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM});
    m_clock.start();
    if (deckIndex >= 0 && deckIndex < int(windowTable().size()))
        windowTable()[size_t(deckIndex)] = VulkanWindowEntry{this};
    connect(display, &WaveformDisplay::changed, this, &VulkanWindow::displayChanged);
    connect(display, &WaveformDisplay::overviewChanged, this, [this] {
        if (m_renderer)
            m_renderer->markOverviewDirty();
    });
}

VulkanWindow::~VulkanWindow()
{
    // The tick never asks a window that is gone for a frame.
    if (VulkanWindowEntry *own = entry())
        *own = VulkanWindowEntry();
}

VulkanWindowEntry *VulkanWindow::entry()
{
    VulkanWindowTable &table = windowTable();
    if (m_deckIndex < 0 || m_deckIndex >= int(table.size()) || table[size_t(m_deckIndex)].window != this)
        return nullptr;
    return &table[size_t(m_deckIndex)];
}

QVulkanWindowRenderer *VulkanWindow::createRenderer()
{
    m_renderer = new VulkanRenderer(this);
    return m_renderer;
}

qint64 VulkanWindow::lastUploadBytes() const
{
    return m_renderer ? m_renderer->lastUploadBytes() : 0;
}

qint64 VulkanWindow::uploadedBytes() const
{
    return m_renderer ? m_renderer->uploadedBytes() : 0;
}

qint64 VulkanWindow::framesDrawn() const
{
    return m_renderer ? m_renderer->framesDrawn() : 0;
}

void VulkanWindow::resizeEvent(QResizeEvent *event)
{
    // The cue labels are drawn for the pixel ratio.
    if (m_renderer && m_renderer->refreshDevicePixelRatio())
        emit m_display->updateCueTexture();
    QVulkanWindow::resizeEvent(event);
}

void VulkanWindow::displayChanged()
{
    VulkanWindowEntry *own = entry();
    const bool animating = own && own->animating;
    const double position = m_display->reader()->position();
    // A new tempo changes the speed: the average since the anchoring no longer holds.
    if (m_display->currentZoom() != m_zoom) {
        m_zoom = m_display->currentZoom();
        m_extrapolation.resync();
    }
    if (position != m_reportedPosition) {
        const bool jump = m_display->loopLength() > 0 || m_display->sliceLength() > 0 || position < m_reportedPosition;
        m_extrapolation.report(position, jump, animating, m_pressed, m_clock.elapsed());
        m_reportedPosition = position;
    }
    if (!own) {
        // Outside the table no tick serves the window: it draws each change.
        requestUpdate();
        return;
    }
    own->dirty = true;
    own->slipVisible = m_display->slipVisible();
}

void VulkanWindow::setAnimating(bool animating)
{
    if (VulkanWindowEntry *own = entry())
        own->animating = animating;
    if (!animating)
        m_extrapolation.resync();
}

double VulkanWindow::displayPosition()
{
    const VulkanWindowEntry *own = entry();
    return m_extrapolation.displayPosition(m_display->reader()->position(), own && own->animating,
                                           m_clock.elapsed());
}

void VulkanWindow::frameDrawn()
{
    if (VulkanWindowEntry *own = entry())
        own->frameDone = true;
}

void VulkanWindow::update()
{
    VulkanWindowTable &table = windowTable();
    const auto first = std::find_if(table.begin(), table.end(), [](const VulkanWindowEntry &e) { return e.window; });
    if (first == table.end() || first->window != this)
        return;
    for (VulkanWindow *window : windowsDueAFrame(table))
        QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::HighEventPriority);
}

bool VulkanWindow::event(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        // While the left button scratches, every report anchors the extrapolation.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            m_pressed = event->type() == QEvent::MouseButtonPress;
    }
    if (forwardWindowInput(this, m_input, event))
        return true;
    const bool handled = QVulkanWindow::event(event);
    // Shown and asked to draw, the window starts Vulkan (also again after a
    // lost device); not ready after that, it never will be.
    const bool starts = event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest;
    if (starts && !m_failed && isExposed() && !size().isEmpty() && !isValid()) {
        m_failed = true;
        emit failed();
    }
    return handled;
}

void VulkanWindow::finishFrames()
{
    if (isValid())
        vulkanInstance()->deviceFunctions(device())->vkDeviceWaitIdle(device());
}

QImage VulkanWindow::renderFrame()
{
    if (!isExposed())
        return QImage();
    const QImage frame = grab();
    // The swap chain's bytes as they are: blue first in a BGRA one.
    const bool blueFirst = colorFormat() == VK_FORMAT_B8G8R8A8_UNORM || colorFormat() == VK_FORMAT_B8G8R8A8_SRGB;
    return blueFirst ? frame.rgbSwapped() : frame;
}

VulkanWaveformWidget::VulkanWaveformWidget(WaveformDisplay *display, QVulkanInstance *instance, QWidget *parent,
                                           int deckIndex)
    : QWidget(parent), m_window(new VulkanWindow(display, deckIndex, this))
{
    m_window->setVulkanInstance(instance);
    QWidget *container = QWidget::createWindowContainer(m_window, this);
    // Drops go to the view around it, as they went over a plain child widget.
    container->setAcceptDrops(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
}

} // namespace dj::view
