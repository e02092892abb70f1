#pragma once

#include <QImage>

class QWidget;

namespace dj::test {

// What a shown window looks like. On an X server whose screen holds the whole
// window: what the server shows, with the window raised first above the
// windows of tests running beside it (a grab of the widgets would leave out
// what OpenGL views draw). Elsewhere: a grab of the widgets.
QImage screenShot(QWidget &window);

// Whether screenShot shows what the X server shows for the window: its
// screen holds the whole window.
bool shownByServer(const QWidget &window);

} // namespace dj::test
