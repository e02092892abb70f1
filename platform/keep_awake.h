#pragma once

#include <QString>

namespace dj::platform {

// Keeps the system and the display awake while it lives: one screen-saver and
// sleep inhibit taken over the desktop's session bus, released on destruction.
// Without a session bus or an inhibit service it only logs that it cannot.
class KeepAwake
{
public:
    explicit KeepAwake(const QString &reason);
    ~KeepAwake();
    KeepAwake(const KeepAwake &) = delete;
    KeepAwake &operator=(const KeepAwake &) = delete;

    bool isHeld() const { return m_held; }

private:
    bool m_held = false;
    unsigned int m_cookie = 0;
};

} // namespace dj::platform
