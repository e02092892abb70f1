/*
 * Wraps the OpenGL waveform window in a widget, tells whether OpenGL can start at all, and holds
 * the gate that delays the change to it. The widget passes its calls on to the window.
 */
#include "view/waveform/gl_waveform_widget.h"

#include "view/waveform/gl_waveform_window.h"

#include "platform/opengl_warm_up.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QVBoxLayout>

namespace dj::view {

OpenGLStartGate &OpenGLStartGate::instance()
{
    static OpenGLStartGate gate;
    return gate;
}

void OpenGLStartGate::setHeld(bool held)
{
    // Only the change from held to free signals. The state is stored first, so a slot that asks
    // held() already gets false.
    const bool letGo = m_held && !held;
    m_held = held;
    if (letGo)
        emit this->letGo();
}

bool GLWaveformWidget::available()
{
    // The static's initialiser runs the trial once; later calls return its result.
    static const bool canMake = [] {
        QOpenGLContext context;
        QOffscreenSurface surface;
        surface.create();
        const bool made = context.create() && surface.isValid() && context.makeCurrent(&surface);
        // The driver is the application's own from here on.
        platform::OpenGLWarmUp::finish();
        return made;
    }();
    return canMake;
}

GLWaveformWidget::GLWaveformWidget(WaveformDisplay *display, QWidget *parent)
    : QWidget(parent), m_window(new GLWaveformWindow(display, this))
{
    // The container takes ownership of the window, so nothing here deletes it.
    QWidget *container = QWidget::createWindowContainer(m_window, this);
    // Drops go to the view around it, as they went over a plain child widget.
    container->setAcceptDrops(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
}

bool GLWaveformWidget::disabled() const
{
    return m_window->disabled();
}

qint64 GLWaveformWidget::lastUploadBytes() const
{
    return m_window->lastUploadBytes();
}

QImage GLWaveformWidget::renderFrame()
{
    return m_window->renderFrame();
}

} // namespace dj::view
