#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtEndian>

namespace dj::test {

// A plain picture of one colour in the format's bytes ("PNG", "JPG", "BMP").
inline QByteArray pictureBytes(QRgb colour, const char *format = "PNG", QSize size = QSize(16, 16))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A small JPEG whose header claims width x height pixels.
inline QByteArray jpegClaiming(quint16 width, quint16 height)
{
    QByteArray bytes = pictureBytes(qRgb(1, 2, 3), "JPG");
    const int frame = bytes.indexOf("\xff\xc0"); // start of frame: length, precision, height, width
    if (frame >= 0) {
        qToBigEndian(height, bytes.data() + frame + 5);
        qToBigEndian(width, bytes.data() + frame + 7);
    }
    return bytes;
}

// Whether the colours are alike (JPEG changes them a little).
inline bool closeColours(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 24 && qAbs(qGreen(a) - qGreen(b)) < 24 && qAbs(qBlue(a) - qBlue(b)) < 24;
}

} // namespace dj::test
