#pragma once

#include <QOpenGLFunctions>

class QOpenGLContext;

namespace dj::view {

// Counts the pixel bytes OpenGL copies into texture images (glTexImage2D and
// glTexSubImage2D given pixels) through a context's Qt function table, which
// QPainter's OpenGL engine draws with as well: the waveform rows and the
// overview, and the pictures and glyphs the painter uploads for the markers
// and texts. The uploads made while a count is open add to the total of the
// innermost one; counts live in the interface thread, where the windows draw.
class TextureUploadCount
{
public:
    // The texture uploads of context's function table pass through the counts from now on.
    static void watch(QOpenGLContext *context);
    // Bytes width x height pixels of format and type hold, without row padding.
    static qint64 pixelBytes(GLsizei width, GLsizei height, GLenum format, GLenum type);

    explicit TextureUploadCount(qint64 *total);
    ~TextureUploadCount();
    TextureUploadCount(const TextureUploadCount &) = delete;
    TextureUploadCount &operator=(const TextureUploadCount &) = delete;

private:
    qint64 *m_outer;
};

} // namespace dj::view
