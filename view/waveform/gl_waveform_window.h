#pragma once

#include "view/waveform/waveform_texture.h"

#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>

#include <bitset>
#include <memory>

class QOpenGLShaderProgram;
class QPainter;
class QWidget;

namespace dj::view {

class WaveformArt;
class WaveformDisplay;
class WaveformRasterRenderer;
struct WaveformFrame;
struct WaveformPass;

// A deck's scrolling waveform drawn with OpenGL in a native window of its
// own, so that OpenGL draws only the waveform and never composes the window
// around it: the rows the reader changed go into two 512 × 512 textures (at
// most one upload of each per frame, of the changed rows only), one shader
// draws each pass's waveform from them, softened, straight into the view,
// and the markers, regions and texts are painted over it. A frame whose
// columns are all computed draws with a shader that leaves out the overview
// (a software rasteriser runs both sides of a branch for every fragment);
// where the driver draws into floating-point textures, each window column is
// summed up into a third texture once (again only when its rows, the layer's
// height or the colours change), and such a frame's pixels draw from that
// instead of each looking up and colouring its three columns again.
// Should its shaders not build, it draws on the processor instead. The pointer and the
// wheel over it reach the widget it shows in, as over any child widget.
class GLWaveformWindow : public QOpenGLWindow, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    // input: the widget that takes the pointer and wheel events in its place.
    GLWaveformWindow(WaveformDisplay *display, QWidget *input);
    ~GLWaveformWindow() override;

    bool disabled() const { return m_disabled; }
    // Bytes of the texture rows the last frame took.
    qint64 lastUploadBytes() const { return m_uploadedBytes; }
    // Texture bytes copied since the window was made (rows, overview, and the
    // painter's pictures and glyphs) and the frames drawn.
    qint64 uploadedBytes() const { return m_uploadedTotal; }
    qint64 framesDrawn() const { return m_framesDrawn; }
    // Frames drawn with the shader that also shows the overview where a
    // column is not computed yet.
    qint64 framesWithOverview() const { return m_framesWithOverview; }
    // Frames drawn from the window columns summed up, and the times they were
    // summed up (when the rows changed, and for another layer height or colours).
    qint64 framesFromColumns() const { return m_framesFromColumns; }
    qint64 summariesDrawn() const { return m_summariesDrawn; }
    // Whether frames whose columns are all computed sum the columns up first
    // where the driver can (the default), or have each pixel look them up.
    void setColumnSummaries(bool on) { m_columnSummaries = on; }
    // Draws a frame on the screen now, when shown.
    void paintNow();
    // Draws a frame now, also on the screen when shown, and returns it; null
    // before OpenGL started in it.
    QImage renderFrame();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    bool event(QEvent *event) override;

private:
    // Draws a frame into the bound framebuffer, through painting device device.
    void drawFrame(QPaintDevice &device);
    // Builds the shaders and textures once the reader has a window of a
    // track (or turns to the processor when they do not build); false while
    // there is nothing to draw them with.
    bool startDrawing();
    void drawBlank();
    // The waveform of a drawable frame and its markers, without the veil.
    void drawPicture(QPainter &painter, const WaveformFrame &frame);
    void drawVeil(QPainter &painter);
    bool buildPrograms();
    void createTextures();
    void uploadTextures();
    void prepareOverview(const WaveformFrame &frame);
    // Whether a pass of frame samples a column not computed yet.
    bool samplesPendingColumns(const WaveformFrame &frame) const;
    // The shader for frames whose columns are all computed, when no summary draws them.
    QOpenGLShaderProgram *computedProgram();
    void setFrameUniforms(QOpenGLShaderProgram &program, const WaveformFrame &frame);
    // Where the pass's layer starts.
    void setPassUniforms(QOpenGLShaderProgram &program, const WaveformFrame &frame, const WaveformPass &pass);
    // Makes the summary texture, or turns the summaries off where the driver cannot draw into it.
    void createSummaryTexture();
    // Sums up the window columns whose summaries are out of date.
    void summariseColumns(const WaveformFrame &frame);
    void drawPasses(const WaveformFrame &frame);
    void drawPass(const WaveformFrame &frame, const WaveformPass &pass, QOpenGLShaderProgram &program);
    void drawQuad(QOpenGLShaderProgram &program);
    void releaseGL();

    WaveformDisplay *m_display;
    QWidget *m_input;
    std::unique_ptr<QOpenGLShaderProgram> m_waveformProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_computedProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_summaryProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_fromColumnsProgram;
    // The band texture's rows that hold a column not computed yet, as uploaded.
    std::bitset<waveform::kTextureSide> m_pendingRows;
    QOpenGLBuffer m_quad;
    GLuint m_amplitudeTexture = 0;
    GLuint m_bandTexture = 0;
    GLuint m_overviewTexture = 0;
    // A floating-point texel for each window column, where the column lies in the other two.
    GLuint m_summaryTexture = 0;
    GLuint m_summaryFramebuffer = 0;
    // The rows of it that wait to be summed up again, and the layer height
    // and colours it was summed up for.
    TextureRows m_staleSummaries;
    int m_summaryHeight = 0;
    QMatrix4x4 m_summaryColours;
    bool m_columnSummaries = true;
    qint64 m_summariesDrawn = 0;
    bool m_overviewStale = true;
    bool m_hasOverview = false;
    std::unique_ptr<WaveformArt> m_art;
    std::unique_ptr<WaveformRasterRenderer> m_raster;
    bool m_disabled = false;
    qreal m_ratio;
    qint64 m_uploadedBytes = 0;
    qint64 m_uploadedTotal = 0;
    qint64 m_framesDrawn = 0;
    qint64 m_framesWithOverview = 0;
    qint64 m_framesFromColumns = 0;
};

} // namespace dj::view
