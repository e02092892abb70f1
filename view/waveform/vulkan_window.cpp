#include "view/waveform/vulkan_window.h"

#include "view/waveform/vulkan_renderer.h"
#include "view/waveform/waveform_display.h"
#include "view/waveform/waveform_raster.h"
#include "view/waveform/window_input.h"

#include <QPainter>
#include <QVBoxLayout>

namespace dj::view {

VulkanWindow::VulkanWindow(WaveformDisplay *display, QWidget *input)
    : m_input(input), m_raster(std::make_unique<WaveformRasterRenderer>(display))
{
    // A click must not take the keyboard from the main window and its shortcuts.
    QWindow::setFlags(QWindow::flags() | Qt::WindowDoesNotAcceptFocus);
    // The picture's bytes are the colours to show: no sRGB encoding on the way.
    setPreferredColorFormats({VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM});
    connect(display, &WaveformDisplay::changed, this, &QWindow::requestUpdate);
    connect(display, &WaveformDisplay::overviewChanged, this, [this] { m_raster->dropOverview(); });
}

VulkanWindow::~VulkanWindow() = default;

QVulkanWindowRenderer *VulkanWindow::createRenderer()
{
    return new VulkanRenderer(this);
}

bool VulkanWindow::event(QEvent *event)
{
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

QImage VulkanWindow::renderFrame()
{
    if (!isExposed())
        return QImage();
    const QImage frame = grab();
    // The swap chain's bytes as they are: blue first in a BGRA one.
    const bool blueFirst = colorFormat() == VK_FORMAT_B8G8R8A8_UNORM || colorFormat() == VK_FORMAT_B8G8R8A8_SRGB;
    return blueFirst ? frame.rgbSwapped() : frame;
}

const QImage &VulkanWindow::paintFrame(const QSize &size)
{
    const qreal ratio = devicePixelRatio();
    QImage picture(size, QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    {
        QPainter painter(&picture);
        m_raster->paint(painter, (QSizeF(size) / ratio).toSize(), ratio);
    }
    m_picture = picture.convertToFormat(QImage::Format_RGBA8888);
    return m_picture;
}

VulkanWaveformWidget::VulkanWaveformWidget(WaveformDisplay *display, QVulkanInstance *instance, QWidget *parent)
    : QWidget(parent), m_window(new VulkanWindow(display, this))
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
