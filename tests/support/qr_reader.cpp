/*
 * Decodes QR codes by running zbarimg on an image file and taking its standard output; an image in
 * memory is first framed in white and saved to a temporary PNG.
 */
#include "tests/support/qr_reader.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace dj::test {

bool qrReaderPresent()
{
    return !QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty();
}

std::optional<QByteArray> readQrFile(const QString &path)
{
    QProcess zbar;
    // -Sbinary: the data bytes as encoded, without zbar's guess of a character set.
    zbar.start(QStringLiteral("zbarimg"),
               {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sbinary"), path});
    // Failing to start, taking over 60 seconds, crashing and a nonzero exit code all end as no
    // result.
    if (!zbar.waitForFinished(60000) || zbar.exitStatus() != QProcess::NormalExit || zbar.exitCode() != 0)
        return std::nullopt;
    return zbar.readAllStandardOutput();
}

std::optional<QByteArray> readQrImage(const QImage &image, int module)
{
    // With 4-pixel modules the margin is 16 pixels, so a 116-pixel symbol becomes a 148-pixel
    // image.
    const int margin = 4 * module;
    QImage framed(image.width() + 2 * margin, image.height() + 2 * margin, QImage::Format_RGB32);
    framed.fill(Qt::white);
    QPainter painter(&framed);
    painter.drawImage(margin, margin, image);
    painter.end();
    // Removes the directory and the picture on return, so the decoder must finish before then.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("symbol.png"));
    if (!framed.save(path, "PNG"))
        return std::nullopt;
    return readQrFile(path);
}

} // namespace dj::test
