#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace dj {

// The most memory one decoded cover may take (4 bytes a pixel): the picture
// size is read from its header first, and a larger one is not decoded.
constexpr qint64 MaxDecodedCoverBytes = 128LL * 1024 * 1024;

// Decodes a picture of any format Qt reads; a null picture, with the reason
// in `error`, when the data is no picture or would take more than the limit.
QImage decodeCoverImage(const QByteArray &data, QString *error, qint64 limit = MaxDecodedCoverBytes);
// The same for a picture file.
QImage readCoverImage(const QString &path, QString *error, qint64 limit = MaxDecodedCoverBytes);

} // namespace dj
