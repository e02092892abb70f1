#pragma once

#include "view/skin/repaint_flag.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

namespace dj::view {

// One cell of a sampler slot: a strip in the cell's colour at its left edge,
// the sample's title and, while the cell plays, a progress bar. The strip is
// dimmed while the cell holds an idle sample, full while it plays and pulses
// with the beat while the cell waits for its quantized start. It repaints only
// on the display tick.
class performance_sampler_cell : public QWidget
{
    Q_OBJECT
public:
    explicit performance_sampler_cell(QWidget *parent);

    // The window whose display tick repaints the cell; a change wakes it.
    void attach(QObject *window) { m_dirty.attach(window); }

    void set_color_name(const QString &name);
    void set_title(const QString &title);
    // position and length in seconds (length 0: not playing or not known yet).
    void set_position(double position, double length, bool waiting);
    // The beat phase 0-1 while the cell waits for its start, else -1.
    void set_pulse(double phase);

    bool is_lit() const { return m_lit; }
    double pulse() const { return m_pulse; }
    QRect progress_rect() const { return m_progressRect; }
    QString title() const { return m_title; }
    // The strip's colour as the next paint draws it.
    QColor strip_color() const;

public slots:
    void repaint_if_needed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void renderTextImages();

    QRect m_textRect;
    QRect m_progressRect;
    QString m_colorName;
    double m_position = 0.0;
    double m_length = 0.0;
    double m_pulse = -1.0;
    QColor m_color{33, 33, 33};
    RepaintFlag m_dirty{true};
    bool m_lit = false;
    QString m_title;
    QImage m_litText;
    QImage m_unlitText;
    QFont m_font;
};

} // namespace dj::view
