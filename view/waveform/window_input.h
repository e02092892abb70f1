#pragma once

class QEvent;
class QWidget;
class QWindow;

namespace dj::view {

// Hands a pointer or wheel event of a waveform's native window to input, the
// widget the window covers exactly, as if it had reached that widget (the
// wheel goes outwards until a widget takes it, the view around input sees the
// pointer come and go); the window then shows input's cursor. Returns whether
// the event was such input.
bool forwardWindowInput(QWindow *window, QWidget *input, QEvent *event);

} // namespace dj::view
