#pragma once

#include <QImage>
#include <QWidget>

namespace dj::view {

class GLWaveformWindow;
class WaveformDisplay;

// The widget a deck view places its OpenGL waveform with: it holds the
// waveform's native window (see GLWaveformWindow) in a window container.
// Drops over it reach the widgets around it as over any child widget.
class GLWaveformWidget : public QWidget
{
    Q_OBJECT
public:
    GLWaveformWidget(WaveformDisplay *display, QWidget *parent);

    QSize sizeHint() const override { return QSize(200, 200); }
    QSize minimumSizeHint() const override { return QSize(50, 50); }

    GLWaveformWindow *glWindow() const { return m_window; }
    // The shaders did not build: frames are drawn on the processor.
    bool disabled() const;
    // Texture bytes the last frame uploaded.
    qint64 lastUploadBytes() const;
    // Draws a frame now and returns it (null before OpenGL started in the view).
    QImage renderFrame();

    // Whether an OpenGL context can be made on this display (asked once).
    static bool available();

private:
    GLWaveformWindow *m_window;
};

// While held, the deck waveform views keep drawing on the processor; they hand
// over to OpenGL when it is let go. The program holds it through its start-up,
// so that its window shows without waiting for OpenGL to start.
class OpenGLStartGate : public QObject
{
    Q_OBJECT
public:
    static OpenGLStartGate &instance();

    bool held() const { return m_held; }
    void setHeld(bool held);

signals:
    void letGo();

private:
    bool m_held = false;
};

} // namespace dj::view
