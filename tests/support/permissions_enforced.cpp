/*
 * Takes two capabilities out of the calling thread's effective set on construction and puts the
 * saved set back on destruction. Both steps act on the thread that runs them, so the object must
 * be destroyed on the thread that made it.
 */
#include "tests/support/permissions_enforced.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dj::test {

namespace {

constexpr unsigned OverrideBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The capabilities of the calling thread (not of the process: the system call
// works per thread).
bool readCapabilities(__user_cap_data_struct (&data)[2])
{
    // Version 3 passes 64 capability bits as two 32-bit halves, hence the array of two; pid 0
    // means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool writeCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

PermissionsEnforced::PermissionsEnforced()
{
    __user_cap_data_struct data[2] = {};
    if (!readCapabilities(data))
        return;
    m_savedEffective = data[0].effective;
    // The permitted set stays as it was, which is what lets the destructor raise the bits again.
    data[0].effective &= ~OverrideBits;
    m_holds = writeCapabilities(data);
}

PermissionsEnforced::~PermissionsEnforced()
{
    __user_cap_data_struct data[2] = {};
    // The sets are read afresh so that only the effective half is replaced.
    if (!m_holds || !readCapabilities(data))
        return;
    data[0].effective = m_savedEffective;
    writeCapabilities(data);
}

} // namespace dj::test
