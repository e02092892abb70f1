#pragma once

#include <QImage>
#include <QVulkanWindow>
#include <QWidget>

#include <memory>

namespace dj::view {

class WaveformDisplay;
class WaveformRasterRenderer;

// A deck's scrolling waveform drawn with Vulkan in a native window of its own.
// Each frame is the display's frame as the processor draws it (waveform
// layers and overlay), taken into one texture per frame in flight and
// drawn over the whole window as one quad. Frames follow the display: a
// frame is asked for whenever it changed. The pointer and the wheel over it
// reach the widget it shows in, as over any child widget.
class VulkanWindow : public QVulkanWindow
{
    Q_OBJECT
public:
    // input: the widget that takes the pointer and wheel events in its place.
    VulkanWindow(WaveformDisplay *display, QWidget *input);
    ~VulkanWindow() override;

    QVulkanWindowRenderer *createRenderer() override;
    // Draws a frame now and returns it as it shows (null before the window is exposed).
    QImage renderFrame();
    // Bytes the last frame uploaded.
    qint64 lastUploadBytes() const { return m_picture.sizeInBytes(); }
    // The picture of the frame to draw, at the swap chain's size.
    const QImage &paintFrame(const QSize &size);

signals:
    // Vulkan cannot draw in the window: it could not be started, or not again
    // after its device was lost. Emitted once.
    void failed();

protected:
    bool event(QEvent *event) override;

private:
    QWidget *m_input;
    bool m_failed = false;
    std::unique_ptr<WaveformRasterRenderer> m_raster;
    QImage m_picture;
};

// The widget a deck view places its Vulkan waveform with: it holds the
// VulkanWindow, on the instance given, in a window container.
class VulkanWaveformWidget : public QWidget
{
    Q_OBJECT
public:
    VulkanWaveformWidget(WaveformDisplay *display, QVulkanInstance *instance, QWidget *parent);
    QSize sizeHint() const override { return QSize(200, 200); }
    QSize minimumSizeHint() const override { return QSize(50, 50); }
    VulkanWindow *vulkanWindow() const { return m_window; }

private:
    VulkanWindow *m_window;
};

} // namespace dj::view
