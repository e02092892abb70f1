#pragma once

#include <QColor>
#include <QWidget>

namespace dj::view {

// The dark veil over the main window while a modal dialog blocks it.
class TransparentWindow : public QWidget
{
public:
    explicit TransparentWindow(QWidget *parent);

    // The colour it lays over its parent.
    static QColor veilColour();

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace dj::view
