#pragma once

#include <QColor>
#include <QImage>
#include <QPushButton>
#include <QRect>
#include <QSvgRenderer>
#include <QWidget>

namespace dj::view {

// The flat caption button of the guided help (Back, Next, "Click to test"),
// with a small arrow on Back and Next.
class ArrowButton : public QPushButton
{
    Q_OBJECT
public:
    ArrowButton(const QString &caption, QWidget *parent);

    // The caller repaints.
    void setCaption(const QString &caption);
    void hideArrow();

    bool hasArrow() const { return !m_arrowHidden && m_arrowRenderer.isValid(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_arrow;
    QRect m_arrowRect;
    QString m_caption;
    QSvgRenderer m_arrowRenderer;
    bool m_arrowHidden = false;
};

// One SVG picture rendered for the screen's pixel ratio: at its own size, or
// centred in a framed dark area when the widget keeps its size.
class EasyImage : public QWidget
{
    Q_OBJECT
public:
    explicit EasyImage(QWidget *parent);

    // A missing or broken file changes nothing.
    void setSvg(const QString &path, bool keepSize);

    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    bool m_keepSize = false;
    QRect m_imageRect{0, 0, 0, 0};
};

// An area filled with one colour, half-transparent black unless set.
class EasyBackground : public QWidget
{
    Q_OBJECT
public:
    explicit EasyBackground(QWidget *parent);

    void setColor(const QColor &colour);
    QColor color() const { return m_fillColor; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fillColor{0, 0, 0, 128};
};

} // namespace dj::view
