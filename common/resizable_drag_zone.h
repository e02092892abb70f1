#pragma once

#include <QPoint>
#include <QWidget>

namespace dj::view {

// A widget whose left-button drag moves the outermost window holding it. It
// sits under the settings store's window, which lives inside the main window,
// so dragging the settings moves the main window. It does not resize.
class resizable_drag_zone : public QWidget
{
    Q_OBJECT
public:
    explicit resizable_drag_zone(QWidget *parent = nullptr);

    bool isDragging() const { return dragging; }
    QWidget *target() const { return dragTarget; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool dragging = false;
    QPoint lastGlobalPos;
    QWidget *dragTarget = nullptr;
};

} // namespace dj::view
