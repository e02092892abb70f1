/*
 * Draws a deck's waveform with shaders in a native OpenGL window. Each frame uploads the texture
 * rows the reader has changed, draws the passes with one of three shader programs, and lets
 * QPainter add the overlay and the veil. The rows uploaded also decide the program: they mark
 * which column summaries are out of date and which rows still have columns to compute. Programs
 * and textures are made at the first frame that has track data, and if the shaders do not build, a
 * raster renderer takes over for good.
 */
#include "view/waveform/gl_waveform_window.h"

#include "view/waveform/gl_texture_upload_count.h"
#include "view/waveform/waveform_display.h"
#include "view/waveform/waveform_overlay.h"
#include "view/waveform/waveform_overview_image.h"
#include "view/waveform/waveform_raster.h"
#include "view/waveform/window_input.h"

#include <QCoreApplication>
#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QVector2D>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

const char *const kShaderFolder = ":/shaders/res/shaders/";

const char kVertexShader[] = "attribute highp vec4 vertex;\n"
                             "attribute highp vec4 texCoord;\n"
                             "uniform highp mat4 matrix;\n"
                             "varying highp vec4 texc;\n"
                             "void main()\n"
                             "{\n"
                             "    gl_Position = matrix * vertex;\n"
                             "    texc = texCoord;\n"
                             "}\n";

// x, y, u, v of a square over the whole viewport, drawn as a fan.
const GLfloat kQuad[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};

// defines: lines put before the fragment shader's source.
std::unique_ptr<QOpenGLShaderProgram> buildProgram(const char *fragmentFile, const char *failure,
                                                   const QByteArray &defines = QByteArray())
{
    auto program = std::make_unique<QOpenGLShaderProgram>();
    QFile source(QLatin1String(kShaderFolder) + QLatin1String(fragmentFile));
    const bool read = source.open(QIODevice::ReadOnly);
    // A file that could not be opened ends here just like a shader that does not compile, so
    // callers have a single failure to handle: null.
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader)
        || !read || !program->addShaderFromSourceCode(QOpenGLShader::Fragment, defines + source.readAll())) {
        qCritical().noquote() << fragmentFile << program->log();
        qCritical("%s", failure);
        return nullptr;
    }
    // Locations take effect only at the next link, so they are bound before it. drawQuad() relies
    // on 0 and 1.
    program->bindAttributeLocation("vertex", 0);
    program->bindAttributeLocation("texCoord", 1);
    if (!program->link()) {
        qCritical().noquote() << failure << program->log();
        return nullptr;
    }
    return program;
}

// White through the colour matrix in 255ths, summed and rounded as the shader
// rounds its colours (the matrix takes row vectors).
QVector3D white255(const QMatrix4x4 &matrix)
{
    float n[3];
    for (int c = 0; c < 3; ++c) {
        // A white row vector (1, 1, 1, 1) times the matrix is the sum of each column. A sum of 0.5
        // gives floor(127.5 + 0.5) = 128; sums outside 0 to 1 are clamped first.
        const float x = ((matrix(0, c) + matrix(1, c)) + matrix(2, c)) + matrix(3, c);
        n[c] = std::floor(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f);
    }
    return QVector3D(n[0], n[1], n[2]);
}

// Leaves the new texture bound to the active unit. Nearest filtering hands the shader texels
// unmixed, and it also makes the texture complete without mipmaps, which the default minifying
// filter would require. With null pixels the contents are undefined until they are uploaded.
GLuint newTexture(QOpenGLFunctions &gl, int width, int height, GLint format, const void *pixels)
{
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return texture;
}

} // namespace

GLWaveformWindow::GLWaveformWindow(WaveformDisplay *display, QWidget *input)
    : m_display(display), m_input(input), m_quad(QOpenGLBuffer::VertexBuffer), m_ratio(devicePixelRatio())
{
    // A click must not take the keyboard from the main window and its shortcuts.
    setFlags(flags() | Qt::WindowDoesNotAcceptFocus);
    // The display tick paces the frames; four windows each waiting for the
    // screen's refresh in turn would hold up the interface thread.
    QSurfaceFormat format = requestedFormat();
    format.setSwapInterval(0);
    // The format counts only if it is set before the native window is created, hence in the
    // constructor.
    setFormat(format);
    connect(display, &WaveformDisplay::changed, this, qOverload<>(&QPaintDeviceWindow::update));
    connect(display, &WaveformDisplay::overviewChanged, this, [this] {
        // No context need be current when the signal comes, so this only marks the texture;
        // prepareOverview() replaces it within a frame.
        m_overviewStale = true;
        if (m_raster)
            m_raster->dropOverview();
    });
}

// The OpenGL objects must go while the context still exists, which the base class's destructor
// would end.
GLWaveformWindow::~GLWaveformWindow()
{
    releaseGL();
}

void GLWaveformWindow::releaseGL()
{
    // Without a context no OpenGL object was ever made. Otherwise it has to be current, since the
    // names deleted below mean something only in it.
    if (!context())
        return;
    makeCurrent();
    m_waveformProgram.reset();
    m_computedProgram.reset();
    m_summaryProgram.reset();
    m_fromColumnsProgram.reset();
    if (m_quad.isCreated())
        m_quad.destroy();
    for (GLuint *texture : {&m_amplitudeTexture, &m_bandTexture, &m_overviewTexture, &m_summaryTexture}) {
        if (*texture)
            glDeleteTextures(1, texture);
        *texture = 0;
    }
    if (m_summaryFramebuffer)
        glDeleteFramebuffers(1, &m_summaryFramebuffer);
    m_summaryFramebuffer = 0;
    doneCurrent();
}

void GLWaveformWindow::initializeGL()
{
    // The gl calls of this class go through pointers resolved here, so this comes before all of
    // them. The upload count is attached before any texture is made, so that the first uploads are
    // counted too.
    initializeOpenGLFunctions();
    TextureUploadCount::watch(context());
    m_quad.create();
    m_quad.bind();
    m_quad.allocate(kQuad, sizeof kQuad);
    m_quad.release();
    static bool told = false;
    if (!told) {
        told = true;
        qDebug("Waveform views draw with OpenGL: %s", reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    }
}

// True means that something can draw, be it the shaders or m_raster; false asks for a blank frame
// and is tried again at the next one. A failed build is not repeated, because m_disabled stays
// set.
bool GLWaveformWindow::startDrawing()
{
    if (m_waveformProgram || m_disabled)
        return true;
    // Until the reader has a window of a track there is only black to draw,
    // and the shaders and textures would cost the driver's memory for nothing.
    if (!m_display->reader()->textures().hasWindow())
        return false;
    if (!buildPrograms()) {
        // Never black: the processor draws what the shaders would have.
        m_disabled = true;
        // drawFrame() uses m_raster unchecked whenever m_disabled is set, so the two are set
        // together.
        m_raster = std::make_unique<WaveformRasterRenderer>(m_display);
        return true;
    }
    createTextures();
    return true;
}

// Succeeds with the overview program and one way to draw computed columns: the pair that goes
// through summaries, or else the program that looks up each column itself.
bool GLWaveformWindow::buildPrograms()
{
    m_waveformProgram = buildProgram("waveform.fsh", "Waveform shader could not be linked");
    if (!m_waveformProgram)
        return false;
#ifdef GL_RGBA32F
    // OpenGL ES 2 has no floating-point texture to draw the summaries into.
    if (!context()->isOpenGLES()) {
        m_summaryProgram = buildProgram("waveform.fsh", "Waveform column shader could not be linked",
                                        QByteArrayLiteral("#define COLUMN_SUMMARY\n"));
        m_fromColumnsProgram = buildProgram("waveform.fsh", "Waveform column shader could not be linked",
                                            QByteArrayLiteral("#define FROM_COLUMNS\n"));
        if (m_summaryProgram && m_fromColumnsProgram)
            return true;
        // The pair is kept whole or not at all, since drawPasses() tests only m_summaryProgram
        // before it uses both.
        m_summaryProgram.reset();
        m_fromColumnsProgram.reset();
    }
#endif
    return computedProgram() != nullptr;
}

// Built on first need. Where the summaries work, that is only when a frame with every column
// computed is drawn without them.
QOpenGLShaderProgram *GLWaveformWindow::computedProgram()
{
    if (!m_computedProgram)
        m_computedProgram = buildProgram("waveform.fsh", "Waveform shader could not be linked",
                                         QByteArrayLiteral("#define EVERY_COLUMN_COMPUTED\n"));
    return m_computedProgram.get();
}

void GLWaveformWindow::createTextures()
{
    // OpenGL ES 2 wants the internal format to equal the pixel format; desktop OpenGL is asked for
    // eight bits per channel outright.
    const GLint format = context()->isOpenGLES() ? GL_RGBA : GL_RGBA8;
    m_amplitudeTexture = newTexture(*this, waveform::kTextureSide, waveform::kTextureSide, format, nullptr);
    m_bandTexture = newTexture(*this, waveform::kTextureSide, waveform::kTextureSide, format, nullptr);
    if (m_summaryProgram)
        createSummaryTexture();
    // The first frame fills them whole: with what the reader has read so far
    // (also what an earlier renderer took), else with "not computed".
    m_pendingRows.set();
    m_display->reader()->textures().markAllChanged();
}

void GLWaveformWindow::createSummaryTexture()
{
#ifdef GL_RGBA32F
    m_summaryTexture =
        newTexture(*this, waveform::kTextureSide, waveform::kTextureSide, GL_RGBA32F, nullptr);
    // This runs in the middle of a frame, whose target may be the window or the framebuffer of
    // renderFrame(). It is bound again below, or the rest of the frame would land in the summary
    // texture.
    GLint target = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
    glGenFramebuffers(1, &m_summaryFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_summaryFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_summaryTexture, 0);
    // Not every driver can render to a floating-point texture, and only this check tells.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
    if (complete)
        return;
    qWarning("Waveform view: the driver cannot draw the column summaries; each pixel looks its columns up");
#endif
    // Reached without float textures or with an incomplete framebuffer. With the pair gone,
    // drawPasses() falls back to computedProgram().
    m_summaryProgram.reset();
    m_fromColumnsProgram.reset();
}

void GLWaveformWindow::resizeGL(int, int)
{
    const qreal ratio = devicePixelRatio();
    // The cue texture depends on the pixel ratio and not on the window's size, so an ordinary
    // resize leaves it alone.
    if (ratio != m_ratio) {
        m_ratio = ratio;
        emit m_display->updateCueTexture();
    }
}

void GLWaveformWindow::uploadTextures()
{
    m_uploadedBytes = 0;
    m_display->reader()->textures().take([this](const WaveformTextureStore::Changes &changes) {
        // The chunk's bounds change together with the rows that belong to it, so a frame made
        // after this call matches the textures.
        m_display->setChunk(changes.start, changes.end);
        const auto upload = [&](GLuint texture, const TextureRows &rows, int offset) {
            if (rows.empty())
                return;
            // Both ends are included: rows 3 to 5 are 3 rows, read from 3 * kRowBytes past the
            // start of their half of the buffer.
            const int count = rows.last - rows.first + 1;
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, rows.first, waveform::kTextureSide, count, GL_RGBA,
                            GL_UNSIGNED_BYTE, changes.buffer + offset + rows.first * waveform::kRowBytes);
            m_uploadedBytes += qint64(count) * waveform::kRowBytes;
        };
        upload(m_amplitudeTexture, changes.amplitudeRows, 0);
        upload(m_bandTexture, changes.bandRows, waveform::kBandOffset);
        // Added to, not replaced: frames drawn with the overview skip the summaries, and the rows
        // of several uploads may pile up before the next one.
        m_staleSummaries.add(changes.amplitudeRows);
        m_staleSummaries.add(changes.bandRows);
        for (int row = changes.bandRows.first; row <= changes.bandRows.last; ++row) {
            const uint8_t *texel = changes.buffer + waveform::kBandOffset + row * waveform::kRowBytes;
            // One column still to compute is enough to make the whole row pending, so the search
            // stops at the first.
            bool pending = false;
            // A column's largest level, its texel's last byte, is 0 until it is computed.
            for (int column = 0; column < waveform::kTextureSide && !pending; ++column)
                pending = texel[column * waveform::kTexelBytes + 3] == 0;
            m_pendingRows[size_t(row)] = pending;
        }
    });
}

void GLWaveformWindow::prepareOverview(const WaveformFrame &frame)
{
    if (!m_overviewStale && m_overviewTexture)
        return;
    if (m_overviewTexture)
        glDeleteTextures(1, &m_overviewTexture);
    // RGBA8888 has its bytes in the order that GL_RGBA with GL_UNSIGNED_BYTE reads, whatever the
    // processor's byte order.
    const QImage overview =
        render_waveform_overview(m_display->overviewData(), frame.layerHeight, QMatrix4x4(), 1)
            .convertToFormat(QImage::Format_RGBA8888);
    m_hasOverview = !overview.isNull();
    // Without an overview a single transparent texel stands in. The sampler keeps a valid texture,
    // and the nonzero name keeps this from running again in each frame.
    const uint8_t none[4] = {0, 0, 0, 0};
    m_overviewTexture = m_hasOverview
                            ? newTexture(*this, overview.width(), overview.height(), GL_RGBA, overview.constBits())
                            : newTexture(*this, 1, 1, GL_RGBA, none);
    m_overviewStale = false;
}

void GLWaveformWindow::drawQuad(QOpenGLShaderProgram &program)
{
    m_quad.bind();
    program.enableAttributeArray(0);
    program.enableAttributeArray(1);
    // Offsets into the bound buffer: a vertex is four floats, 16 bytes, with its position at byte
    // 0 and its texture coordinate at byte 8. The caller must have bound the program.
    program.setAttributeBuffer(0, GL_FLOAT, 0, 2, 4 * sizeof(GLfloat));
    program.setAttributeBuffer(1, GL_FLOAT, 2 * sizeof(GLfloat), 2, 4 * sizeof(GLfloat));
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    program.disableAttributeArray(0);
    program.disableAttributeArray(1);
    m_quad.release();
}

// Tells whether any pass may read a row with columns still to compute, in which case the frame
// needs the program that can show the overview in their place.
bool GLWaveformWindow::samplesPendingColumns(const WaveformFrame &frame) const
{
    for (const WaveformPass &pass : frame.passes) {
        // The columns under the layer's first and last pixels, a texture row
        // wider on either side for the shader's own rounding.
        const LayerSampling sampling(frame, pass.position);
        const auto rowOf = [&sampling](int x) {
            // Pixel centre to column to row. With firstPixel 0 and zoom 2, pixel 101 gives
            // floor(101.5) = 101 and floor(50.5) = column 50, whose row is 50 / kTextureSide
            // rounded down.
            const double column = std::floor(std::floor(sampling.firstPixel + x + 0.5) / sampling.zoom);
            return std::floor(column / waveform::kTextureSide);
        };
        // Written so that a position that is not a number checks every row.
        const double first = rowOf(0) - 1 > 0 ? std::min(rowOf(0) - 1, double(waveform::kTextureSide)) : 0;
        const double last = rowOf(frame.layerWidth - 1) + 1 < waveform::kTextureSide ? rowOf(frame.layerWidth - 1) + 1
                                                                                     : waveform::kTextureSide - 1;
        // A layer wholly past the texture gives first = kTextureSide and last = kTextureSide - 1,
        // and one wholly before it a negative last, so neither checks a row.
        for (int row = int(first); row <= int(last); ++row) {
            if (m_pendingRows[size_t(row)])
                return true;
        }
    }
    return false;
}

void GLWaveformWindow::drawPass(const WaveformFrame &frame, const WaveformPass &pass, QOpenGLShaderProgram &program)
{
    // Into the band of the view, within the pass's part of it.
    const qreal ratio = frame.ratio;
    const int deviceHeight = (QSizeF(size()) * ratio).toSize().height();
    const QRect clip = frame.toWidget.mapRect(pass.clip).toAlignedRect();
    // OpenGL counts rows from the bottom, Qt from the top. In a view 200 device pixels high at
    // ratio 2, a clip with y 10 and height 50 starts at 200 - 60 * 2 = 80 and is 100 high, which
    // leaves 20 above it.
    glScissor(int(clip.x() * ratio), int(deviceHeight - (clip.y() + clip.height()) * ratio),
              int(clip.width() * ratio), int(clip.height() * ratio));
    // The band in the unrotated frame's normalised coordinates, then turned for a vertical view.
    const float top = float(1.0 - 2.0 * frame.bandTop / frame.shortSide);
    // For a shortSide of 100, a band at 0 with height 50 has top 1 and bottom 0, so the square is
    // halved in height and its centre moved to 0.5.
    const float bottom = float(1.0 - 2.0 * (frame.bandTop + frame.bandHeight) / frame.shortSide);
    QMatrix4x4 place;
    // Maps (x, y) to (y, -x): the layer's left end goes to the top and its upper edge to the
    // right. It is set first because translate() and scale() multiply from the right and so act on
    // the square before the turn.
    if (frame.vertical)
        place = QMatrix4x4(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    place.translate(0, (top + bottom) / 2);
    place.scale(1, (top - bottom) / 2);
    program.setUniformValue("matrix", place);
    setPassUniforms(program, frame, pass);
    drawQuad(program);
}

void GLWaveformWindow::setPassUniforms(QOpenGLShaderProgram &program, const WaveformFrame &frame,
                                       const WaveformPass &pass)
{
    const LayerSampling sampling(frame, pass.position);
    // A float has 24 significant bits, so 20000000.25 in one uniform would lose its fraction; sent
    // as 20000000 and 0.25 it survives. floor() keeps the part from going negative: -3.25 becomes
    // -4 and 0.75.
    const double whole = std::floor(sampling.firstPixel);
    program.setUniformValue("firstPixelWhole", GLfloat(whole));
    program.setUniformValue("firstPixelPart", GLfloat(sampling.firstPixel - whole));
}

void GLWaveformWindow::setFrameUniforms(QOpenGLShaderProgram &program, const WaveformFrame &frame)
{
    // The numbers are the texture units that drawPasses() binds. The program must be bound before
    // this is called.
    program.setUniformValue("amplitudeTexture", 0);
    program.setUniformValue("bandTexture", 1);
    program.setUniformValue("overviewTexture", 2);
    program.setUniformValue("columnTexture", 3);
    program.setUniformValue("hasOverview", m_hasOverview ? 1.0f : 0.0f);
    program.setUniformValue("colorMatrix", m_display->colorMatrix());
    program.setUniformValue("zoom", GLfloat(frame.zoom));
    program.setUniformValue("chunkStart", GLfloat(frame.chunkStart));
    program.setUniformValue("chunkLength", GLfloat(frame.chunkLength));
    program.setUniformValue("layerSize", QVector2D(frame.layerWidth, frame.layerHeight));
    program.setUniformValue("step", QVector2D(1.0f / frame.layerWidth, 1.0f / frame.layerHeight));
}

// Redraws the texels of the stale rows into m_summaryTexture, so that a frame which only scrolls
// reuses the earlier results. Expects the input textures bound and the scissor test off, as
// drawPasses() leaves them.
void GLWaveformWindow::summariseColumns(const WaveformFrame &frame)
{
    // Each texel follows the layer's height and the colours besides its column's rows.
    if (frame.layerHeight != m_summaryHeight || m_display->colorMatrix() != m_summaryColours) {
        m_summaryHeight = frame.layerHeight;
        m_summaryColours = m_display->colorMatrix();
        m_staleSummaries = TextureRows::all();
    }
    if (m_staleSummaries.empty())
        return;
    GLint target = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
    glBindFramebuffer(GL_FRAMEBUFFER, m_summaryFramebuffer);
    QOpenGLShaderProgram &program = *m_summaryProgram;
    program.bind();
    setFrameUniforms(program, frame);
    program.setUniformValue("matrix", QMatrix4x4());
    // The viewport alone limits the drawing to the stale rows: for rows 3 to 5 it starts at 3 and
    // is 3 high, and the untransformed square fills it.
    glViewport(0, m_staleSummaries.first, waveform::kTextureSide,
               m_staleSummaries.last - m_staleSummaries.first + 1);
    drawQuad(program);
    program.release();
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
    m_staleSummaries = TextureRows();
    ++m_summariesDrawn;
}

void GLWaveformWindow::drawPasses(const WaveformFrame &frame)
{
    // Comes before the bindings below, because making the texture binds it to whichever unit is
    // active.
    prepareOverview(frame);
    const qreal ratio = frame.ratio;
    // The shader's output must replace what is there, alpha included, and the clip of an earlier
    // pass must not cut the summaries.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_amplitudeTexture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_bandTexture);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, m_overviewTexture);
    const bool overview = samplesPendingColumns(frame);
    m_framesWithOverview += overview;
    // Summaries serve only frames whose columns are all computed; with m_columnSummaries off, each
    // pixel looks its columns up instead.
    const bool fromColumns = !overview && m_columnSummaries && m_summaryProgram;
    if (fromColumns)
        summariseColumns(frame);
    m_framesFromColumns += fromColumns;
    QOpenGLShaderProgram *waveform = overview ? m_waveformProgram.get()
                                     : fromColumns ? m_fromColumnsProgram.get()
                                                   : computedProgram();
    if (!waveform)
        return;
    if (fromColumns) {
        // Bound only once the summaries are drawn, since a texture must not be read while it is
        // being drawn into.
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, m_summaryTexture);
        waveform->bind();
        waveform->setUniformValue("white255", white255(m_display->colorMatrix()));
    }
    glEnable(GL_SCISSOR_TEST);
    const QSize device = (QSizeF(size()) * ratio).toSize();
    // Set anew, since summariseColumns() may have left the viewport at its rows.
    glViewport(0, 0, device.width(), device.height());
    waveform->bind();
    setFrameUniforms(*waveform, frame);
    for (const WaveformPass &pass : frame.passes)
        drawPass(frame, pass, *waveform);
    glDisable(GL_SCISSOR_TEST);
    waveform->release();
    if (fromColumns) {
        // Free to be drawn into by a later frame's summary.
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void GLWaveformWindow::paintGL()
{
    // An update asked for before the window left the screen draws nothing:
    // the changed rows wait for the next frame that shows.
    if (!isExposed())
        return;
    // With another context current, the calls below would change that context's state and
    // textures.
    if (QOpenGLContext::currentContext() != context()) {
        qCritical("Waveform view: makeCurrent() failed");
        return;
    }
    drawFrame(*this);
}

void GLWaveformWindow::paintNow()
{
    if (!isExposed())
        return;
    // Marks the window dirty, without which the request would find nothing to paint. Sending the
    // event instead of posting it has the frame drawn before this returns.
    update();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(this, &request);
}

QImage GLWaveformWindow::renderFrame()
{
    // Starts OpenGL if the window is showing and has not done so yet. The picture below is then a
    // second drawing of the frame, into a framebuffer of its own.
    paintNow();
    if (!isValid())
        return QImage();
    makeCurrent();
    const qreal ratio = devicePixelRatio();
    // QPainter's OpenGL engine clips with the stencil buffer, so the target needs one.
    QOpenGLFramebufferObject target(size() * ratio, QOpenGLFramebufferObject::CombinedDepthStencil);
    target.bind();
    {
        QOpenGLPaintDevice device(target.size());
        device.setDevicePixelRatio(ratio);
        drawFrame(device);
    }
    // Read after drawFrame() has returned, when its painter has ended and sent all its drawing.
    QImage image = target.toImage();
    image.setDevicePixelRatio(ratio);
    doneCurrent();
    return image;
}

void GLWaveformWindow::drawFrame(QPaintDevice &device)
{
    // Open until the painter has ended: it uploads what it paints with as it goes.
    const TextureUploadCount count(&m_uploadedTotal);
    ++m_framesDrawn;
    const qreal ratio = devicePixelRatio();
    if (!startDrawing()) {
        drawBlank();
        return;
    }
    if (m_disabled) {
        QPainter painter(&device);
        m_raster->paint(painter, size(), ratio);
        drawVeil(painter);
        return;
    }
    // Must precede frame(), because it sets the chunk that the display's frame is worked out from.
    // If the frame turns out not to be drawable, the rows are already in the textures for the next
    // one.
    uploadTextures();
    const WaveformFrame frame = m_display->frame(QSizeF(size()), ratio);
    if (!frame.drawable()) {
        drawBlank();
        return;
    }
    QPainter painter(&device);
    drawPicture(painter, frame);
    drawVeil(painter);
}

void GLWaveformWindow::drawBlank()
{
    // Black, and the veil over it, without the painter: its first use in a
    // context has the driver build shaders of its own.
    const QColor veil = m_display->veil();
    const float keep = float(veil.alphaF());
    // A veil over black is its colour times its alpha: white at 0.25 gives a grey of 0.25, and a
    // fully transparent veil leaves black.
    glClearColor(float(veil.redF()) * keep, float(veil.greenF()) * keep, float(veil.blueF()) * keep, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GLWaveformWindow::drawVeil(QPainter &painter)
{
    // The window lies over the main window's veil, so it draws the veil itself.
    if (m_display->veil().alpha() > 0)
        painter.fillRect(QRect(QPoint(), size()), m_display->veil());
}

void GLWaveformWindow::drawPicture(QPainter &painter, const WaveformFrame &frame)
{
    // Raw OpenGL calls may change state the painter relies on, so they stay between this and
    // endNativePainting(), which lets it set up its own again.
    painter.beginNativePainting();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawPasses(frame);
    // drawPasses() leaves a higher unit active; the painter gets back the default one.
    glActiveTexture(GL_TEXTURE0);
    painter.endNativePainting();
    // The art is made for one pixel ratio and kept between frames until the ratio changes.
    if (!m_art || m_art->ratio() != frame.ratio)
        m_art = std::make_unique<WaveformArt>(frame.ratio);
    paintWaveformOverlay(painter, frame, *m_display, *m_art, m_display->blink());
}

bool GLWaveformWindow::event(QEvent *event)
{
    // Input that is passed on to m_input ends here; the other events, such as the update requests
    // that paint, go to QOpenGLWindow.
    return forwardWindowInput(this, m_input, event) || QOpenGLWindow::event(event);
}

} // namespace dj::view
