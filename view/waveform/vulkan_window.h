#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QVector>
#include <QVulkanWindow>
#include <QWidget>

#include <array>

namespace dj::view {

class VulkanRenderer;
class VulkanWindow;
class WaveformDisplay;

// One deck's place in the table the display tick serves.
struct VulkanWindowEntry
{
    VulkanWindow *window = nullptr;
    // The deck plays: a frame on every tick, the position runs between reports.
    bool animating = false;
    // The slip waveform shows: it moves by itself.
    bool slipVisible = false;
    // Something drawn changed since the last frame asked for.
    bool dirty = false;
    // The last frame asked for was drawn.
    bool frameDone = false;
    // The last frame was asked for by activity: one more follows it.
    bool keepAlive = false;
};
using VulkanWindowTable = std::array<VulkanWindowEntry, 4>;

// The display tick over a table: the windows that get a frame now (those
// with something to show whose last frame was drawn), their flags updated
// for the frame asked for.
QVector<VulkanWindow *> windowsDueAFrame(VulkanWindowTable &table);

// The position a playing deck's frames show between two reports of the deck:
// it runs on at the deck's average speed since the last anchoring, and never
// goes back between two anchorings. Times are milliseconds of one clock.
class PositionExtrapolation
{
public:
    // A report of the deck's position. jump: it may have leapt (backwards, a
    // loop or slicer that wraps); pressed: the waveform is being scratched.
    void report(double position, bool jump, bool animating, bool pressed, qint64 now);
    // The next report anchors again (a jump, the deck stopped, a new zoom).
    void resync() { m_resync = true; }
    // The position a frame drawn at now shows; reported: the last report.
    double displayPosition(double reported, bool animating, qint64 now);

    double speed() const { return m_speed; }

private:
    bool m_resync = true;
    bool m_wasPressed = false;
    qint64 m_anchorTime = 0;
    double m_anchorPosition = 0;
    double m_speed = 0;
    // Counts the anchorings: a frame after a new one shows the report itself.
    quint64 m_anchors = 0;
    quint64 m_shownAnchors = 0;
    double m_displayPosition = 0;
};

// A deck's scrolling waveform drawn with Vulkan in a native window of its own.
// What it shows is the deck's display; frames follow the main window's display
// tick: the first window in the table serves all of them, asking each for a
// frame only while it has something new to draw (see windowsDueAFrame). The
// pointer and the wheel over it reach the widget it shows in, as over any
// child widget, which scratches on drags and shows the hand cursors.
class VulkanWindow : public QVulkanWindow
{
    Q_OBJECT
public:
    // deckIndex: 0..3 takes that entry of the window table; other windows
    // draw only when asked by Qt. input: the widget that takes the pointer
    // and wheel events in its place.
    VulkanWindow(WaveformDisplay *display, int deckIndex, QWidget *input);
    ~VulkanWindow() override;

    // The table of decks 0..3, shared by all windows and their renderers.
    static VulkanWindowTable &windowTable();

    QVulkanWindowRenderer *createRenderer() override;
    WaveformDisplay *display() const { return m_display; }
    // The table entry of the window, null outside decks 0..3.
    VulkanWindowEntry *entry();
    // The deck plays (or stopped: the next report anchors again).
    void setAnimating(bool animating);
    // The position jumped: the next report anchors the extrapolation again.
    void resyncPosition() { m_extrapolation.resync(); }
    // The position the frame drawn now shows.
    double displayPosition();
    // The renderer drew a frame.
    void frameDrawn();
    // Waits until the device drew the frames asked for (those of the display tick).
    void finishFrames();
    // Draws a frame now and returns it as it shows (null before the window is exposed).
    QImage renderFrame();
    // Bytes of texture rows the last frame uploaded.
    qint64 lastUploadBytes() const;
    // Texture bytes copied to the device and frames drawn since the renderer was made.
    qint64 uploadedBytes() const;
    qint64 framesDrawn() const;

signals:
    // Vulkan cannot draw in the window: it could not be started, or not again
    // after its device was lost. Emitted once.
    void failed();

public slots:
    // The display tick: the first window of the table asks the windows due
    // one for a frame.
    void update();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Something drawn changed: the position, a region, the textures.
    void displayChanged();

    WaveformDisplay *m_display;
    int m_deckIndex;
    QWidget *m_input;
    QElapsedTimer m_clock;
    PositionExtrapolation m_extrapolation;
    double m_reportedPosition = -1;
    double m_zoom = 1;
    bool m_pressed = false;
    bool m_failed = false;
    // Made once by QVulkanWindow, which owns it.
    VulkanRenderer *m_renderer = nullptr;
};

// The widget a deck view places its Vulkan waveform with: it holds the
// VulkanWindow, on the instance given, in a window container.
class VulkanWaveformWidget : public QWidget
{
    Q_OBJECT
public:
    VulkanWaveformWidget(WaveformDisplay *display, QVulkanInstance *instance, QWidget *parent, int deckIndex = -1);
    QSize sizeHint() const override { return QSize(200, 200); }
    QSize minimumSizeHint() const override { return QSize(50, 50); }
    VulkanWindow *vulkanWindow() const { return m_window; }

private:
    VulkanWindow *m_window;
};

} // namespace dj::view
