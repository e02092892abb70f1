/*
 * Replaces the two texture upload entries in a context's Qt function table with wrappers that add
 * the size of the pixels to a total and then call the real entry. watch() makes the swap; a
 * TextureUploadCount object points the thread's total at its own counter while it lives and puts
 * the previous one back when it ends. With no count open, the wrappers only forward.
 */
#include "view/waveform/gl_texture_upload_count.h"

#include <QOpenGLContext>
#include <QtDebug>

namespace dj::view {

namespace {

using Functions = QOpenGLFunctionsPrivate::Functions;
using TexImage2D = decltype(Functions::TexImage2D);
using TexSubImage2D = decltype(Functions::TexSubImage2D);

// The context's shared table of entry points, which Qt keeps behind its function objects.
struct FunctionTable : QOpenGLFunctions
{
    // Naming d_ptr through the derived struct satisfies its protected access, and the member
    // pointer then works on a plain QOpenGLFunctions object without a cast.
    static Functions &of(QOpenGLFunctions *functions) { return (functions->*(&FunctionTable::d_ptr))->f; }
};

// The open count of this thread, if any.
thread_local qint64 *g_total = nullptr;
TexImage2D g_texImage2D = nullptr;
TexSubImage2D g_texSubImage2D = nullptr;

void count(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid *pixels)
{
    // Null pixels only reserve storage, so they add nothing.
    if (g_total && pixels)
        *g_total += TextureUploadCount::pixelBytes(width, height, format, type);
}

void QOPENGLF_APIENTRY countedTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                                         GLsizei height, GLint border, GLenum format, GLenum type,
                                         const GLvoid *pixels)
{
    count(width, height, format, type, pixels);
    g_texImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}

void QOPENGLF_APIENTRY countedTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                                            GLsizei height, GLenum format, GLenum type, const GLvoid *pixels)
{
    count(width, height, format, type, pixels);
    g_texSubImage2D(target, level, x, y, width, height, format, type, pixels);
}

} // namespace

void TextureUploadCount::watch(QOpenGLContext *context)
{
    Functions &table = FunctionTable::of(context->functions());
    // Saving the entries of a table already swapped would make the wrappers call themselves
    // without end.
    if (table.TexImage2D == countedTexImage2D)
        return;
    // The entry points are the library's, the same for every context of the process.
    if (g_texImage2D && (g_texImage2D != table.TexImage2D || g_texSubImage2D != table.TexSubImage2D)) {
        qWarning("Texture uploads of an OpenGL context with entry points of its own are not counted");
        return;
    }
    g_texImage2D = table.TexImage2D;
    g_texSubImage2D = table.TexSubImage2D;
    table.TexImage2D = countedTexImage2D;
    table.TexSubImage2D = countedTexSubImage2D;
}

qint64 TextureUploadCount::pixelBytes(GLsizei width, GLsizei height, GLenum format, GLenum type)
{
    int components = 4;
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_RED:
        components = 1;
        break;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
        components = 2;
        break;
    case GL_RGB:
    case GL_BGR:
        components = 3;
        break;
    default:
        break;
    }
    int bytesPerPixel = components;
    // Packed types hold a whole pixel whatever its components: GL_RGB as 5_6_5 takes 2 bytes, but
    // as GL_FLOAT 4 * 3 = 12. Byte types keep one byte per component.
    switch (type) {
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
        bytesPerPixel = 2;
        break;
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
        bytesPerPixel = 4;
        break;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT:
        bytesPerPixel = 2 * components;
        break;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
        bytesPerPixel = 4 * components;
        break;
    default:
        break;
    }
    // Widened before the first multiplication, so that a large picture cannot overflow int.
    return qint64(width) * height * bytesPerPixel;
}

// Counts must end in the reverse order of their opening, on the same thread, and total must
// outlive the count.
TextureUploadCount::TextureUploadCount(qint64 *total) : m_outer(g_total)
{
    g_total = total;
}

TextureUploadCount::~TextureUploadCount()
{
    g_total = m_outer;
}

} // namespace dj::view
