/*
 * Turns packed peak and colour bytes into a softened waveform picture. For each column the
 * renderer decodes two bounds and one colour, turns the bounds into rows and fills the block of
 * pixels between them. Two blur passes then work in place on the finished image, and the pixel
 * ratio is set last. The preview function is the same path with the matrix from the settings.
 */
#include "view/positions/waveform_overview_image.h"

#include "common/app_settings.h"

#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dj::view {

namespace {

constexpr int kBlurRadius = 2;

int littleEndian16(const QByteArray &bytes, int at)
{
    // The quint8 casts stop bytes of 0x80 and above from being sign-extended: 0x34, 0x12 gives
    // 0x1234.
    return quint8(bytes.at(at)) | (quint8(bytes.at(at + 1)) << 8);
}

QRgb columnColour(const QByteArray &bytes, int at, const QMatrix4x4 &colours)
{
    const QVector4D bands(quint8(bytes.at(at)), quint8(bytes.at(at + 1)), quint8(bytes.at(at + 2)),
                          quint8(bytes.at(at + 3)));
    const QVector4D mapped = colours.map(bands / 255.0f);
    // A matrix can push a channel outside 0..1, so it is clamped before scaling; the mapped w is
    // dropped and qRgb makes the pixel opaque.
    const auto channel = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return qRgb(channel(mapped.x()), channel(mapped.y()), channel(mapped.z()));
}

// One pass of a box blur along rows (step 1) or columns (step = stride) of
// premultiplied pixels: each pixel becomes the mean of the 2r + 1 around it.
void boxBlur(QImage &image, bool alongRows)
{
    const int lines = alongRows ? image.height() : image.width();
    const int length = alongRows ? image.width() : image.height();
    const int window = 2 * kBlurRadius + 1;
    std::vector<QRgb> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        const auto pixel = [&](int i) -> QRgb & {
            const int x = alongRows ? i : line;
            const int y = alongRows ? line : i;
            return reinterpret_cast<QRgb *>(image.scanLine(y))[x];
        };
        // The line is copied first because pixels are overwritten in place, and later means still
        // need their neighbours' old values.
        for (int i = 0; i < length; ++i)
            source[size_t(i)] = pixel(i);
        for (int i = 0; i < length; ++i) {
            int sums[4] = {0, 0, 0, 0};
            for (int k = i - kBlurRadius; k <= i + kBlurRadius; ++k) {
                // Neighbours outside the image count as transparent, since the divisor stays 5: an
                // opaque line's first pixel gets alpha 255 * 3 / 5 = 153.
                if (k < 0 || k >= length)
                    continue;
                const QRgb p = source[size_t(k)];
                sums[0] += qRed(p);
                sums[1] += qGreen(p);
                sums[2] += qBlue(p);
                sums[3] += qAlpha(p);
            }
            pixel(i) = qRgba(sums[0] / window, sums[1] / window, sums[2] / window, sums[3] / window);
        }
    }
}

} // namespace

QImage render_waveform_overview(const QByteArray &bytes, int height, const QMatrix4x4 &colours, int stretch,
                                qreal pixelRatio)
{
    // Four peak bytes and four colour bytes make a column, so 20 bytes give 2 columns, with
    // colours starting at byte 8.
    const int columns = bytes.size() / 8;
    const int rows = int(height * pixelRatio);
    if (columns <= 0 || rows <= 0 || stretch <= 0)
        return QImage();
    QImage image(columns * stretch, rows, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Row 0 is the top: with 101 rows, 65535 lands on row 0, 32768 on row 50 and 0 on row 100.
    const auto rowOf = [rows](int value) { return int((1.0 - value / 65535.0) * (rows - 1) + 0.5); };
    for (int c = 0; c < columns; ++c) {
        const int upper = rowOf(littleEndian16(bytes, 4 * c));
        const int lower = rowOf(littleEndian16(bytes, 4 * c + 2));
        const QRgb colour = columnColour(bytes, 4 * columns + 4 * c, colours);
        // The bounds may come in either order, and equal bounds still draw one row.
        for (int y = std::min(upper, lower); y <= std::max(upper, lower); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            std::fill(line + c * stretch, line + (c + 1) * stretch, colour);
        }
    }
    boxBlur(image, true);
    boxBlur(image, false);
    image.setDevicePixelRatio(pixelRatio);
    return image;
}

QImage render_track_preview(const QByteArray &bytes, int height)
{
    return render_waveform_overview(bytes, height,
                                    app_settings::instance().current_cfg_general.get()->waveform_color_matrix, 1);
}

} // namespace dj::view
