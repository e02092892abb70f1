/*
 * Turns a track's stored bytes into a picture: the two bounds of a column give the rows of a
 * vertical line, its band levels give the colour, and the finished lines are softened by a Qt
 * graphics effect. Bytes of the wrong size, a height without rows and a repeat below 1 are turned
 * down before anything is drawn. The preview takes the same path with the colours from the
 * settings.
 */
#include "view/waveform/waveform_overview_image.h"

#include "common/app_settings.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace dj::view {

namespace {

constexpr int kColumns = 1024;
constexpr int kBytes = 8192;
constexpr int kBandOffset = 4096;
constexpr qreal kBlurRadius = 2.0;

int littleEndian16(const QByteArray &bytes, int at)
{
    return quint8(bytes.at(at)) | (quint8(bytes.at(at + 1)) << 8);
}

// The colour of a column's band levels (low, mid, high, largest), or none
// when its largest level is 0.
bool columnColour(const QByteArray &bytes, int column, const QMatrix4x4 &colours, QRgb *colour)
{
    const int at = kBandOffset + 4 * column;
    const int largest = quint8(bytes.at(at + 3));
    if (largest == 0)
        return false;
    float levels[3];
    // Levels are cut to whole 255ths of the largest: 50 out of 200 gives 63.75, kept as 63 and
    // passed on as 63 / 255.
    for (int b = 0; b < 3; ++b)
        levels[b] = float(int(quint8(bytes.at(at + b)) * 255.0f / largest)) / 255.0f;
    const float *m = colours.constData();
    float mapped[4];
    for (int row = 0; row < 4; ++row)
        mapped[row] = m[4 * row] * levels[0] + m[4 * row + 1] * levels[1] + m[4 * row + 2] * levels[2] + m[4 * row + 3];
    // A fourth component of 0 is left alone, since dividing by it would spoil the other three.
    if (mapped[3] != 1.0f && mapped[3] != 0.0f) {
        for (int i = 0; i < 3; ++i)
            mapped[i] /= mapped[3];
    }
    // When no component is above 0 the column comes out black, which also keeps the division below
    // off zero.
    const float strongest = std::max({mapped[0], mapped[1], mapped[2]});
    const auto channel = [strongest](float v) {
        return int(255.0f * std::clamp(strongest > 0.0f ? v / strongest : 0.0f, 0.0f, 1.0f));
    };
    *colour = qRgb(channel(mapped[0]), channel(mapped[1]), channel(mapped[2]));
    return true;
}

QImage blurred(const QImage &image)
{
    QGraphicsScene scene;
    // The scene takes ownership of the item, and the item of its effect, so neither is deleted
    // here.
    auto *item = new QGraphicsPixmapItem(QPixmap::fromImage(image));
    auto *blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(kBlurRadius);
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    const QRectF whole(QPointF(0, 0), QSizeF(image.size()));
    scene.render(&painter, whole, whole, Qt::KeepAspectRatio);
    return result;
}

} // namespace

QImage render_waveform_overview(const QByteArray &bytes, int height, const QMatrix4x4 &colours, int repeat,
                                qreal pixelRatio)
{
    const int rows = int(height * pixelRatio);
    if (bytes.size() != kBytes || rows <= 0 || repeat < 1)
        return QImage();
    QImage image(kColumns * repeat, rows, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // The largest bound would land just below the picture: with 50 rows, 65535 gives 50 and is
    // held at 49, while 32768 gives 25.
    const auto rowOf = [rows](int bound) { return std::min(int(bound / 65535.0 * rows), rows - 1); };
    for (int k = 0; k < kColumns; ++k) {
        QRgb colour;
        if (!columnColour(bytes, k, colours, &colour))
            continue;
        const int first = rowOf(littleEndian16(bytes, 4 * k));
        const int second = rowOf(littleEndian16(bytes, 4 * k + 2));
        // The bounds may come in either order, and equal ones still fill one row.
        for (int y = std::min(first, second); y <= std::max(first, second); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            std::fill(line + k * repeat, line + (k + 1) * repeat, colour);
        }
    }
    QImage result = blurred(image);
    // Set only after the blur, so that the scene and the painter work in plain image pixels.
    result.setDevicePixelRatio(pixelRatio);
    return result;
}

QImage render_track_preview(const QByteArray &bytes, int height)
{
    return render_waveform_overview(bytes, height,
                                    app_settings::instance().current_cfg_general.get()->waveform_color_matrix, 1);
}

} // namespace dj::view
