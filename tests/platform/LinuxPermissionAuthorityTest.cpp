/*
 * Checks that LinuxPermissionAuthority carries the capture layer's microphone and speech states
 * through to PermissionManager, and that requests are answered from the fake's grant setting.
 * SetUp installs the fake as the current CaptureAuthorization, and TearDown clears it so later
 * tests do not see it. Each case builds a fresh manager, so it reads the states set just before
 * it.
 */
#include "platform/LinuxPermissionAuthority.h"
#include "managers/PermissionManager.h"
#include "support/FakeCaptureAuthorization.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

using namespace quillory;
using Status = CaptureAuthorization::Status;

namespace {

class LinuxPermissionAuthorityTest : public ::testing::Test {
protected:
    void SetUp() override { CaptureAuthorization::setCurrent(capture); }
    void TearDown() override { CaptureAuthorization::setCurrent(nullptr); }

    // Holds the work the manager schedules; the request test runs it with runPending before
    // reading the answer.
    test::VirtualScheduler sched;
    std::shared_ptr<FakeCaptureAuthorization> capture =
        std::make_shared<FakeCaptureAuthorization>();
    LinuxPermissionAuthority authority;
};

} // namespace

TEST_F(LinuxPermissionAuthorityTest, StatesOfTheCaptureLayerReachTheManager) {
    const struct {
        Status capture;
        PermissionStatus shown;
    } cases[] = {
        {Status::Authorized, PermissionStatus::Authorized},
        {Status::Denied, PermissionStatus::Denied},
        {Status::Restricted, PermissionStatus::Restricted},
        {Status::NotDetermined, PermissionStatus::NotDetermined},
    };
    // Each of the four capture states must show as the PermissionStatus of the same name.
    for (const auto& c : cases) {
        capture->microphone = c.capture;
        capture->speech = c.capture;
        PermissionManager manager(authority);
        EXPECT_EQ(manager.microphoneStatus(), c.shown);
        EXPECT_EQ(manager.speechRecognitionStatus(), c.shown);
    }
}

TEST_F(LinuxPermissionAuthorityTest, RequestsAnswerAtOnce) {
    // Starting undetermined, the callback gets the fake's grant, and speech becomes Authorized
    // when granted and Denied when not.
    for (const bool grant : {true, false}) {
        capture->microphone = Status::NotDetermined;
        capture->speech = Status::NotDetermined;
        capture->grantOnRequest = grant;
        PermissionManager manager(authority);
        std::optional<bool> result;
        manager.requestAllSpeechPermissions([&](bool granted) { result = granted; });
        sched.runPending();
        EXPECT_EQ(result, grant);
        EXPECT_EQ(manager.speechRecognitionStatus(),
                  grant ? PermissionStatus::Authorized : PermissionStatus::Denied);
    }
}
