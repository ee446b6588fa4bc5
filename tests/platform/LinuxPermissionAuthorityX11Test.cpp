/*
 * On the test's X display input synthesis works, so the authority reports accessibility trust and
 * PermissionManager shows it as Authorized.
 */
#include "managers/PermissionManager.h"
#include "platform/LinuxPermissionAuthority.h"

#include <gtest/gtest.h>

using namespace quillory;

TEST(LinuxPermissionAuthorityX11, InputSynthesisIsAvailableOnTheTestDisplay) {
    LinuxPermissionAuthority authority;
    EXPECT_TRUE(authority.isAccessibilityTrusted());
    PermissionManager manager(authority);
    EXPECT_EQ(manager.accessibilityStatus(), PermissionStatus::Authorized);
}
