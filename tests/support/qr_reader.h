#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace dj::test {

// Reads QR codes back with an independent decoder, Debian's zbarimg (package
// zbar-tools), so that the program's symbols are checked by other code than
// the code that made them.

// Whether zbarimg is installed; tests that need it skip with this text when not.
bool qrReaderPresent();
inline const char *qrReaderMissing()
{
    return "zbarimg (Debian's zbar-tools) is not installed: the QR codes cannot be read back";
}

// The bytes of the one QR code in the image file (as stored, no character set
// conversion); nothing when none is found or the decoder fails.
std::optional<QByteArray> readQrFile(const QString &path);

// The same for an image in memory; a white quiet zone of four modules of
// `module` pixels is added around it.
std::optional<QByteArray> readQrImage(const QImage &image, int module);

} // namespace dj::test
