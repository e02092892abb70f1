/*
 * Decodes covers from memory or from a file through one bounded reader, which checks the size
 * before any pixels are decoded.
 */
#include "dbase/cover_image_reading.h"

#include <QBuffer>
#include <QImageReader>

namespace dj {

namespace {

QImage readBounded(QImageReader &reader, QString *error, qint64 limit)
{
    const QSize size = reader.size();
    // A format that cannot tell its size before decoding is refused here too.
    if (!size.isValid()) {
        *error = QStringLiteral("not a picture (%1)").arg(reader.errorString());
        return QImage();
    }
    // Widened to 64 bits before multiplying. At the default limit of 134217728 bytes, 8000 x 4500
    // needs 144000000 and is refused.
    if (qint64(size.width()) * size.height() * 4 > limit) {
        *error = QStringLiteral("picture of %1 x %2 pixels is too large").arg(size.width()).arg(size.height());
        return QImage();
    }
    QImage image;
    if (!reader.read(&image)) {
        *error = QStringLiteral("broken picture (%1)").arg(reader.errorString());
        return QImage();
    }
    return image;
}

} // namespace

QImage decodeCoverImage(const QByteArray &data, QString *error, qint64 limit)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readBounded(reader, error, limit);
}

QImage readCoverImage(const QString &path, QString *error, qint64 limit)
{
    QImageReader reader(path);
    return readBounded(reader, error, limit);
}

} // namespace dj
