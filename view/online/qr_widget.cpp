/*
 * Renders a text into an image of black and white squares and paints that image in the middle of
 * the widget. setText stores the image together with its pixels per module, and framedImage needs
 * both to size the margin, so they must change together. Painting only copies the stored image, so
 * a later resize moves the symbol but does not rescale it.
 */
#include "view/online/qr_widget.h"

#include "common/qr_encode.h"

#include <QDebug>
#include <QPainter>

#include <algorithm>
#include <cmath>

QRWidget::QRWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
}

void QRWidget::setText(const QString &text)
{
    // Latin-1 stands "?" in for what it cannot hold; the encoder stops at a zero.
    const QByteArray bytes = text.toLatin1();
    unsigned char bits[dj::common::kQrBitmapBytes] = {};
    const int modules = dj::common::qr_encode(3, 0, bytes.constData(), 0, bits);
    qDebug() << "QR code of" << modules << "modules";
    // Whole pixels keep the modules equally wide: 29 modules in a 200 x 180 widget give 180 / 29 =
    // 6 pixels each, a symbol of 174.
    const int scale = modules > 0 ? std::min(width(), height()) / modules : 0;
    if (scale < 1) {
        qDebug() << "QR code does not fit in current widget size";
        return;
    }
    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x) {
            // The bits run on from row to row without padding, highest bit first. With 29 modules,
            // x = 3 and y = 1 give k = 32, the top bit of byte 4.
            const int k = y * modules + x;
            if ((bits[k / 8] >> (7 - k % 8)) & 1)
                painter.fillRect(x * scale, y * scale, scale, scale, Qt::black);
        }
    painter.end();
    m_image = image;
    m_modulePixels = scale;
}

QImage QRWidget::framedImage() const
{
    if (m_image.isNull())
        return m_image;
    // At 6 pixels per module the margin is 24, so a 174 pixel symbol becomes 222 wide.
    const int margin = 4 * m_modulePixels;
    QImage framed(m_image.width() + 2 * margin, m_image.height() + 2 * margin, m_image.format());
    framed.fill(Qt::white);
    QPainter painter(&framed);
    painter.drawImage(margin, margin, m_image);
    return framed;
}

void QRWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Halves rounded to the nearest pixel, halves upwards.
    const int x = int(std::floor((width() - m_image.width()) / 2.0 + 0.5));
    const int y = int(std::floor((height() - m_image.height()) / 2.0 + 0.5));
    painter.drawImage(x, y, m_image);
}
