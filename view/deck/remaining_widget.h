#pragma once

#include <QWidget>

namespace dj::view {

// The time area of a deck heading; a click on it swaps remaining and elapsed time.
class RemainingWidget : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void mouseReleased();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace dj::view
