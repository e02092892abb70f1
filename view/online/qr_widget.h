#pragma once

#include <QImage>
#include <QWidget>

// Shows a text as a QR code (level H, the smallest version that holds it).
// The symbol is rendered once, when the text is set, at the largest whole
// number of pixels per module the widget's size allows, and painted centred
// on white; the white around it is the symbol's quiet zone.
class QRWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QRWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Renders the text; an empty text, one too long for a symbol, or a widget
    // smaller than one pixel per module keeps the image there was.
    void setText(const QString &text);
    // The rendered symbol without quiet zone; null before the first one.
    QImage image() const { return m_image; }
    // The symbol inside its quiet zone of four white modules, as a file or a
    // page must hold it for a reader to find it; null before the first one.
    QImage framedImage() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    int m_modulePixels = 0;
};
