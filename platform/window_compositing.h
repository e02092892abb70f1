#pragma once

namespace dj::platform {

// Whether the X server named by DISPLAY has a compositing manager, the one
// that lays a translucent window over what lies beneath it. Without one a
// translucent window shows its own colours over black. False without an X
// server to ask.
bool windowsCompose();

} // namespace dj::platform
