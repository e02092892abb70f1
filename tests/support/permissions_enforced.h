#pragma once

namespace dj::test {

// While it lives, file permissions hold for the calling thread and every
// thread it starts, also when the tests run as root: the capabilities that
// override them leave the thread's effective set, and come back at the end.
class PermissionsEnforced
{
public:
    PermissionsEnforced();
    ~PermissionsEnforced();
    PermissionsEnforced(const PermissionsEnforced &) = delete;
    PermissionsEnforced &operator=(const PermissionsEnforced &) = delete;

    // False when the capabilities could not be read or changed.
    bool holds() const { return m_holds; }

private:
    bool m_holds = false;
    unsigned m_savedEffective = 0;
};

} // namespace dj::test
