#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QWidget>

namespace dj::view {

// The pixel size of a picture whose document has viewBox, drawn at the screen
// pixel ratio, the view's zoom and a scale; each step rounds to whole pixels.
QSize logoPixelSize(const QSizeF &viewBox, qreal ratio, float zoom, double scale);

// One static skin picture (a title logo, an icon, a panel background) drawn
// from a vector image of the skin, rendered once at the screen's pixel ratio.
// The widget takes the picture's size. It is no skin view: it has no action,
// channel, engine property or display tick.
class logo_view : public QWidget
{
    Q_OBJECT
public:
    explicit logo_view(QWidget *parent);
    // name: the skin image, up to a first ";"; an empty name gives no picture.
    logo_view(QWidget *parent, const QString &name);

    void set_image(const QString &name);
    // Renders the current file again at zoom z.
    void set_zoom(float z);
    // False, changing nothing, when no file exists at path.
    bool set_svg(const QString &path, double scale);

    // The rendered picture; null while none was loaded.
    const QImage &picture() const { return image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage image;
    QString svg_path;
    float zoom = 1.0f;
    double scale = 1.0;
};

} // namespace dj::view
