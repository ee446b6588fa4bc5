/*
 * Returns the installed authority when one is set, otherwise one LinuxPermissionAuthority made on
 * first use.
 */
#include "platform/PermissionAuthority.h"

#include "platform/LinuxPermissionAuthority.h"

#include <atomic>

namespace quillory {

namespace {
// Atomic, so setSystem and system may run on different threads.
std::atomic<PermissionAuthority*> installed{nullptr};
}

PermissionAuthority& PermissionAuthority::system() {
    if (auto* authority = installed.load())
        return *authority;
    static LinuxPermissionAuthority authority;
    return authority;
}

void PermissionAuthority::setSystem(PermissionAuthority* authority) {
    installed.store(authority);
}

} // namespace quillory
