#pragma once

#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <memory>

class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;

namespace dj::view {

class WaveformArt;
class WaveformDisplay;
class WaveformRasterRenderer;
struct WaveformFrame;
struct WaveformPass;

// A deck's scrolling waveform drawn with OpenGL: the rows the reader changed
// go into two 512 × 512 textures (at most one upload of each per frame, of
// the changed rows only), a shader draws each pass's waveform layer from
// them, another softens it into the view, and the markers, regions and texts
// are painted over it. Should its shaders not build, it draws on the processor instead.
class GLWaveformWidget : public QOpenGLWidget, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    GLWaveformWidget(WaveformDisplay *display, QWidget *parent);
    ~GLWaveformWidget() override;

    QSize sizeHint() const override { return QSize(200, 200); }
    QSize minimumSizeHint() const override { return QSize(50, 50); }

    // The shaders did not build: frames are drawn on the processor.
    bool disabled() const { return m_disabled; }
    // Texture bytes the last frame uploaded.
    qint64 lastUploadBytes() const { return m_uploadedBytes; }

    // Whether an OpenGL context can be made on this display (asked once).
    static bool available();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    bool buildPrograms();
    void createTextures();
    void uploadTextures();
    void prepareLayers(const WaveformFrame &frame);
    void drawPass(const WaveformFrame &frame, const WaveformPass &pass);
    void drawQuad(QOpenGLShaderProgram &program);
    void releaseGL();

    WaveformDisplay *m_display;
    std::unique_ptr<QOpenGLShaderProgram> m_waveformProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_blurProgram;
    QOpenGLBuffer m_quad;
    GLuint m_amplitudeTexture = 0;
    GLuint m_bandTexture = 0;
    GLuint m_overviewTexture = 0;
    bool m_overviewStale = true;
    bool m_hasOverview = false;
    std::unique_ptr<QOpenGLFramebufferObject> m_layer;
    std::unique_ptr<WaveformArt> m_art;
    std::unique_ptr<WaveformRasterRenderer> m_raster;
    bool m_disabled = false;
    qreal m_ratio;
    qint64 m_uploadedBytes = 0;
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
